/*
 * Lets the user paint a binary mask over a picture shown fitted and centred in the widget, with a
 * brush ring and a magnifying lens following the cursor. Presses and moves turn widget positions
 * into picture pixels; stroke paints white into mask_ and refreshes that part of a display-sized
 * veil, and only the widget area of the change plus the old and new overlay is repainted.
 * paintEvent draws the cached scaled picture, the veil at 35 %, then lens and ring; the caches are
 * rebuilt whenever the drawn size in device pixels differs from display_size_.
 */
#include "ui/widgets/mask_paint_area.h"

#include "ui/common/theme.h"
#include "ui/widgets/image_files.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
// Side of the lens box, its gap from the cursor, and the least distance it keeps from the widget
// edges, all in widget pixels.
constexpr int kLensSide = 120;
constexpr int kLensGap = 20;
constexpr int kEdge = 8;
}  // namespace

MaskPaintArea::MaskPaintArea(QWidget* parent) : QFrame(parent) {
    setFixedHeight(260);
    // Moves arrive without a pressed button too, so the ring and lens follow a plain hover.
    setMouseTracking(true);
}

void MaskPaintArea::set_base_pixmap(const QPixmap& pixmap) {
    base_ = pixmap;
    // Ends any stroke in progress, so a later move cannot draw a line from a point of the old
    // picture.
    drawing_ = false;
    if (pixmap.isNull()) {
        mask_ = QImage();
    } else {
        mask_ = QImage(pixmap.size(), QImage::Format_Grayscale8);
        mask_.fill(0);
    }
    // An empty display_size_ makes display_ready false, so the next paint rebuilds the scaled
    // picture and veil.
    display_size_ = QSize();
    display_base_ = QPixmap();
    display_veil_ = QImage();
    update();
}

void MaskPaintArea::set_brush_size(double size) {
    // Fractions are truncated and anything below 2 is raised to 2, so 0.5 and 2.9 both give 2.
    brush_size_ = std::max(2, static_cast<int>(size));
    // The ring and the lens change size under the cursor.
    move_overlay(hover_);
}

void MaskPaintArea::clear_mask() {
    if (mask_.isNull())
        return;
    mask_.fill(0);
    // The cached veil is cleared to match the all-zero mask without averaging it again.
    if (!display_veil_.isNull())
        display_veil_.fill(Qt::transparent);
    update();
}

bool MaskPaintArea::has_mask() const {
    if (mask_.isNull())
        return false;
    // Stops at the first non-zero byte, so a painted top row answers at once while an empty mask
    // reads every pixel.
    for (int y = 0; y < mask_.height(); ++y) {
        const uchar* line = mask_.constScanLine(y);
        if (!line)
            return true;  // unreadable pixels: assume painted rather than send no mask
        if (std::any_of(line, line + mask_.width(), [](uchar v) { return v != 0; }))
            return true;
    }
    return false;
}

std::optional<QString> MaskPaintArea::export_mask_to_file(const QString& file_path) const {
    if (mask_.isNull())
        return std::nullopt;
    // The format follows file_path's extension and the write goes through save_image's temporary
    // file.
    if (!image_files::save_image(mask_, file_path))
        return std::nullopt;
    return file_path;
}

QRect MaskPaintArea::drawn_rect() const {
    if (base_.isNull())
        return QRect();
    const int w = width(), h = height();
    const int pw = base_.width(), ph = base_.height();
    // The smaller axis ratio fits the whole picture: a 400 x 260 widget and a 1000 x 500 picture
    // give min(0.4, 0.52) = 0.4, a 400 x 200 rectangle at (0, 30).
    const double scale = std::min(double(w) / pw, double(h) / ph);
    const int dw = static_cast<int>(pw * scale);
    const int dh = static_cast<int>(ph * scale);
    return QRect((w - dw) / 2, (h - dh) / 2, dw, dh);
}

