/*
 * Drives the application's windows for layout tests. A Tour starts the app controller against a
 * loopback back end that answers every request with 404. Unless the sign-in window is wanted, it
 * signs in by emitting login_success with a canned record for the chosen role. It then collects
 * named pages, each with a callback that shows it. show_page, resize and sign_out each call settle
 * so pending events are handled before the test measures anything, and the destructor puts back
 * the global overrides the constructor set.
 */
#include "window_tour.h"
#include "named_child.h"

#include "app/app_controller.h"
#include "dialog_recorder.h"
#include "loopback_peer.h"
#include "temp_runtime.h"
#include "ui/console/admin_window.h"
#include "ui/console/supplier_window.h"
#include "ui/designer/main_window.h"
#include "ui/login/login_window.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

namespace window_tour {

namespace {

// Designer gets a user record and supplier a supplier record; any other name, such as
// administrator, gets an admin record with only a username.
QVariantMap sign_in_record(const QString& window) {
    if (window == QLatin1String("designer"))
        return {{"type", "user"}, {"data", QVariantMap{{"id", 7}, {"username", "lin"}, {"balance", 12}}}};
    if (window == QLatin1String("supplier"))
        return {{"type", "supplier"},
                {"data", QVariantMap{{"id", 1}, {"username", "textile_co"}, {"balance", 86.4}}}};
    return {{"type", "admin"}, {"data", QVariantMap{{"username", "admin"}}}};
}

// One home and runtime folder for the whole run: the store's location is resolved once per process.
void use_shared_runtime() {
    // As a function-local static it is built on the first call and lives until the process exits,
    // so every Tour shares it.
    static TempRuntime runtime;
    Q_UNUSED(runtime);
}

// One page per stack widget, in index order; a widget with no object name is named by its
// position, so index 3 becomes page_3. The callbacks hold the stack pointer, so the stack must
// outlive the pages.
QList<Page> stack_pages(QStackedWidget* stack) {
    QList<Page> pages;
    for (int i = 0; i < stack->count(); ++i) {
        QWidget* page = stack->widget(i);
        QString name = page->objectName();
        if (name.isEmpty())
            name = QStringLiteral("page_%1").arg(i);
        pages.append({name, [stack, i] { stack->setCurrentIndex(i); }});
    }
    return pages;
}

QList<Page> sign_in_pages(LoginWindow* login) {
    QList<Page> pages;
    const struct {
        const char* name;
        int form;
        int mode;
    } forms[] = {{"login_password", 0, 0}, {"login_sms", 0, 1}, {"register", 1, 0}, {"forgot", 2, 0}};
    for (const auto& f : forms) {
        const int form = f.form;
        const int mode = f.mode;
        pages.append(
            {QString::fromLatin1(f.name), [login, form, mode] {
                 login->findChild<QStackedWidget*>(QStringLiteral("page_stack"))->setCurrentIndex(form);
                 login->findChild<QStackedWidget*>(QStringLiteral("mode_stack"))->setCurrentIndex(mode);
             }});
    }
    return pages;
}

// A console's pages in menu order, each named and shown by its menu entry.
QList<Page> console_pages(QWidget* window) {
    QList<Page> pages;
    // There is no upper bound: the scan stops at the first missing menu_button index, so a gap in
    // the numbering hides every later entry.
    for (int i = 0;; ++i) {
        auto* entry = window->findChild<QPushButton*>(QStringLiteral("menu_button_%1").arg(i));
        if (!entry)
            return pages;
        pages.append({entry->text(), [entry] { entry->click(); }});
    }
}

}  // namespace

QStringList windows() {
    return {QStringLiteral("sign_in"), QStringLiteral("designer"), QStringLiteral("supplier"),
            QStringLiteral("administrator")};
}

void profile_rows() {
    QTest::addColumn<bool>("windows_profile");
    QTest::newRow("plain profile") << false;
    QTest::newRow("Windows profile") << true;
}

// Crosses the four windows with both profiles, giving eight rows named like "designer, Windows
// profile".
void window_profile_rows() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("windows_profile");
    for (const QString& window : windows())
        for (bool profile : {false, true})
            QTest::addRow("%s, %s profile", qPrintable(window), profile ? "Windows" : "plain")
                << window << profile;
}

