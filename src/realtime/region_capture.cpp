#include "realtime/region_capture.h"

#include "imaging/convert.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

namespace realtime {
namespace {

std::optional<QPixmap> grab_primary_screen(const QRect& rect) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height());
}

}  // namespace

ScreenRegionCapture::ScreenRegionCapture(Grabber grabber)
    : grabber_(grabber ? std::move(grabber) : Grabber(grab_primary_screen)) {}

void ScreenRegionCapture::set_region(int x, int y, int w, int h) {
    region_ = QRect(x, y, w, h);
}

std::optional<QImage> ScreenRegionCapture::grab_image() {
    if (region_.width() <= 0 || region_.height() <= 0)
        return std::nullopt;
    const std::optional<QPixmap> shot = grabber_(region_);
    if (!shot || shot->isNull())
        return std::nullopt;
    return shot->toImage();
}

std::optional<cv::Mat> ScreenRegionCapture::grab_rgb() {
    const std::optional<QImage> shot = grab_image();
    if (!shot)
        return std::nullopt;
    const QImage rgb = shot->convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return std::nullopt;
    // The Mat must outlive the image it was read from.
    return imaging::view(rgb).clone();
}

}  // namespace realtime
