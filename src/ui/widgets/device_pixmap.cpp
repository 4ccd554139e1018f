/*
 * Scales pictures into pixmaps sized in device pixels for a target ratio, and builds top-rounded
 * card bands from them. Each fitted overload reduces to the QImage one with an explicit ratio. The
 * widget variants look up the ratio, and the pixmap variants convert to an image at ratio 1.
 * cover_band fits by expanding, then centres, crops and clips the result into a box-sized pixmap.
 */
#include "ui/widgets/device_pixmap.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace device_pixmap {

qreal ratio(const QWidget* widget) {
    if (widget)
        return widget->devicePixelRatioF();
    // With no widget, the application's ratio is used, or 1 when no QGuiApplication exists.
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

QPixmap fitted(const QImage& image, const QSize& box, qreal ratio, Qt::AspectRatioMode mode) {
    if (image.isNull() || box.isEmpty())
        return QPixmap();
    // Ratios below 1 are raised to 1, so the device size is never smaller than the logical size.
    ratio = std::max<qreal>(1.0, ratio);
    // Example: a 400 by 300 image in a 100 by 100 box with KeepAspectRatio gives 100 by 75. At
    // ratio 1.5 that becomes 150 by 113 device pixels after rounding. The expansion to 1 by 1
    // keeps a very thin picture from collapsing to nothing.
    const QSize logical = image.size().scaled(box, mode).expandedTo(QSize(1, 1));
    const QSize device(std::max(1, int(std::lround(logical.width() * ratio))),
                       std::max(1, int(std::lround(logical.height() * ratio))));
    QPixmap out = QPixmap::fromImage(
        device == image.size() ? image
                               : image.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    out.setDevicePixelRatio(ratio);
    return out;
}

QPixmap fitted(const QPixmap& pixmap, const QSize& box, qreal ratio, Qt::AspectRatioMode mode) {
    if (pixmap.isNull())
        return QPixmap();
    // The pixmap's own pixels are what there is to scale, whatever ratio it was made for.
    QImage image = pixmap.toImage();
    image.setDevicePixelRatio(1.0);
    return fitted(image, box, ratio, mode);
}

QPixmap fitted(const QImage& image, const QSize& box, const QWidget* widget, Qt::AspectRatioMode mode) {
    return fitted(image, box, ratio(widget), mode);
}

QPixmap fitted(const QPixmap& pixmap, const QSize& box, const QWidget* widget, Qt::AspectRatioMode mode) {
    return fitted(pixmap, box, ratio(widget), mode);
}

QSize logical_size(const QPixmap& pixmap) {
    return pixmap.size() / pixmap.devicePixelRatio();
}

namespace {
QPixmap band_of(const QPixmap& scaled, const QSize& box, int radius, qreal ratio) {
    const QSize over = logical_size(scaled);
    // The output is exactly the box in logical pixels, whatever size the scaled picture came out.
    QPixmap out(box * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    // A rounded rectangle taller than the box, so its bottom corners fall outside.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, box.width(), box.height() + radius), radius, radius);
    painter.setClipPath(clip);
    // Centring an over-sized picture crops equal amounts off both sides. Example: a 200 by 150
    // picture in a 200 by 100 box is drawn at (0, -25).
    painter.drawPixmap((box.width() - over.width()) / 2, (box.height() - over.height()) / 2, scaled);
    return out;
}
}  // namespace

QPixmap cover_band(const QImage& image, const QSize& box, int radius, qreal ratio) {
    return band_of(fitted(image, box, ratio, Qt::KeepAspectRatioByExpanding), box, radius, ratio);
}

QPixmap cover_band(const QPixmap& pixmap, const QSize& box, int radius, qreal ratio) {
    return band_of(fitted(pixmap, box, ratio, Qt::KeepAspectRatioByExpanding), box, radius, ratio);
}

}  // namespace device_pixmap