QPoint MaskPaintArea::_widget_to_image_point(const QPoint& pos) const {
    if (base_.isNull())
        return QPoint(-1, -1);
    const QRect r = drawn_rect();
    const int left = r.x(), top = r.y();
    // The far edges count as inside.
    if (pos.x() < left || pos.y() < top || pos.x() > left + r.width() || pos.y() > top + r.height())
        return QPoint(-1, -1);
    // Scales by the fraction of the drawn width: 100 pixels into a 400-wide rect over a 1000-wide
    // picture gives column 250; max(1, …) keeps a zero-width rect from dividing by zero.
    const int ix = static_cast<int>(double(pos.x() - left) / std::max(1, r.width()) * base_.width());
    const int iy = static_cast<int>(double(pos.y() - top) / std::max(1, r.height()) * base_.height());
    return QPoint(ix, iy);
}

QRect MaskPaintArea::lens_source_rect(const QPoint& image_point) const {
    // The lens shows a square of 2.8 brush sizes, at least 32 pixels: brush 24 gives radius 33
    // (33.6 truncated) and a 66-pixel square.
    const int radius = std::max(16, static_cast<int>(brush_size_ * 1.4));
    const int side = radius * 2;
    // The square is shifted back inside the picture near its edges; for a picture smaller than the
    // square the max with 0 pins it to the top left.
    const int left = std::max(0, std::min(image_point.x() - radius, base_.width() - side));
    const int top = std::max(0, std::min(image_point.y() - radius, base_.height() - side));
    return QRect(left, top, side, side);
}

QRect MaskPaintArea::lens_box_rect(const QPoint& pos) const {
    // The box sits up and to the right of the cursor, 20 pixels off; it flips left when it would
    // come within 8 pixels of the right edge, and below the cursor when its top would come within
    // 8 pixels of the top.
    int x = pos.x() + kLensGap;
    int y = pos.y() - kLensGap - kLensSide;
    if (x + kLensSide > width() - kEdge)
        x = pos.x() - kLensSide - kLensGap;
    if (y < kEdge)
        y = pos.y() + kLensGap;
    return QRect(x, y, kLensSide, kLensSide);
}

QRect MaskPaintArea::stroke(const QPoint& from, const QPoint& to) {
    {
        QPainter painter(&mask_);
        // No antialiasing keeps the mask at 0 and 255 only.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Qt::white, brush_size_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Qt draws nothing for a zero-length line; a point with the same pen is the round dot.
        if (from == to)
            painter.drawPoint(from);
        else
            painter.drawLine(from, to);
    }
    // Half the pen width plus 2 covers the round caps and rounding: brush 24 widens the line's box
    // by 14 on every side before it is clipped to the mask.
    const int reach = brush_size_ / 2 + 2;
    const QRect changed =
        QRect(from, to).normalized().adjusted(-reach, -reach, reach, reach).intersected(mask_.rect());
    refresh_display_veil(changed);
    return changed;
}

void MaskPaintArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || mask_.isNull())
        return;
    const QPoint p = _widget_to_image_point(event->pos());
    if (p.x() < 0)
        return;
    drawing_ = true;
    last_point_ = p;
    // The press paints a dot at once, so a click without moving still marks the mask.
    update(widget_rect_of(stroke(p, p)));
}

void MaskPaintArea::mouseMoveEvent(QMouseEvent* event) {
    QRect painted;
    if (drawing_ && !mask_.isNull()) {
        const QPoint p = _widget_to_image_point(event->pos());
        // A move outside the picture paints nothing and keeps last_point_, so coming back in draws
        // a line from the last point inside.
        if (p.x() >= 0) {
            painted = widget_rect_of(stroke(last_point_, p));
            last_point_ = p;
        }
    }
    // The painted area joins the overlay's repaint, so both go out in one update.
    move_overlay(event->pos(), painted);
}

void MaskPaintArea::mouseReleaseEvent(QMouseEvent* event) {
    // Only the left button ends a stroke; releasing another button leaves drawing_ as it is.
    if (event->button() == Qt::LeftButton)
        drawing_ = false;
}

void MaskPaintArea::leaveEvent(QEvent* event) {
    // No hover means no ring or lens; the old overlay area is still repainted so they disappear.
    move_overlay(std::nullopt);
    QFrame::leaveEvent(event);
}

