/*
 * Builds and runs the application's single top-level window, a QStackedWidget that starts on the
 * sign-in page. After a sign-in it switches to the admin, designer or supplier page according to
 * the account type in the reply. The constructor sets up, in numbered steps, the store, the first
 * AI engine from local settings, the QApplication, fonts, icon and window, then schedules an
 * update check and an address warning. show_window fits each page to the screen's available area
 * minus the window frame, and FrameWatch calls refit_to_frame when the frame the window manager
 * adds changes. Sign-out returns to the sign-in page and deletes every other page.
 */
#include "app/app_controller.h"

#include "ai/ai_model.h"
#include "app/runtime_dir.h"
#include "core/api_client.h"
#include "core/http_client.h"
#include "core/installation_settings.h"
#include "core/platform.h"
#include "core/updater.h"
#include "store/database.h"
#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/common/wheel_guard.h"
#include "ui/console/admin_window.h"
#include "ui/console/supplier_window.h"
#include "ui/designer/main_window.h"
#include "ui/login/login_window.h"
#include "ui/studios/make_pages.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QSysInfo>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

// Compared against the update manifest and printed in the diagnostics.
const char* const APP_VERSION = "1.0.1";

namespace {

// Taken at static initialisation, that is when the process starts, not when the program was built.
const QString g_build_time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));

// Flushed after each line so the output appears at once even when stdout is piped.
void print_line(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Invalid or null values become an empty string, so callers only need to test isEmpty().
QString setting_text(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return QString();
    return v.toString();
}

// A server setting counts only when the call succeeded and the reply is an object.
QString server_setting(APIClient* api, const QString& key) {
    const ApiResult r = api->auth_get_setting(key);
    if (!r.ok || r.payload.userType() != QMetaType::QVariantMap)
        return QString();
    return setting_text(r.map().value(QStringLiteral("value")));
}

// Each key is read from the server first and from the local store when the server gives nothing.
const char* const kTemplateKeys[] = {"fabric_replace_prompt", "print_replace_prompt", "text_to_style_prompt",
                                     "extract_pattern_prompt"};

}  // namespace

QString BUILD_TIME() {
    return g_build_time;
}

// With an area of (0,0,1920,1040) and a size of 1660x980, dx is 130 and dy is 30. A size larger
// than the area gives 0, so the window's corner sits at the area's corner.
QPoint AppController::centred_position(const QRect& available, const QSize& size) {
    const int dx = std::max(0, (available.width() - size.width()) / 2);
    const int dy = std::max(0, (available.height() - size.height()) / 2);
    return {available.left() + dx, available.top() + dy};
}

namespace {
// When set, these replace the real screen and frame.
std::optional<QRect> g_available_area_override;
std::optional<QMargins> g_frame_margins_override;

// Watches the stacked window for the frame the window manager puts around it.
class FrameWatch : public QObject {
  public:
    FrameWatch(QWidget* window, AppController* controller) : QObject(window), controller_(controller) {
        window->installEventFilter(this);
    }
    // Always returns false, so the event still reaches the window.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)
            controller_->refit_to_frame();
        return false;
    }

  private:
    AppController* controller_;
};

// Asks the designer window before the stacked window closes over a run going on.
class CloseGuard : public QObject {
  public:
    CloseGuard(QWidget* window, AppController* controller) : QObject(window), controller_(controller) {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // Only close events matter, and only while a designer window exists.
        if (event->type() != QEvent::Close || !controller_->main_window)
            return false;
        // leave() returning true lets the close go ahead; otherwise the event is ignored and the
        // window stays open.
        if (controller_->main_window->billing().generations.leave(controller_->main_window))
            return false;
        event->ignore();
        return true;
    }

  private:
    AppController* controller_;
};

// Total frame thickness, left plus right and top plus bottom.
QSize outer(const QMargins& m) {
    return QSize(m.left() + m.right(), m.top() + m.bottom());
}
}  // namespace

QRect AppController::available_area() {
    if (g_available_area_override)
        return *g_available_area_override;
    QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen the result is an invalid QRect, which show_window treats as "no
    // limit".
    return screen ? screen->availableGeometry() : QRect();
}

