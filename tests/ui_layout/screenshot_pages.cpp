// Every page of every window at the window's minimum and its initial size, in the plain and the Windows
// profile, as PNG files <out>/<profile>/<window>-<size>-<nn>-<page>.png, and the designer's dialogs, a
// message box and the file chooser as <out>/<profile>/designer-<dialog>.png. With --desktop, the whole screen
// once each window has opened at its first size and the window manager that runs has framed it:
// <out>/<window>-desktop.png. Used by scripts/screenshot-pages.sh under Xvfb. What moves or is drawn at
// random on the pages (the characters, the captcha) is held still, so two runs of the same code give the same
// pictures.
#include "window_tour.h"

#include "app/app_controller.h"
#include "dialog_recorder.h"
#include "ui/designer/main_window.h"
#include "ui/login/captcha_widget.h"
#include "ui/login/cartoon_stage.h"
#include "ui/login/design_tokens.h"
#include "ui/widgets/drag_drop_upload_area.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace {

void hold_still(QWidget* top) {
    for (auto* stage : top->findChildren<login_ui::CartoonStage*>()) {
        stage->set_tick_interval(24 * 3600 * 1000);
        stage->model = login_ui::StageModel(login_ui::real_windows());
        stage->update();
    }
    for (auto* captcha : top->findChildren<login_ui::CaptchaWidget*>()) {
        captcha->captcha_code = QStringLiteral("AB3K");
        captcha->update_captcha_display();
    }
}

bool save(const QPixmap& shot, const QString& path) {
    const bool saved = shot.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

// Shows each dialog the designer window runs, and the file chooser an upload area opens, long enough to
// take its picture; every one then counts as cancelled.
class DialogShooter : public DialogRecorder {
  public:
    explicit DialogShooter(const QString& folder) : folder_(folder) {}
    bool ok = true;

    int run_modal(QDialog* dialog) override {
        dialog->show();
        window_tour::settle();
        ok &= save(dialog->grab(), path(dialog->objectName()));
        dialog->hide();
        return QDialog::Rejected;
    }
    // The real chooser, pictured and cancelled once it shows.
    QString open_file(QWidget* parent, const QString& title, const QString& dir,
                      const QString& filter) override {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* chooser = qobject_cast<QFileDialog*>(top);
                if (!chooser || !chooser->isVisible())
                    continue;
                window_tour::settle();
                ok &= save(chooser->grab(), path(QStringLiteral("file_chooser")));
                chooser->reject();
            }
        });
        poll.start(50);
        dialogs::set_provider(nullptr);
        dialogs::provider().open_file(parent, title, dir, filter);
        dialogs::set_provider(this);
        return QString();
    }

  private:
    QString path(const QString& name) const {
        return QDir(folder_).filePath(QStringLiteral("designer-%1.png").arg(name));
    }
    QString folder_;
};

bool shoot_designer_dialogs(window_tour::Tour& tour, const QString& folder) {
    DialogShooter shooter(folder);
    MainWindow* window = tour.controller()->main_window;
    window->open_recharge_dialog();
    window->change_password();
    window->show_profile();
    window->_open_library_detail({{"id", 1},
                                  {"item_no", "A-1"},
                                  {"factory", "华纺一厂"},
                                  {"supplier_name", "华纺织造"},
                                  {"fabric_no", "FA-001"}});
    // A message box of each kind of the dialog seam, for real: pictured and closed once it shows. The
    // warning keeps the name it had when it was the only one.
    QString box_file;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        window_tour::settle();
        shooter.ok &= save(box->grab(), QDir(folder).filePath(box_file));
        box->buttons().first()->click();
    });
    poll.start(50);
    dialogs::set_provider(nullptr);
    const struct {
        const char* file;
        std::function<void()> show;
    } boxes[] = {
        {"designer-message_box.png",
         [window] { dialogs::warning(window, QStringLiteral("提示"), QStringLiteral("请填写所有信息")); }},
        {"designer-message_box-information.png",
         [window] { dialogs::information(window, QStringLiteral("完成"), QStringLiteral("资料已保存")); }},
        {"designer-message_box-critical.png",
         [window] { dialogs::critical(window, QStringLiteral("保存失败"), QStringLiteral("无法写入文件")); }},
        {"designer-message_box-question.png",
         [window] {
             dialogs::question(window, QStringLiteral("确认删除"),
                               QStringLiteral("删除后不可恢复，确定吗？"));
         }},
    };
    for (const auto& b : boxes) {
        box_file = QLatin1String(b.file);
        b.show();
    }
    dialogs::set_provider(&shooter);
    poll.stop();
    tour.show_page(2);
    for (DragDropUploadArea* area : window->findChildren<DragDropUploadArea*>()) {
        if (area->isVisible()) {
            QTest::mouseClick(area, Qt::LeftButton);
            break;
        }
    }
    return shooter.ok;
}

bool shoot_pages(const QString& out) {
    bool ok = true;
    for (const bool windows_profile : {false, true}) {
        const QString folder =
            QDir(out).filePath(windows_profile ? QStringLiteral("windows") : QStringLiteral("plain"));
        QDir().mkpath(folder);
        for (const QString& window : window_tour::windows()) {
            for (const bool minimum : {true, false}) {
                window_tour::Tour tour(window, windows_profile);
                tour.resize(minimum ? tour.minimum_size() : tour.initial_size());
                const QString size = minimum ? QStringLiteral("min") : QStringLiteral("initial");
                for (int i = 0; i < tour.pages().size(); ++i) {
                    tour.show_page(i);
                    hold_still(tour.top_level());
                    window_tour::settle();
                    ok &= save(tour.top_level()->grab(),
                               QDir(folder).filePath(QStringLiteral("%1-%2-%3-%4.png")
                                                         .arg(window, size)
                                                         .arg(i, 2, 10, QLatin1Char('0'))
                                                         .arg(tour.pages().at(i).name)));
                }
                if (window == QLatin1String("designer") && minimum)
                    ok &= shoot_designer_dialogs(tour, folder);
            }
        }
    }
    return ok;
}

// The whole screen, frames and all, with each window at the size it opens at.
bool shoot_desktop(const QString& out) {
    bool ok = true;
    QDir().mkpath(out);
    for (const QString& window : window_tour::windows()) {
        window_tour::Tour tour(window, false, false);
        AppController* controller = tour.controller();
        // The window manager frames the window a moment after it is mapped.
        QElapsedTimer waited;
        waited.start();
        while (controller->frame_margins().isNull() && waited.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        window_tour::settle();
        QTest::qWait(300);
        const QWidget* top = tour.top_level();
        const QRect outer = top->frameGeometry();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        std::printf("%s: frame %d,%d %dx%d (window %dx%d) %s the available area %dx%d\n", qPrintable(window),
                    outer.x(), outer.y(), outer.width(), outer.height(), top->width(), top->height(),
                    area.contains(outer) ? "inside" : "OUTSIDE", area.width(), area.height());
        ok &= area.contains(outer);
        ok &= save(QGuiApplication::primaryScreen()->grabWindow(0),
                   QDir(out).filePath(QStringLiteral("%1-desktop.png").arg(window)));
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    const bool desktop = args.contains(QStringLiteral("--desktop"));
    QString out = QDir::currentPath();
    for (const QString& arg : args)
        if (!arg.startsWith(QLatin1String("--")))
            out = arg;
    out = QDir(out).absolutePath();
    return (desktop ? shoot_desktop(out) : shoot_pages(out)) ? 0 : 1;
}
