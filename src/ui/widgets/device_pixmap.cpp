#include "ui/widgets/device_pixmap.h"

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace device_pixmap {

qreal ratio(const QWidget* widget) {
    if (widget)
        return widget->devicePixelRatioF();
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

QPixmap fitted(const QImage& image, const QSize& box, qreal ratio, Qt::AspectRatioMode mode) {
    if (image.isNull() || box.isEmpty())
        return QPixmap();
    ratio = std::max<qreal>(1.0, ratio);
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

}  // namespace device_pixmap
