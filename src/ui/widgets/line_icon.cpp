/*
 * Draws named line icons: shape maps an icon name to a path in 24-unit grid coordinates, and
 * paintEvent hands that path, the colour and the size to theme::draw_line_icon. The widget is
 * three pixels larger than the icon on each side, and paintEvent moves the origin by those three
 * pixels before drawing.
 */
#include "ui/widgets/line_icon.h"

#include "ui/common/theme_icons.h"

#include <QPainter>

#include <array>
#include <initializer_list>

namespace {

// moveTo starts a new subpath, so each line stands apart and is not joined to the end of the
// previous shape.
void add_line(QPainterPath& path, qreal x1, qreal y1, qreal x2, qreal y2) {
    path.moveTo(x1, y1);
    path.lineTo(x2, y2);
}

// Each entry is x1, y1, x2, y2 in grid units.
void add_lines(QPainterPath& path, std::initializer_list<std::array<qreal, 4>> lines) {
    for (const auto& l : lines)
        add_line(path, l[0], l[1], l[2], l[3]);
}

}  // namespace

LineIcon::LineIcon(const QString& icon_name, int size, const QColor& color, QWidget* parent)
    : QWidget(parent), icon_name_(icon_name), size_(size), color_(color) {
    // The six extra pixels are the 3-pixel margin on every side that paintEvent's translate steps
    // over.
    setFixedSize(size + 6, size + 6);
    setAttribute(Qt::WA_TranslucentBackground);
}

void LineIcon::setColor(const QColor& color) {
    color_ = color;
    // Only schedules a repaint; the path is rebuilt from the name on every paint.
    update();
}

// Names are compared in order and the first match wins; any other name, the empty one included,
// falls to the final rounded square.
QPainterPath LineIcon::shape(const QString& key) {
    QPainterPath p;
    if (key == QLatin1String("home")) {
        add_lines(p, {{2, 10, 12, 3}, {12, 3, 22, 10}});
        p.addRoundedRect(5, 10, 14, 15, 3, 3);
    } else if (key == QLatin1String("library")) {
        p.addRoundedRect(3, 4, 18, 16, 4, 4);
        add_lines(p, {{7, 9, 17, 9}, {7, 14, 17, 14}});
    } else if (key == QLatin1String("my")) {
        p.addEllipse(7, 4, 8, 8);
        p.addRoundedRect(5, 14, 12, 7, 3, 3);
    } else if (key == QLatin1String("pattern_library")) {
        p.addEllipse(6, 6, 10, 10);
        add_lines(p, {{11, 2, 11, 20}, {2, 11, 20, 11}});
    } else if (key == QLatin1String("fabric_replace")) {
        p.addRoundedRect(4, 5, 14, 12, 4, 4);
        add_lines(p, {{7, 9, 15, 9}, {7, 13, 15, 13}});
    } else if (key == QLatin1String("pattern_replace")) {
        p.addEllipse(4, 4, 14, 14);
        add_lines(p, {{11, 2, 11, 20}, {2, 11, 20, 11}});
    } else if (key == QLatin1String("text_to_style")) {
        add_lines(p, {{5, 16, 16, 5}, {12, 5, 16, 5}, {16, 5, 16, 9}, {5, 16, 8, 19}});
    } else if (key == QLatin1String("style_to_lineart")) {
        add_lines(p, {{5, 18, 17, 6}, {13, 6, 17, 6}, {17, 6, 17, 10}, {5, 18, 8, 21}, {7, 13, 12, 18}});
    } else if (key == QLatin1String("pattern_export")) {
        p.addRoundedRect(4, 4, 14, 14, 3, 3);
        add_lines(p, {{7, 8, 15, 8}, {7, 12, 15, 12}, {11, 16, 11, 20}, {9, 18, 11, 20}, {13, 18, 11, 20}});
    } else {
        p.addRoundedRect(4, 4, 14, 14, 4, 4);
    }
    return p;
}

void LineIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Moves the origin past the 3-pixel margin set in the constructor.
    painter.translate(3, 3);
    theme::draw_line_icon(painter, shape(icon_name_), color_, size_);
}