void settle() {
    // Two passes, so events posted while the first batch is handled are delivered too.
    for (int i = 0; i < 2; ++i) {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

Tour::Tour(const QString& window, bool windows_profile, bool simulated_frame, const QSize& screen)
    : peer_(std::make_unique<LoopbackPeer>()), dialogs_(std::make_unique<DialogRecorder>()) {
    use_shared_runtime();
    // A back end that knows nothing: pages that ask it show their empty states.
    peer_->fallback([](const LoopbackPeer::Request&) {
        return LoopbackPeer::Reply::json(QVariantMap{{"detail", "未找到"}}, 404);
    });
    qputenv("QOVA_API_BASE_URL", (peer_->base_url() + "/api").toUtf8());
    if (windows_profile)
        qputenv("FORCE_WINDOWS_UI", "1");
    else
        qunsetenv("FORCE_WINDOWS_UI");
    // Clears any style sheet left by an earlier test.
    qApp->setStyleSheet(QString());
    // A blinking caret is caught on or off by a picture, depending on how busy the machine is.
    QApplication::setCursorFlashTime(0);
    AppController::set_available_area_for_testing(QRect(QPoint(0, 0), screen));
    if (simulated_frame)
        AppController::set_frame_margins_for_testing(frame());
    window_ = window;
    // Static so they outlive the controller that receives them.
    static int argc = 1;
    static char name[] = "qova-ai";
    static char* argv[] = {name, nullptr};
    controller_ = std::make_unique<AppController>(argc, argv);

    if (window == QLatin1String("sign_in")) {
        pages_ = sign_in_pages(controller_->login_window);
    } else {
        // Skips the sign-in form by emitting the success signal directly with the canned record.
        emit controller_->login_window->login_success(sign_in_record(window));
        if (window == QLatin1String("designer")) {
            // Stopped so its timeout cannot fire in the middle of a tour.
            named<QTimer>(controller_->main_window, "contact_dialog_timer")->stop();
            pages_ = stack_pages(named<QStackedWidget>(controller_->main_window, "stacked_widget"));
        } else if (window == QLatin1String("supplier")) {
            controller_->supplier_window->feedback_timer->stop();
            pages_ = console_pages(controller_->supplier_window.data());
        } else {
            pages_ = console_pages(controller_->admin_window.data());
        }
    }
    settle();
    // Taken after settling, so it is the size the window has once its layouts have been applied.
    initial_ = top_level()->size();
}

Tour::~Tour() {
    // The controller is destroyed first, then the globals are reset so the next Tour starts from
    // defaults.
    controller_.reset();
    qApp->setStyleSheet(QString());
    qunsetenv("FORCE_WINDOWS_UI");
    AppController::set_available_area_for_testing(std::nullopt);
    AppController::set_frame_margins_for_testing(std::nullopt);
}

QMargins Tour::frame() {
    // Simulated frame: 1 px on the sides and bottom, 25 px on top.
    return QMargins(1, 25, 1, 1);
}

LoginWindow* Tour::sign_in_window() const {
    return controller_->login_window;
}

void Tour::sign_out() {
    // The designer signs out through a user menu action; the consoles use a button with the same
    // label on the current stack page.
    if (window_ == QLatin1String("designer")) {
        for (QAction* action : named<QMenu>(controller_->main_window, "user_menu")->actions())
            if (action->text() == QStringLiteral("退出登录"))
                action->trigger();
    } else {
        QWidget* current = controller_->stack->currentWidget();
        for (QPushButton* button : current->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("退出登录"))
                button->click();
    }
    // Flushes deferred deletes so windows closed by the sign-out are gone before the sign-in pages
    // are rebuilt.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window_ = QStringLiteral("sign_in");
    // From here on the tour works on the sign-in window's pages.
    pages_ = sign_in_pages(controller_->login_window);
    settle();
}

QWidget* Tour::top_level() const {
    return controller_->stack;
}

QSize Tour::minimum_size() const {
    return controller_->stack->minimumSize();
}

void Tour::resize(const QSize& size) {
    // Settling after the resize lets the layouts react before any test reads geometry.
    controller_->stack->resize(size);
    settle();
}

void Tour::show_page(int index) {
    pages_.at(index).show();
    settle();
}

}  // namespace window_tour
