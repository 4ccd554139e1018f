// A tablet canvas window beside the application on the realtime design page: frames the canvas with
// "手动框选" as a person would (pictures of the overlay while it is up), starts rendering and saves a
// picture of the whole screen and one of the application window. Driven by
// scripts/screenshot-realtime.sh under Xvfb.
#include "realtime_canvas.h"
#include "ui/widgets/screen_capture_overlay.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

const QRect kCanvas(0, 0, 1200, 900);
const QRect kAppGeometry(1240, 0, 1720, 1080);
// The drag that frames the canvas, in screen pixels.
const QPoint kFrom(24, 24);
const QPoint kTo(1175, 875);

ScreenCaptureOverlay* open_overlay() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* overlay = qobject_cast<ScreenCaptureOverlay*>(w); overlay && overlay->isVisible())
            return overlay;
    return nullptr;
}

void send_mouse(QWidget* target, QEvent::Type type, const QPoint& pos, Qt::MouseButtons buttons) {
    QMouseEvent event(type, pos, target->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

bool save_screen(const QString& path) {
    const bool ok = QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    std::printf("%s\n", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!bench::on_real_screen()) {
        std::fprintf(stderr, "needs a real X screen (xvfb-run)\n");
        return 2;
    }
    const auto canvas = bench::show_tablet_canvas(kCanvas);
    bench::RealtimeSession session(argc, argv, kAppGeometry);
    RealtimeDesignPage* page = session.page();
    if (!page) {
        std::fprintf(stderr, "the application did not reach the realtime design page\n");
        return 2;
    }
    bench::settle(800);

    // Once the overlay is up: press and drag, picture it with the selection drawn, then release.
    bool overlay_ok = false;
    int step = 0;
    QTimer driver;
    driver.setInterval(100);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        ScreenCaptureOverlay* overlay = open_overlay();
        if (!overlay)
            return;
        if (step++ == 0) {
            send_mouse(overlay, QEvent::MouseButtonPress, kFrom, Qt::LeftButton);
            send_mouse(overlay, QEvent::MouseMove, kTo, Qt::LeftButton);
            return;
        }
        overlay_ok = save_screen(out.filePath(QStringLiteral("realtime-overlay.png")));
        driver.stop();
        send_mouse(overlay, QEvent::MouseButtonRelease, kTo, Qt::NoButton);
    });
    driver.start();
    page->findChild<QPushButton*>(QStringLiteral("realtime_select_btn"))->click();
    driver.stop();
    if (!overlay_ok || !page->realtime_selected_rect) {
        std::fprintf(stderr, "the canvas was not framed: %s\n",
                     qPrintable(page->findChild<QLabel*>(QStringLiteral("realtime_status"))->text()));
        return 1;
    }

    page->findChild<QPushButton*>(QStringLiteral("realtime_start_btn"))->click();
    bench::settle(3000);
    const bool screen_ok = save_screen(out.filePath(QStringLiteral("realtime-page.png")));
    const QString window_path = out.filePath(QStringLiteral("realtime-page-window.png"));
    const bool window_ok = session.app().stack->grab().save(window_path);
    std::printf("%s\n", qPrintable(window_path));
    std::printf("%s\n", qPrintable(page->findChild<QLabel*>(QStringLiteral("realtime_status"))->text()));
    return screen_ok && window_ok ? 0 : 1;
}
