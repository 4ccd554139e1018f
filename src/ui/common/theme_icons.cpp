/*
 * Draws the theme's message-box icons as stroked outlines. message_drawing builds each kind's
 * path, dots and colour role on the 24-unit grid. message_icon paints that drawing through
 * draw_line_icon into a transparent pixmap sized in device pixels, then sets the screen's ratio on
 * it so it shows at `side` logical pixels.
 */
#include "ui/common/theme_icons.h"

#include "ui/common/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace theme {

namespace {

// The drawing grid's side: draw_line_icon scales by side / kGrid, so a 48 px icon doubles every
// coordinate and the 1.8 stroke becomes 3.6 px.
constexpr double kGrid = 24;
constexpr double kStroke = 1.8;
// A dot reads as heavy as a stroke when it is a little wider than one.
constexpr double kDot = 2.4;

// One icon: the outline stroked with the normal pen, the points stroked with the wider dot pen,
// and the role whose colour paints both.
struct Drawing {
    QPainterPath shape;
    QVector<QPointF> dots;
    Role colour = Role::accent;
};

Drawing message_drawing(QMessageBox::Icon kind) {
    Drawing d;
    const QRectF ring(3, 3, 18, 18);
    switch (kind) {
        case QMessageBox::Information:
            d.shape.addEllipse(ring);
            d.shape.moveTo(12, 11);
            d.shape.lineTo(12, 16.5);
            d.dots = {{12, 7.6}};
            break;
        case QMessageBox::Warning:
            // The round joins round the triangle's corners.
            d.shape.moveTo(12, 3.5);
            d.shape.lineTo(21.5, 19.5);
            d.shape.lineTo(2.5, 19.5);
            d.shape.closeSubpath();
            d.shape.moveTo(12, 9);
            d.shape.lineTo(12, 13.5);
            d.dots = {{12, 16.4}};
            d.colour = Role::orange;
            break;
        case QMessageBox::Critical:
            d.shape.addEllipse(ring);
            d.shape.moveTo(9, 9);
            d.shape.lineTo(15, 15);
            d.shape.moveTo(15, 9);
            d.shape.lineTo(9, 15);
            d.colour = Role::error;
            break;
        case QMessageBox::Question:
            d.shape.addEllipse(ring);
            // The hook: from its left end over the top and round to below its centre, then down.
            d.shape.moveTo(9.5, 9.5);
            // The arc's box is 5 x 5 centred on (12, 9.5); it starts at 180 degrees (its left end,
            // the current point) and sweeps 270 degrees clockwise, over the top and right, ending
            // at the bottom (12, 12), where the stem goes on down.
            d.shape.arcTo(QRectF(9.5, 7, 5, 5), 180, -270);
            d.shape.lineTo(12, 13.6);
            d.dots = {{12, 16.6}};
            break;
        case QMessageBox::NoIcon:
            break;
    }
    return d;
}

}  // namespace

void draw_line_icon(QPainter& painter, const QPainterPath& shape, const QColor& colour, double side,
                    const QVector<QPointF>& dots) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side / kGrid, side / kGrid);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(shape);
    painter.setPen(QPen(colour, kDot, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QPointF& dot : dots)
        painter.drawPoint(dot);
    painter.restore();
}

QPixmap message_icon(QMessageBox::Icon kind, int side, qreal ratio) {
    // No kind, or no room to draw in: a null pixmap.
    if (kind == QMessageBox::NoIcon || side <= 0)
        return QPixmap();
    const Drawing d = message_drawing(kind);
    // Sized in device pixels and drawn to fill them all: side 24 at ratio 1.5 gives a 36 px
    // square.
    const int device = static_cast<int>(std::lround(side * ratio));
    QPixmap picture(device, device);
    picture.fill(Qt::transparent);
    {
        // The painter ends at the closing brace, so painting is finished before the ratio is set
        // and the pixmap is returned.
        QPainter painter(&picture);
        draw_line_icon(painter, d.shape, color(d.colour), device, d.dots);
    }
    picture.setDevicePixelRatio(ratio);
    return picture;
}

}  // namespace theme
