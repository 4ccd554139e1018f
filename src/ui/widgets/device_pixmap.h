#pragma once

#include <QImage>
#include <QPixmap>
#include <QSize>

class QWidget;

// Pictures made for the screen they are shown on. On a high-DPI screen (a device pixel ratio of 1.5 or 2)
// a picture scaled to its logical size is stretched again by the painter and looks soft; scaled to the
// logical size times the ratio, with that ratio set on the pixmap, it is drawn one pixel to one.
namespace device_pixmap {

// Device pixels per logical pixel where `widget` is shown; before it is on a screen (or without a
// widget), the highest ratio of the screens.
qreal ratio(const QWidget* widget);

// `image` scaled smoothly to the size QImage::scaled(box, mode) gives, in logical pixels, made of that
// size times `ratio` device pixels. At a ratio of 1 it is exactly QImage::scaled.
QPixmap fitted(const QImage& image, const QSize& box, qreal ratio,
               Qt::AspectRatioMode mode = Qt::KeepAspectRatio);
QPixmap fitted(const QPixmap& pixmap, const QSize& box, qreal ratio,
               Qt::AspectRatioMode mode = Qt::KeepAspectRatio);
// For the screen `widget` is shown on.
QPixmap fitted(const QImage& image, const QSize& box, const QWidget* widget,
               Qt::AspectRatioMode mode = Qt::KeepAspectRatio);
QPixmap fitted(const QPixmap& pixmap, const QSize& box, const QWidget* widget,
               Qt::AspectRatioMode mode = Qt::KeepAspectRatio);

// The size a pixmap takes on screen, in logical pixels.
QSize logical_size(const QPixmap& pixmap);

// A card's picture band: the picture scaled to cover `box` and cut to its middle, with only its top
// corners rounded by `radius`.
QPixmap cover_band(const QImage& image, const QSize& box, int radius, qreal ratio);
QPixmap cover_band(const QPixmap& pixmap, const QSize& box, int radius, qreal ratio);

}  // namespace device_pixmap
