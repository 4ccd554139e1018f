#include "ui/widgets/mask_paint_area.h"

#include "ui/widgets/image_files.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kLensSide = 120;
constexpr int kLensGap = 20;
constexpr int kEdge = 8;
}  // namespace

MaskPaintArea::MaskPaintArea(QWidget* parent) : QFrame(parent) {
    setFixedHeight(260);
    setMouseTracking(true);
    setStyleSheet(QStringLiteral(
        "MaskPaintArea { background: #FAFAFA; border-radius: 10px; border: 1px solid #E0D7EA; }"));
}

void MaskPaintArea::set_base_pixmap(const QPixmap& pixmap) {
    base_ = pixmap;
    drawing_ = false;
    if (pixmap.isNull()) {
        mask_ = QImage();
    } else {
        mask_ = QImage(pixmap.size(), QImage::Format_Grayscale8);
        mask_.fill(0);
    }
    update();
}

void MaskPaintArea::set_brush_size(double size) {
    brush_size_ = std::max(2, static_cast<int>(size));
}

void MaskPaintArea::clear_mask() {
    if (mask_.isNull())
        return;
    mask_.fill(0);
    update();
}

bool MaskPaintArea::has_mask() const {
    if (mask_.isNull())
        return false;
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
    if (!image_files::save_image(mask_, file_path))
        return std::nullopt;
    return file_path;
}

QRect MaskPaintArea::drawn_rect() const {
    if (base_.isNull())
        return QRect();
    const int w = width(), h = height();
    const int pw = base_.width(), ph = base_.height();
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
    const int ix = static_cast<int>(double(pos.x() - left) / std::max(1, r.width()) * base_.width());
    const int iy = static_cast<int>(double(pos.y() - top) / std::max(1, r.height()) * base_.height());
    return QPoint(ix, iy);
}

QRect MaskPaintArea::lens_source_rect(const QPoint& image_point) const {
    const int radius = std::max(16, static_cast<int>(brush_size_ * 1.4));
    const int side = radius * 2;
    const int left = std::max(0, std::min(image_point.x() - radius, base_.width() - side));
    const int top = std::max(0, std::min(image_point.y() - radius, base_.height() - side));
    return QRect(left, top, side, side);
}

QRect MaskPaintArea::lens_box_rect(const QPoint& pos) const {
    int x = pos.x() + kLensGap;
    int y = pos.y() - kLensGap - kLensSide;
    if (x + kLensSide > width() - kEdge)
        x = pos.x() - kLensSide - kLensGap;
    if (y < kEdge)
        y = pos.y() + kLensGap;
    return QRect(x, y, kLensSide, kLensSide);
}

void MaskPaintArea::stroke(const QPoint& from, const QPoint& to) {
    QPainter painter(&mask_);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(255, 255, 255), brush_size_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Qt draws nothing for a zero-length line; a point with the same pen is the round dot.
    if (from == to)
        painter.drawPoint(from);
    else
        painter.drawLine(from, to);
}

void MaskPaintArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || mask_.isNull())
        return;
    const QPoint p = _widget_to_image_point(event->pos());
    if (p.x() < 0)
        return;
    drawing_ = true;
    last_point_ = p;
    stroke(p, p);
    update();
}

void MaskPaintArea::mouseMoveEvent(QMouseEvent* event) {
    hover_ = event->pos();
    if (drawing_ && !mask_.isNull()) {
        const QPoint p = _widget_to_image_point(event->pos());
        if (p.x() >= 0) {
            stroke(last_point_, p);
            last_point_ = p;
        }
    }
    update();
}

void MaskPaintArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        drawing_ = false;
}

void MaskPaintArea::leaveEvent(QEvent* event) {
    hover_.reset();
    update();
    QFrame::leaveEvent(event);
}

QImage MaskPaintArea::veil(const QRect& source) const {
    const QImage part = mask_.copy(source);
    QImage out(part.size(), QImage::Format_ARGB32);
    out.fill(Qt::white);
    out.setAlphaChannel(part);
    return out;
}

void MaskPaintArea::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    if (base_.isNull()) {
        painter.setPen(QColor(0xC7, 0xC7, 0xCC));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("请先上传图片"));
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect drawn = drawn_rect();
    painter.drawPixmap(drawn, base_);
    painter.setOpacity(0.35);
    painter.drawImage(drawn, veil(mask_.rect()));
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
        painter.setOpacity(0.45);
        painter.drawImage(box.topLeft(), veil_part);
        painter.setOpacity(1.0);
        painter.setClipping(false);
        painter.setPen(QPen(QColor(0x34, 0x78, 0xC9), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(clip);
        painter.restore();
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x34, 0xC7, 0x59), 2));
    painter.setBrush(Qt::NoBrush);
    const int radius = std::max(3, static_cast<int>(brush_size_ / 2.0));
    painter.drawEllipse(*hover_, radius, radius);
}
