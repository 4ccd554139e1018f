#pragma once

#include <QMessageBox>
#include <QPixmap>
#include <QPointF>
#include <QVector>

class QColor;
class QPainter;
class QPainterPath;

// The theme's line icons: outlines on a 24 x 24 grid stroked 1.8 grid units wide with round caps and
// joins, no fill, so they stay sharp at every size and in every colour.
namespace theme {

// Strokes `shape` (grid units), and a round dot at each of `dots`, into a square of `side` pixels from the
// painter's origin.
void draw_line_icon(QPainter& painter, const QPainterPath& shape, const QColor& colour, double side,
                    const QVector<QPointF>& dots = {});

// A message box's icon of `kind` in its role's colour (information and question the accent, warning the
// orange, critical the error red), `side` logical pixels for a screen of `ratio` device pixels per
// logical pixel; null for NoIcon.
QPixmap message_icon(QMessageBox::Icon kind, int side, qreal ratio);

}  // namespace theme
