#pragma once

#include "platform/widgets/PreviewViewer.h"

#include <QImage>

#include <memory>

class QMovie;

namespace tessaly {

// What a worker makes of a picture file: the still, or the bytes of an animation small enough to
// play (the movie decodes its frames as it plays, on the main thread).
struct DecodedPicture {
    QImage still;
    QByteArray animation;
    QByteArray format;

    // Never more pixels than maxPixels (the largest screen) in a still; none when nothing decodes.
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

    // Animations past these bounds show their first frame only.
    static constexpr int maxAnimationFrames = 1000;
    static constexpr qint64 maxAnimationPixels = 2'000'000;
    static constexpr qint64 maxAnimationBytes = qint64(32) << 20;
    // Pictures declaring more pixels are not decoded: even a reduced decode would hold them all.
    static constexpr qint64 maxDeclaredPixels = 150'000'000;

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