QRect MaskPaintArea::overlay_rect(const QPoint& pos) const {
    // The ring's radius plus 2 pixels for its 2-pixel pen; the lens box is added only over the
    // picture, the only place paintEvent draws it.
    const int radius = std::max(3, static_cast<int>(brush_size_ / 2.0)) + 2;
    QRect r(pos.x() - radius, pos.y() - radius, 2 * radius + 1, 2 * radius + 1);
    if (_widget_to_image_point(pos).x() >= 0)
        r |= lens_box_rect(pos).adjusted(-2, -2, 2, 2);
    return r;
}

void MaskPaintArea::move_overlay(const std::optional<QPoint>& hover, QRect also) {
    hover_ = hover;
    // Both the old and the new overlay join the update, so the ring is erased where it was and
    // drawn where it is.
    also |= overlay_;
    overlay_ = hover_ ? overlay_rect(*hover_) : QRect();
    also |= overlay_;
    if (!also.isEmpty())
        update(also);
}

QRect MaskPaintArea::widget_rect_of(const QRect& image_rect) const {
    if (base_.isNull() || image_rect.isEmpty())
        return QRect();
    const QRect drawn = drawn_rect();
    // Widget pixels per picture pixel on each axis; left and top round down and right and bottom
    // round up, so at 0.4 picture columns 10 to 19 cover widget columns 4 to 8 before the margin.
    const double sx = double(drawn.width()) / base_.width();
    const double sy = double(drawn.height()) / base_.height();
    const int left = drawn.x() + static_cast<int>(std::floor(image_rect.x() * sx));
    const int top = drawn.y() + static_cast<int>(std::floor(image_rect.y() * sy));
    const int right = drawn.x() + static_cast<int>(std::ceil((image_rect.right() + 1) * sx));
    const int bottom = drawn.y() + static_cast<int>(std::ceil((image_rect.bottom() + 1) * sy));
    // A pixel of margin for the smooth edges of the scaled picture.
    return QRect(QPoint(left - 1, top - 1), QPoint(right + 1, bottom + 1));
}

bool MaskPaintArea::display_ready() const {
    if (base_.isNull())
        return false;
    // On a high-DPI screen the device size differs from drawn_rect's size: a 400 x 200 rect at
    // ratio 1.5 needs 600 x 300.
    const QSize device = (QSizeF(drawn_rect().size()) * devicePixelRatioF()).toSize();
    return !device.isEmpty() && device == display_size_;
}

void MaskPaintArea::build_display() {
    const double ratio = devicePixelRatioF();
    const QSize device = (QSizeF(drawn_rect().size()) * ratio).toSize();
    display_size_ = device;
    if (device.isEmpty()) {
        display_base_ = QPixmap();
        display_veil_ = QImage();
        return;
    }
    // Aspect ratio is ignored because drawn_rect already keeps it; with the ratio set, drawPixmap
    // places the result one to one with the screen.
    display_base_ = base_.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    display_base_.setDevicePixelRatio(ratio);
    display_veil_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
    display_veil_.setDevicePixelRatio(ratio);
    // Shown pixel i covers picture pixels [start[i], start[i + 1]), at least one.
    const auto starts = [](int shown, int picture) {
        std::vector<int> start(size_t(shown) + 1);
        for (int i = 0; i <= shown; ++i)
            start[size_t(i)] = static_cast<int>(qint64(i) * picture / shown);
        return start;
    };
    column_start_ = starts(device.width(), mask_.width());
    row_start_ = starts(device.height(), mask_.height());
    // The whole veil is filled from the mask once; later strokes refresh only their rectangles.
    refresh_display_veil(mask_.rect());
}

