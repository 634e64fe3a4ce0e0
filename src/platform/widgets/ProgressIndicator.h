#pragma once

#include <QTimer>
#include <QWidget>

namespace tessaly {

// A spinning activity indicator. It keeps its place in the layout and draws nothing while stopped.
// Threads: main thread.
class ProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ProgressIndicator(QWidget *parent = nullptr);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return timer_.isActive(); }

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer timer_;
    int step_ = 0;
};

} // namespace tessaly
