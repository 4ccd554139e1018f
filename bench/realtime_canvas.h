#pragma once
// A mirrored tablet canvas beside the application, signed in and on the realtime design page: shared
// by bench_realtime and the realtime page's screenshot. Needs a real X server (xvfb-run).

#include "app/app_controller.h"
#include "ui/designer/main_window.h"
#include "ui/login/login_window.h"
#include "ui/studios/realtime_design/realtime_design_page.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace bench {

// A garment drawing as it stands on the tablet: pencil outlines, flat colour and some hatching on
// off-white paper.
inline QImage tablet_sketch(const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(250, 248, 243));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    // A dress: bodice, flared skirt and two short sleeves, centred.
    QPainterPath dress;
    dress.moveTo(w * 0.44, h * 0.12);
    dress.quadTo(w * 0.50, h * 0.18, w * 0.56, h * 0.12);
    dress.lineTo(w * 0.62, h * 0.15);
    dress.lineTo(w * 0.60, h * 0.42);
    dress.quadTo(w * 0.70, h * 0.70, w * 0.76, h * 0.90);
    dress.quadTo(w * 0.50, h * 0.95, w * 0.24, h * 0.90);
    dress.quadTo(w * 0.30, h * 0.70, w * 0.40, h * 0.42);
    dress.lineTo(w * 0.38, h * 0.15);
    dress.closeSubpath();
    QPainterPath sleeves;
    sleeves.addPolygon(
        QPolygonF({{w * 0.38, h * 0.15}, {w * 0.31, h * 0.22}, {w * 0.35, h * 0.28}, {w * 0.39, h * 0.24}}));
    sleeves.addPolygon(
        QPolygonF({{w * 0.62, h * 0.15}, {w * 0.69, h * 0.22}, {w * 0.65, h * 0.28}, {w * 0.61, h * 0.24}}));

    QLinearGradient cloth(0, h * 0.12, 0, h * 0.92);
    cloth.setColorAt(0, QColor(196, 62, 84));
    cloth.setColorAt(1, QColor(140, 36, 70));
    p.fillPath(dress, cloth);
    p.fillPath(sleeves, QColor(226, 160, 120));
    // A printed band at the waist and dots on the skirt.
    p.fillRect(QRectF(w * 0.40, h * 0.40, w * 0.20, h * 0.035), QColor(244, 206, 92));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 232, 214));
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 9; ++col) {
            const QPointF c(w * (0.32 + col * 0.045 + (row % 2) * 0.022), h * (0.50 + row * 0.065));
            if (dress.contains(c))
                p.drawEllipse(c, w * 0.006, w * 0.006);
        }
    // Pencil: outlines, seams and fold hatching.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(40, 40, 44), std::max(2.0, w / 600), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(dress);
    p.drawPath(sleeves);
    p.setPen(QPen(QColor(70, 70, 76), std::max(1.0, w / 1200)));
    p.drawLine(QPointF(w * 0.50, h * 0.18), QPointF(w * 0.50, h * 0.40));
    for (int i = 0; i < 12; ++i) {
        const qreal x = w * (0.30 + i * 0.035);
        p.drawLine(QPointF(x, h * 0.78), QPointF(x + w * 0.02, h * 0.88));
    }
    return image;
}

// A frameless window showing the sketch at `geometry`, standing for the mirrored tablet screen.
inline std::unique_ptr<QLabel> show_tablet_canvas(const QRect& geometry) {
    auto canvas = std::make_unique<QLabel>();
    canvas->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    canvas->setPixmap(QPixmap::fromImage(tablet_sketch(geometry.size())));
    canvas->setGeometry(geometry);
    canvas->show();
    return canvas;
}

// The application signed in as a designer, in a throw-away home folder, on the realtime design page,
// its window at `geometry`. Every remote peer points at a closed local port: nothing leaves the machine.
class RealtimeSession {
  public:
    RealtimeSession(int& argc, char** argv, const QRect& geometry) {
        if (!home_.isValid())
            return;
        qputenv("HOME", home_.path().toUtf8());
        QDir::setCurrent(home_.path());
        qputenv("QOVA_API_BASE_URL", "http://127.0.0.1:1/api");
        app_ = std::make_unique<AppController>(argc, argv);
        app_->login_window->login_success(QVariantMap{
            {"type", "user"}, {"data", QVariantMap{{"id", 7}, {"username", "lin"}, {"balance", 100}}}});
        if (!app_->main_window)
            return;
        app_->main_window->findChild<QTimer*>(QStringLiteral("contact_dialog_timer"))->stop();
        app_->main_window->on_feature_clicked(QStringLiteral("realtime_design"));
        page_ = qobject_cast<RealtimeDesignPage*>(
            app_->main_window->findChild<QWidget*>(QStringLiteral("realtime_design_page")));
        app_->stack->setGeometry(geometry);
        app_->stack->show();
    }

    // Null when the application could not be brought to the page.
    RealtimeDesignPage* page() const { return page_; }
    AppController& app() { return *app_; }

  private:
    QTemporaryDir home_;
    std::unique_ptr<AppController> app_;
    RealtimeDesignPage* page_ = nullptr;
};

// Whether this process draws on a screen that can be grabbed.
inline bool on_real_screen() {
    const QString name = QGuiApplication::platformName();
    return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

// Runs the event loop for `ms` milliseconds.
inline void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace bench