void AppController::set_available_area_for_testing(std::optional<QRect> area) {
    g_available_area_override = area;
}

void AppController::set_frame_margins_for_testing(std::optional<QMargins> margins) {
    g_frame_margins_override = margins;
}

QMargins AppController::frame_margins() const {
    if (g_frame_margins_override)
        return *g_frame_margins_override;
    // The frame is the difference between the outer frame geometry and the client geometry.
    const QRect outer_rect = stack->frameGeometry();
    const QRect inner = stack->geometry();
    return QMargins(inner.left() - outer_rect.left(), inner.top() - outer_rect.top(),
                    outer_rect.right() - inner.right(), outer_rect.bottom() - inner.bottom());
}

void AppController::show_window(QWidget* page, const QSize& minimum, const QSize& initial) {
    const QRect area = available_area();
    const QMargins frame = frame_margins();
    // Recorded so that refit_to_frame only runs this again when the margins change. Without it,
    // the Resize and Move events this causes would call it repeatedly.
    fitted_frame_ = frame;
    QSize min = minimum;
    QSize size = initial.expandedTo(minimum);
    if (area.isValid()) {
        // A window larger than the screen opens fitted to it, title bar and borders included; the page's
        // own minimum would hold it bigger.
        const QSize room = (area.size() - outer(frame)).expandedTo(QSize(1, 1));
        // E.g. an area of 1366x728 with margins of 8, 31, 8 and 8 gives room 1350x689, so a
        // 1540x920 minimum becomes 1350x689.
        min = min.boundedTo(room);
        size = size.boundedTo(room);
        // The page's own minimum is lowered too, or it would keep the stack larger than the room.
        page->setMinimumSize(page->minimumSize().boundedTo(room));
    }
    stack->setCurrentWidget(page);
    stack->setMinimumSize(min);
    stack->resize(size);
    // A window's position is that of its frame.
    const QSize framed = size + outer(frame);
    // The window is moved only when its framed rectangle leaves the area; otherwise its position
    // is kept.
    if (area.isValid() && !area.contains(QRect(stack->pos(), framed)))
        stack->move(centred_position(area, framed));
}

void AppController::refit_to_frame() {
    // A maximised or full-screen window is the window manager's to place.
    if (!stack->isVisible() || !stack->currentWidget() ||
        (stack->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) ||
        frame_margins() == fitted_frame_)
        return;
    // Reapplies the current minimum and size with the new margins; show_window stores them, so the
    // next event with the same frame returns early.
    show_window(stack->currentWidget(), stack->minimumSize(), stack->size());
}

