#pragma once

#include <QImage>
#include <QWidget>

namespace tessaly {

// Shows one picture centred and scaled down to fit, never enlarged past its own pixels: the
// picture's pixels are device pixels, so a picture made for the view's size in device pixels is
// shown sharp on a high-density screen. Tells every change of its frame (size or place).
// Threads: main thread.
class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget *parent = nullptr);

    const QImage &image() const { return image_; }
    // A null image empties the view.
    void setImage(const QImage &image);

    // Where the picture is drawn, in the view's own coordinates (logical pixels).
    QRectF imageRect() const;

signals:
    void frameChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    QImage image_;
};

} // namespace tessaly
