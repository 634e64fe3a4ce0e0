#pragma once

#include "platform/widgets/PreviewViewer.h"

#include <QStringList>

#include <memory>

namespace tessaly {

// A sample sheet of a font file: its family and style, the alphabet and digits, and a sentence at
// growing sizes, all set in the font. The font is known to the application only while the viewer
// lives.
// Threads: main thread.
class FontViewer : public PreviewViewer {
    Q_OBJECT
public:
    // Largest file read; a larger one is not taken for a font.
    static constexpr qint64 limit = 64 * 1024 * 1024;

    // None when the file holds no font that loads.
    static std::unique_ptr<PreviewViewer> open(const QString &path);
    ~FontViewer() override;

    const QStringList &families() const { return families_; }

private:
    FontViewer(int fontId, QStringList families);

    int fontId_;
    QStringList families_;
};

} // namespace tessaly
