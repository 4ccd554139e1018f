/*
 * Lets the person drag out one rectangle on a frameless, full-screen, always-on-top dialog and
 * returns that region both as a rectangle and as a screen grab. All pixels come through
 * screen_capture::grab. It uses the grabber installed with set_grabber when one is set, and the
 * primary screen otherwise; that grabber is one function-local static shared by every overlay. The
 * constructor grabs the whole screen once as the backdrop. A press starts a drag and a move
 * updates the far corner. On release, a box that is too small is rejected; otherwise the overlay
 * emits captured_rect, grabs the region and accepts.
 */
#include "ui/widgets/screen_capture_overlay.h"

#include "ui/common/theme.h"
#include "ui/widgets/widget_fonts.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace screen_capture {
namespace {

// Built on first use and shared by set_grabber, grabber_installed and grab; an empty function
// means no grabber is installed.
ScreenGrabber& installed() {
    static ScreenGrabber grabber;
    return grabber;
}

std::optional<QPixmap> grab_primary_screen(const QRect& rect) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    // Window id 0 grabs the whole desktop of that screen.
    if (rect.isNull())
        return screen->grabWindow(0);
    return screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height());
}

}  // namespace

void set_grabber(ScreenGrabber grabber) {
    installed() = std::move(grabber);
}

bool grabber_installed() {
    return bool(installed());
}

std::optional<QPixmap> grab(const QRect& rect) {
    return installed() ? installed()(rect) : grab_primary_screen(rect);
}

}  // namespace screen_capture

ScreenCaptureOverlay::ScreenCaptureOverlay(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowState(Qt::WindowFullScreen);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::CrossCursor);
    // With no primary screen and no grabber, background_ stays null, so paintEvent draws only the
    // veil and the text.
    background_ = screen_capture::grab().value_or(QPixmap());
}

QRect ScreenCaptureOverlay::selection_rect(const QPoint& start, const QPoint& end) {
    return QRect(start, end).normalized();
}

void ScreenCaptureOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QDialog::mousePressEvent(event);
    dragging_ = true;
    // Setting start_ and end_ to the same point gives a 1 x 1 selection until the mouse moves.
    start_ = end_ = event->pos();
    update();
}

void ScreenCaptureOverlay::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_)
        return QDialog::mouseMoveEvent(event);
    end_ = event->pos();
    update();
}

void ScreenCaptureOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_)
        return QDialog::mouseReleaseEvent(event);
    dragging_ = false;
    end_ = event->pos();
    const QRect rect = selection();
    // Example: a press at (10,10) and a release at (3,5) normalise to 8 x 6. The height 6 is under
    // kMinSide, so the dialog rejects and emits neither signal.
    if (rect.width() < kMinSide || rect.height() < kMinSide) {
        reject();
        return;
    }
    // captured_rect always comes first; captured follows only when the grab returns a value.
    emit captured_rect(rect);
    // Grabbed while the overlay is still up, as the person framed it.
    if (const std::optional<QPixmap> shot = screen_capture::grab(rect))
        emit captured(*shot);
    accept();
}

void ScreenCaptureOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ScreenCaptureOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!background_.isNull())
        painter.drawPixmap(0, 0, background_);
    painter.fillRect(rect(), theme::color(theme::Role::capture_veil));

    // After the first press, start_ no longer holds the default point, so the box stays drawn once
    // dragging ends.
    if (dragging_ || start_ != QPoint()) {
        const QRect sel = selection();
        // Redrawing the backdrop inside the box shows the selected area without the veil over it.
        if (!background_.isNull())
            painter.drawPixmap(sel, background_, sel);
        painter.setPen(QPen(theme::color(theme::Role::capture_blue), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(sel);
        painter.setFont(widget_fonts::font(theme::family(theme::Family::system_ui), 12, QFont::Medium));
        painter.setPen(Qt::white);
        // The size label sits 8 px right of and 8 px above the box's top-left corner and shows the
        // width and height in pixels.
        painter.drawText(sel.topLeft() + QPoint(8, -8),
                         QStringLiteral("%1 × %2").arg(sel.width()).arg(sel.height()));
    }

    painter.setFont(widget_fonts::font(theme::family(theme::Family::system_ui), 14, QFont::Medium));
    painter.setPen(Qt::white);
    painter.drawText(QPoint(30, 40), QStringLiteral("实时设计截图：拖拽框选区域，Esc 取消"));
}
