/*
 * Grabs a set screen rectangle either straight from X shared memory or through a grabber function.
 * The constructor picks the grabber and the predicate that allows the direct path. grab_image asks
 * that predicate on every call and tries the shared-memory grab first. It falls back to the
 * grabber when that gives nothing. grab_rgb converts the result into a cv::Mat that owns its own
 * pixels.
 */
#include "realtime/region_capture.h"

#include "imaging/convert.h"
#include "realtime/shm_grab.h"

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

// own records that the Qt grabber was chosen. The default predicate copies it, so a caller's
// grabber turns the direct path off unless direct says otherwise.
ScreenRegionCapture::ScreenRegionCapture(Grabber grabber, DirectAllowed direct) {
    const bool own = !grabber;
    grabber_ = own ? Grabber(grab_primary_screen) : std::move(grabber);
    direct_ = direct ? std::move(direct) : DirectAllowed([own] { return own; });
}

ScreenRegionCapture::~ScreenRegionCapture() = default;

// Opened at most once, on the first direct grab and only on Qt's xcb platform; a failed open is
// not tried again.
std::optional<QImage> ScreenRegionCapture::grab_directly() {
    if (!direct_opened_) {
        direct_opened_ = true;
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            shared_memory_ = SharedMemoryGrab::open();
        // Another display than the one the application draws on is no use.
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (shared_memory_ && (!screen || screen->virtualSize() != shared_memory_->screen_size()))
            shared_memory_.reset();
    }
    // The screen is looked up on every grab. Example of the translation below: with the screen at
    // (1920, 0), a region at (10, 10) asks X for (1930, 10).
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A scaled screen skips the direct path, so the grabber serves.
    if (!shared_memory_ || !screen || screen->devicePixelRatio() != 1.0)
        return std::nullopt;
    // Qt's grab of the primary screen takes coordinates relative to that screen; X takes the root's.
    return shared_memory_->grab(region_.translated(screen->geometry().topLeft()));
}

void ScreenRegionCapture::set_region(int x, int y, int w, int h) {
    region_ = QRect(x, y, w, h);
}

// A refused or failed direct grab falls through to the grabber.
std::optional<QImage> ScreenRegionCapture::grab_image() {
    if (region_.width() <= 0 || region_.height() <= 0)
        return std::nullopt;
    if (direct_()) {
        if (std::optional<QImage> shot = grab_directly())
            return shot;
    }
    const std::optional<QPixmap> shot = grabber_(region_);
    if (!shot || shot->isNull())
        return std::nullopt;
    return shot->toImage();
}

std::optional<cv::Mat> ScreenRegionCapture::grab_rgb() {
    const std::optional<QImage> shot = grab_image();
    if (!shot)
        return std::nullopt;
    // Pixels in any other format, such as RGB32 from shared memory, are converted to three bytes
    // per pixel to match CV_8UC3.
    const QImage rgb = shot->convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return std::nullopt;
    // The Mat must outlive the image it was read from.
    return imaging::view(rgb).clone();
}

}  // namespace realtime
