/*
 * Draws a track circle in the theme line colour and, over it, a 270-degree arc in the given
 * colour. A timer started in the constructor moves the arc by kStepDegrees every kTickMs, so one
 * full turn takes 60 ticks, about 960 ms.
 */
#include "ui/widgets/spinner_widget.h"

#include "ui/common/theme.h"

#include <QPainter>

#include <algorithm>

SpinnerWidget::SpinnerWidget(QWidget* parent, int size, const QColor& color)
    : QWidget(parent), size_(size), color_(color) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&timer_, &QTimer::timeout, this, &SpinnerWidget::advance);
    timer_.start(kTickMs);
}

void SpinnerWidget::stop() {
    timer_.stop();
}

int SpinnerWidget::pen_width() const {
    // At the default size 64 this gives max(5, 6) = 6, margin() 5 and a 54 x 54 box; any size
    // under 60 gets width 5.
    return std::max(5, size_ / 10);
}

void SpinnerWidget::advance() {
    // Keeps the angle within 0..359; update() only schedules a repaint.
    angle_ = (angle_ + kStepDegrees) % 360;
    update();
}

void SpinnerWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int m = margin();
    const QRectF box(m, m, size_ - 2 * m, size_ - 2 * m);

    QPen track(theme::color(theme::Role::line), pen_width(), Qt::SolidLine, Qt::RoundCap);
    painter.setPen(track);
    painter.drawEllipse(box);

    QPen arc(color_, pen_width(), Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts angles counter-clockwise in sixteenths: start at 12 o'clock minus the angle, span clockwise.
    painter.drawArc(box, (90 - angle_) * 16, -270 * 16);
}
