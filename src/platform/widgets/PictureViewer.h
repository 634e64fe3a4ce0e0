#pragma once

#include "platform/widgets/PreviewViewer.h"

#include <QImage>

#include <memory>

class QMovie;

namespace tessaly {

// What a worker makes of a picture file: the first frame, drawn by the helper program at most as
// large as maxPixels (the largest screen), and the bytes of an animation that the helper found within
// its bounds on frames and canvas and that is within the viewer's own bounds. No still when nothing
// decodes.
struct DecodedPicture {
    QImage still;
    QByteArray animation;

    static DecodedPicture read(const QString &path, QSize maxPixels, const CancelCheck &cancelled);
};

// A picture in any format Qt reads, scaled down to fit and never enlarged past its own pixels;
// animated pictures play when their frames are few and small enough, else the first frame shows.
// Threads: main thread.
class PictureViewer : public PreviewViewer {
    Q_OBJECT
public:
    static std::unique_ptr<PreviewViewer> open(const QString &path);
    ~PictureViewer() override;

    bool isAnimated() const { return movie_ != nullptr; }
    void stop() override;
    QSize sizeHint() const override;

    // Larger animations show their first frame only: the movie decodes each frame on the main thread
    // as it plays, so its canvas is kept to what decodes within a frame's time.
    static constexpr qint64 maxAnimationBytes = qint64(32) << 20;
    static constexpr qint64 maxAnimationPixels = 1'000'000;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    explicit PictureViewer(const QString &path);
    void show(DecodedPicture picture);
    QImage currentFrame() const;

    QImage still_;
    std::unique_ptr<QMovie> movie_;
};

} // namespace tessaly
