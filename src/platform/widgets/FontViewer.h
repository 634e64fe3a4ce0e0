#pragma once

#include "platform/widgets/PreviewViewer.h"

#include <QStringList>

#include <memory>

namespace tessaly {

class ImageView;

// A sample sheet of a font file: its family, and below it the alphabet, the digits and a sentence at
// growing sizes set in the font, drawn by the helper program (the font is never loaded here).
// Threads: main thread.
class FontViewer : public PreviewViewer {
    Q_OBJECT
public:
    static std::unique_ptr<PreviewViewer> open(const QString &path);
    ~FontViewer() override;

    // Empty until the sample is drawn.
    const QStringList &families() const { return families_; }
    ImageView *sample() const { return sample_; }

private:
    explicit FontViewer(const QString &path);

    QStringList families_;
    ImageView *sample_;
};

} // namespace tessaly
