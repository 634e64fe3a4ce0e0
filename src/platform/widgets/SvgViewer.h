#pragma once

#include "platform/widgets/PreviewViewer.h"

#include <memory>

namespace tessaly {

class ImageView;

// A vector drawing, drawn by the helper program as large as the largest screen holds with its
// proportions kept, and shown scaled down to fit.
// Threads: main thread.
class SvgViewer : public PreviewViewer {
    Q_OBJECT
public:
    static std::unique_ptr<PreviewViewer> open(const QString &path);
    ~SvgViewer() override;

    QSize sizeHint() const override;
    ImageView *picture() const { return picture_; }

private:
    explicit SvgViewer(const QString &path);

    ImageView *picture_;
};

} // namespace tessaly