AppController::AppController(int& argc, char** argv) {
    // 1. The store; its constructor runs the schema step, which is run once more here.
    db = std::make_unique<Database>();
    // Runs the schema step a second time, after the constructor's own run.
    db->init_db();
    // 2. The first engine, from the local settings alone.
    init_ai_model();
    // 3.
    app_version = QString::fromLatin1(APP_VERSION);
    // Only a default; check_update_once reads the stored setting again each time.
    update_manifest_url = db->get_setting(QStringLiteral("update_manifest_url"), QString());
    // 4.
    _print_runtime_diagnostics();

    // 5. The GUI application object.
    app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // An existing QApplication is reused; otherwise one is created and owned here, so it lives as
    // long as the controller.
    if (!app) {
        owned_app_ = std::make_unique<QApplication>(argc, argv);
        app = owned_app_.get();
    }
    QApplication::setApplicationName(QStringLiteral("Qova AI"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    WheelGuard::install(app);
    // Standard buttons and file dialogs in Chinese, like the rest of the interface.
    auto* qt_zh = new QTranslator(app);
    // Installed only when the file is found in Qt's translations directory.
    if (qt_zh->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qt_zh);

    // 6. Font profile.
    if (platform::windows_profile()) {
        QApplication::setFont(QFont(theme::family(theme::Family::yahei), 10));
        theme::install_application(app);
    } else if (platform::is_macos()) {
        QApplication::setFont(QFont(theme::family(theme::Family::system_ui), 13));
    }

    // 7. Window icon.
    QIcon icon;
    const QDir program(installation::program_dir());
    // The first of these paths that exists supplies the icon.
    for (const char* name : {"assets/logo.ico", "assets/logo.png", "website/images/logo.png"}) {
        const QString path = program.filePath(QLatin1String(name));
        if (QFileInfo::exists(path)) {
            icon = QIcon(path);
            break;
        }
    }

    // 8. The stacked window with the sign-in page.
    owned_stack_ = std::make_unique<QStackedWidget>();
    stack = owned_stack_.get();
    stack->setObjectName(QStringLiteral("app_stack"));
    // Both filters are parented to the stack and are deleted with it.
    new FrameWatch(stack, this);
    new CloseGuard(stack, this);
    if (!icon.isNull()) {
        QApplication::setWindowIcon(icon);
        stack->setWindowIcon(icon);
    }
    login_window = new LoginWindow(db.get());
    QObject::connect(login_window, &LoginWindow::login_success, stack,
                     [this](const QVariant& data) { on_login_success(data); });
    stack->addWidget(login_window);
    // The stacked window carries the title of the window it shows.
    QObject::connect(stack, &QStackedWidget::currentChanged, stack, [this] {
        if (QWidget* page = stack->currentWidget())
            stack->setWindowTitle(page->windowTitle());
    });

    // 9. Size and placement; only the real platform counts here.
    if (platform::is_windows()) {
        // On Windows the stack is also centred every time, unlike in show_window, which moves it
        // only when it leaves the screen.
        show_window(login_window, QSize(1540, 920), QSize(1660, 980));
        stack->move(centred_position(available_area(), stack->size()));
    } else {
        show_window(login_window, login_window->minimumSize(), login_window->size());
    }
    stack->setWindowTitle(login_window->windowTitle());
    stack->show();

    // 10.
    QTimer::singleShot(1200, stack, [this] { silent_check_update(); });

    // Every call to an address that may not be used is refused anyway; saying so once at start tells
    // whoever installed it before anyone types a password.
    QTimer::singleShot(0, stack, [this] { warn_refused_addresses(); });
    // While a call blocks the window, the window says so.
    http::set_busy_hooks([] { QApplication::setOverrideCursor(Qt::BusyCursor); },
                         [] { QApplication::restoreOverrideCursor(); });
}

// Checks up to three addresses, skips blank ones, and shows each distinct reason once in a single
// dialog.
void AppController::warn_refused_addresses() {
    QStringList reasons;
    const QString api = login_window && login_window->api ? login_window->api->base_url : QString();
    for (const QString& address : {api, ai_model ? ai_model->relay_base_url : QString(),
                                   ai_model ? ai_model->text_model_base_url : QString()}) {
        if (address.trimmed().isEmpty())
            continue;
        // An empty result means the address is allowed.
        const QString why = http::refused_address(QUrl(address));
        if (!why.isEmpty() && !reasons.contains(why))
            reasons << why;
    }
    if (!reasons.isEmpty())
        dialogs::warning(stack, QStringLiteral("服务器地址不安全"), reasons.join(QLatin1Char('\n')));
}

AppController::~AppController() {
    // Windows first: they hold raw pointers to the store.
    owned_stack_.reset();
}

int AppController::exec() {
    return app->exec();
}

// The relay key is the server's yunwu_api_key, then the server's api_key, then the local
// yunwu_api_key, then the local api_key. Without an API client, only the local settings are read.
void AppController::init_ai_model(APIClient* api_client) {
    QString relay_key;
    QString bailian_key;
    if (api_client) {
        relay_key = server_setting(api_client, QStringLiteral("yunwu_api_key"));
        if (relay_key.isEmpty())
            relay_key = server_setting(api_client, QStringLiteral("api_key"));
        bailian_key = server_setting(api_client, QStringLiteral("bailian_api_key"));
    }
    if (relay_key.isEmpty()) {
        // When the local store has yunwu_api_key at all, that value is used and api_key is not
        // consulted.
        if (auto own = db->find_setting(QStringLiteral("yunwu_api_key")))
            relay_key = *own;
        else
            relay_key = db->get_setting(QStringLiteral("api_key"), QString());
    }
    if (bailian_key.isEmpty())
        bailian_key = db->get_setting(QStringLiteral("bailian_api_key"), QString());
    const QVariantMap templates = _get_prompt_templates(api_client);
    ai_model =
        std::make_shared<AIModel>(relay_key, QStringLiteral("yunwu"), templates, relay_key, bailian_key);
}

// Every template key is in the result, with the server value, else the local one, else an empty
// string.
QVariantMap AppController::_get_prompt_templates(APIClient* api_client) {
    QVariantMap out;
    for (const char* k : kTemplateKeys) {
        const QString key = QLatin1String(k);
        QString value;
        if (api_client)
            value = server_setting(api_client, key);
        if (value.isEmpty())
            value = db->get_setting(key, QString());
        out.insert(key, value);
    }
    return out;
}

void AppController::on_login_success(const QVariant& login_data) {
    if (login_data.userType() != QMetaType::QVariantMap) {
        dialogs::warning(nullptr, QStringLiteral("登录失败"), QStringLiteral("登录返回数据格式错误，请重试"));
        return;
    }
    const QVariantMap record = login_data.toMap();
    // The routing and the window it opens read settings, templates and the ledger in several places;
    // each is asked of the back end once.
    const APIClient::ReadOnce read_once(login_window->api);
    QString type = setting_text(record.value(QStringLiteral("type")));
    const QVariant data_value = record.value(QStringLiteral("data"));
    const bool is_admin = record.value(QStringLiteral("is_admin"), false).toBool();
    const bool data_is_record = data_value.userType() == QMetaType::QVariantMap;
    const QVariantMap data = data_value.toMap();

    // Without a type, the account counts as "admin" only when data.username is "admin" in any
    // letter case, and as "user" otherwise.
    if (type.isEmpty()) {
        if (!data_is_record) {
            dialogs::warning(nullptr, QStringLiteral("登录失败"),
                             QStringLiteral("登录返回数据不完整（缺少账号类型）"));
            return;
        }
        type = data.value(QStringLiteral("username")).toString().toLower() == QLatin1String("admin")
                   ? QStringLiteral("admin")
                   : QStringLiteral("user");
    }
    APIClient* api = login_window->api;

    // A "user" flagged is_admin is routed to the admin window as well.
    if ((type == QLatin1String("user") && is_admin) || type == QLatin1String("admin")) {
        // Each window is created on its first sign-in and reused on later ones, as long as no
        // sign-out has deleted it.
        if (!admin_window) {
            admin_window = new AdminWindow(db.get(), api);
            QObject::connect(admin_window, &AdminWindow::logout, stack, [this] { on_logout(); });
            stack->addWidget(admin_window);
        } else {
            admin_window->set_api_client(api);
        }
        show_window(admin_window, QSize(1200, 800), stack->size());
        return;
    }
    if (type == QLatin1String("user")) {
        // The engine is rebuilt with the server's keys and templates before the designer window
        // sees it.
        init_ai_model(api);
        if (!main_window) {
            main_window = new MainWindow(
                db.get(), ai_model, data, studios::make_pages, [this] { return check_update_once(); }, api);
            QObject::connect(main_window, &MainWindow::logout, stack, [this] { on_logout(); });
            stack->addWidget(main_window);
        } else {
            main_window->session().ai_model = ai_model;
            main_window->session().api = api;
            main_window->session().user = data;
            bool ok = false;
            const qint64 id = data.value(QStringLiteral("id")).toLongLong(&ok);
            // A non-numeric id leaves the previous user_id in place.
            if (ok)
                main_window->session().user_id = id;
            main_window->session().sync_prompt_templates();
            main_window->refresh_account_views();
        }
        show_window(main_window, QSize(1200, 800), stack->size());
        return;
    }
    if (type == QLatin1String("supplier")) {
        if (!supplier_window) {
            supplier_window = new SupplierWindow(db.get(), data, api);
            QObject::connect(supplier_window, &SupplierWindow::logout, stack, [this] { on_logout(); });
            stack->addWidget(supplier_window);
        }
        show_window(supplier_window, QSize(1000, 700), stack->size());
        return;
    }
    // Any other type: stay on the sign-in page, silently.
}

void AppController::on_logout() {
    // The session ends on the server too; a failure (a back end without the operation, or out of
    // reach) changes nothing here: sign-out goes on and the client forgets the token either way.
    // Asked before the windows are scheduled for deletion: the wait for the answer runs events.
    login_window->api->logout();
    login_window->clear_after_sign_out();
    // The window keeps its size unless that cuts the sign-in page: a small designer window grows back.
    show_window(login_window, QSize(500, 600), stack->size().expandedTo(login_window->minimumSize()));
    // Cleared before deletion, so CloseGuard and later sign-ins never reach the deleted windows.
    main_window = nullptr;
    supplier_window = nullptr;
    admin_window = nullptr;
    // Index 0 is the sign-in page and stays. The rest are deleted later, because this runs inside
    // one of those pages' logout signals.
    for (int i = stack->count() - 1; i >= 1; --i) {
        QWidget* page = stack->widget(i);
        stack->removeWidget(page);
        page->deleteLater();
    }
}

QVariantMap AppController::check_update_once() {
    // A stored manifest address takes precedence over the one read at start-up.
    const QString address =
        db->get_setting(QStringLiteral("update_manifest_url"), update_manifest_url).trimmed();
    if (address.isEmpty())
        return {{QStringLiteral("ok"), false},
                {QStringLiteral("reason"), QStringLiteral("manifest_not_configured")}};
    return check_for_update(app_version, address);
}

void AppController::silent_check_update() {
    const QVariantMap result = check_update_once();
    // Nothing is shown when the check fails or finds no newer version.
    if (!result.value(QStringLiteral("ok")).toBool() || !result.value(QStringLiteral("has_update")).toBool())
        return;
    QString text = QStringLiteral("发现新版本：") + result.value(QStringLiteral("remote_version")).toString();
    text += QStringLiteral("\n\n") + result.value(QStringLiteral("notes")).toString();
    const QString url = result.value(QStringLiteral("download_url")).toString();
    if (!url.isEmpty())
        text += QStringLiteral("\n\n下载地址：\n") + url;
    dialogs::information(stack, QStringLiteral("发现新版本"), text);
}

void AppController::_print_runtime_diagnostics() {
    print_line(QString());
    print_line(QStringLiteral("========== QovaAI Runtime Diagnostics =========="));
    print_line(QStringLiteral("version=%1 build_time=%2").arg(app_version, BUILD_TIME()));
    const QString os_family = platform::is_windows() ? QStringLiteral("nt") : QStringLiteral("posix");
    print_line(QStringLiteral("platform=%1-%2-%3 os=%4")
                   .arg(QSysInfo::kernelType(), QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture(),
                        os_family));
    // This line and the bundle_dir line are printed with fixed values.
    print_line(QStringLiteral("frozen=false"));
    print_line(QStringLiteral("cwd=") + QDir::currentPath());
    print_line(QStringLiteral("runtime_dir=") + runtime::_resolve_runtime_dir());
    print_line(QStringLiteral("bundle_dir="));
    // __cplusplus of 201703 gives 201703/100%100 = 17, printed as C++17.
    print_line(QStringLiteral("runtime=C++%1 (GCC %2) qt=%3 qt_build=%4")
                   .arg(QString::number(__cplusplus / 100 % 100), QStringLiteral(__VERSION__),
                        QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR)));
    print_line(QStringLiteral("FORCE_WINDOWS_UI=") + QString::fromLocal8Bit(qgetenv("FORCE_WINDOWS_UI")));
    if (db)
        print_line(QStringLiteral("db_path=") + db->db_path);
    print_line(QString(47, QLatin1Char('=')));
    print_line(QString());
}
