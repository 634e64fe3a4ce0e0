#pragma once

#include "platform/widgets/PreviewViewer.h"

#include <QImage>

#include <memory>

class QMovie;

namespace tessaly {

// A picture in any format Qt reads, scaled down to fit and never enlarged past its own pixels;
// animated pictures play.
// Threads: main thread.
class PictureViewer : public PreviewViewer {
    Q_OBJECT
public:
    // None when the file holds no picture that decodes.
    static std::unique_ptr<PreviewViewer> open(const QString &path);
    ~PictureViewer() override;

    bool isAnimated() const { return movie_ != nullptr; }
    void stop() override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PictureViewer(QImage still, std::unique_ptr<QMovie> movie);
    QImage currentFrame() const;

    QImage still_;
    std::unique_ptr<QMovie> movie_;
};

} // namespace tessaly
