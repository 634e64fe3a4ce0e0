/*
 * A spinner of 12 spokes drawn around the widget's centre. A timer steps the newest spoke every 80
 * ms and repaints, and the timer's running state is the animating state that paintEvent and
 * isAnimating read.
 */
#include "platform/widgets/ProgressIndicator.h"

#include <QPainter>

namespace tessaly {

namespace {
constexpr int spokes = 12;
}

ProgressIndicator::ProgressIndicator(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The step wraps from 11 to 0, so a full turn takes 12 × 80 = 960 ms.
        step_ = (step_ + 1) % spokes;
        update();
    });
}

void ProgressIndicator::startAnimation()
{
    // A second start leaves the running timer alone, so the spin does not jump back.
    if (!timer_.isActive())
        timer_.start();
    update();
}

void ProgressIndicator::stopAnimation()
{
    timer_.stop();
    // The repaint erases the spokes, since a stopped indicator paints nothing.
    update();
}

void ProgressIndicator::paintEvent(QPaintEvent *)
{
    if (!isAnimating())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QColor colour = palette().color(QPalette::WindowText);
    // On a 32-pixel square, the pen is 3.2 wide, and it is never thinner than 1.5. Each spoke runs
    // from 7.04 to 14.4 pixels out from the centre.
    QPen pen(colour, qMax<qreal>(1.5, side / 10.0), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < spokes; ++i) {
        // The newest spoke is drawn darkest; the others fade behind it.
        const int age = (step_ - i + spokes) % spokes;
        colour.setAlphaF(1.0 - age / qreal(spokes + 2));
        pen.setColor(colour);
        painter.setPen(pen);
        painter.drawLine(QPointF(0, side * 0.22), QPointF(0, side * 0.45));
        painter.rotate(360.0 / spokes);
    }
}

} // namespace tessaly
