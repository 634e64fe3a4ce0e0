#pragma once

#include "platform/widgets/PreviewViewer.h"

#include <QStringList>

#include <memory>

namespace tessaly {

// A sample sheet of a font file: its family and style, the alphabet and digits, and a sentence at
// growing sizes, all set in the font. The font is known to the application only while the viewer
// lives. The file is read and the font loaded on a worker.
// Threads: main thread.
class FontViewer : public PreviewViewer {
    Q_OBJECT
public:
    // Largest file read; a larger one is not taken for a font.
    static constexpr qint64 limit = 64 * 1024 * 1024;

    static std::unique_ptr<PreviewViewer> open(const QString &path);
    ~FontViewer() override;

    // Empty until the font is loaded.
    const QStringList &families() const { return families_; }

    // A font known to the application while a handle to it lives.
    using LoadedFont = std::shared_ptr<const int>;

private:
    explicit FontViewer(const QString &path);
    void show(LoadedFont loaded);

    LoadedFont font_;
    QStringList families_;
};

} // namespace tessaly