void MaskPaintArea::refresh_display_veil(const QRect& image_rect) {
    // Before the first build there is nothing to update; build_display averages the whole mask
    // itself later.
    if (!display_ready() || display_veil_.isNull() || image_rect.isEmpty())
        return;
    // The shown pixels whose picture boxes meet image_rect: from the first holding its first pixel to
    // the last holding its last one (an enlarged picture pixel spans several shown ones).
    const auto first_holding = [](const std::vector<int>& start, int pixel) {
        // The last entry is only the end bound, so the search leaves it out. With starts 0, 3, 6,
        // 10, pixel 4 finds index 2 (start 6 > 4) and steps back to column 1, which starts at 3.
        int i = int(std::lower_bound(start.begin(), start.end() - 1, pixel) - start.begin());
        if (i == int(start.size()) - 1 || start[size_t(i)] > pixel)
            --i;
        return std::max(0, i);
    };
    const auto last_holding = [](const std::vector<int>& start, int pixel) {
        // With starts 0, 3, 6, 10, pixel 4 gives upper_bound index 2, less one, column 1; the
        // clamp keeps the result a valid column.
        const int i = int(std::upper_bound(start.begin(), start.end() - 1, pixel) - start.begin()) - 1;
        return std::clamp(i, 0, int(start.size()) - 2);
    };
    const int x0 = first_holding(column_start_, image_rect.left());
    const int x1 = last_holding(column_start_, image_rect.right());
    const int y0 = first_holding(row_start_, image_rect.top());
    const int y1 = last_holding(row_start_, image_rect.bottom());
    // Total mask value of each shown column in the range, for the current shown row.
    std::vector<int> sums(size_t(x1 - x0 + 1));
    for (int y = y0; y <= y1; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        const int top = row_start_[size_t(y)];
        // The least-one height covers an enlarged picture, where a shown row can begin on the same
        // picture row as the next.
        const int bottom = std::max(top + 1, row_start_[size_t(y) + 1]);
        for (int sy = top; sy < bottom; ++sy) {
            const uchar* line = mask_.constScanLine(sy);
            for (int x = x0; x <= x1; ++x) {
                const int left = column_start_[size_t(x)];
                const int right = std::max(left + 1, column_start_[size_t(x) + 1]);
                int sum = 0;
                for (int sx = left; sx < right; ++sx)
                    sum += line[sx];
                sums[size_t(x - x0)] += sum;
            }
        }
        auto* out = reinterpret_cast<QRgb*>(display_veil_.scanLine(y));
        for (int x = x0; x <= x1; ++x) {
            const int left = column_start_[size_t(x)];
            const int area = std::max(1, column_start_[size_t(x) + 1] - left) * (bottom - top);
            // The average of 0s and 255s over the box is used as grey and alpha alike,
            // premultiplied white at that coverage: 3 painted of 9 pixels give 85.
            const int a = sums[size_t(x - x0)] / area;
            out[x] = qRgba(a, a, a, a);
        }
    }
}

QImage MaskPaintArea::veil(const QRect& source) const {
    const QImage part = mask_.copy(source);
    QImage out(part.size(), QImage::Format_ARGB32);
    out.fill(Qt::white);
    // The mask's 0 and 255 become the alpha channel, so the white shows only where painted.
    out.setAlphaChannel(part);
    return out;
}

void MaskPaintArea::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    if (base_.isNull()) {
        painter.setPen(theme::color(theme::Role::faint));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("请先上传图片"));
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Rebuilt lazily, so a resize or a new device pixel ratio takes effect at the next paint.
    if (!display_ready())
        build_display();
    const QRect drawn = drawn_rect();
    painter.drawPixmap(drawn.topLeft(), display_base_);
    // The veil is blended at 35 % so the picture stays visible under the painted region.
    painter.setOpacity(0.35);
    painter.drawImage(drawn.topLeft(), display_veil_);
    painter.setOpacity(1.0);

    if (!hover_)
        return;
    const QPoint image_point = _widget_to_image_point(*hover_);
    if (image_point.x() >= 0) {
        const QRect source = lens_source_rect(image_point);
        const QRect box = lens_box_rect(*hover_);
        const QPixmap part =
            base_.copy(source).scaled(box.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QImage veil_part =
            veil(source).scaled(box.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(box, 10, 10);
        painter.setClipPath(clip);
        painter.drawPixmap(box.topLeft(), part);
        // The lens veil is stronger, 45 %, than the 35 % of the full view.
        painter.setOpacity(0.45);
        painter.drawImage(box.topLeft(), veil_part);
        painter.setOpacity(1.0);
        painter.setClipping(false);
        painter.setPen(QPen(theme::color(theme::Role::remodel_blue), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(clip);
        painter.restore();
    }
    // The ring is drawn last, also off the picture; brush 24 gives radius 12, the same radius
    // overlay_rect uses before its margin.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::color(theme::Role::success), 2));
    painter.setBrush(Qt::NoBrush);
    const int radius = std::max(3, static_cast<int>(brush_size_ / 2.0));
    painter.drawEllipse(*hover_, radius, radius);
}
