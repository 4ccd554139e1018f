/*
 * Tests AppController from start-up through sign-in, routing to the designer, administrator or
 * supplier window, window sizing and centring, engine keys and prompt templates, and sign-out. One
 * LoopbackPeer serves the whole case. Its address is put in QOVA_API_BASE_URL before any
 * controller is built, so each controller's client talks to it. Before each test, init clears the
 * peer, answers every settings request with 404 and gives a fresh DialogRecorder. Screen area and
 * frame margins come from test overrides that tests set before building a controller and reset
 * afterwards. Several tests also write the shared default database and undo it at the end.
 */
#include "ai/ai_model.h"
#include "app/app_controller.h"
#include "app/runtime_dir.h"
#include "core/api_client.h"
#include "core/platform.h"
#include "dialog_recorder.h"
#include "loopback_peer.h"
#include "store/database.h"
#include "temp_runtime.h"
#include "test_main.h"
#include "ui/console/admin_window.h"
#include "ui/console/supplier_window.h"
#include "ui/designer/main_window.h"
#include "ui/login/login_window.h"
#include "ui/services/generation_thread.h"
#include "ui/services/generations.h"

#include <QApplication>
#include <QMenu>
#include <QSemaphore>
#include <QStackedWidget>
#include <QTest>

#include <SQLiteCpp/SQLiteCpp.h>

using Reply = LoopbackPeer::Reply;

namespace {

// A generation that runs until the test lets it end.
class GatedRun : public GenerationThread {
  public:
    // Keeps the same semaphore the test holds, so the test decides when the run may finish.
    GatedRun(std::shared_ptr<AIModel> engine, std::shared_ptr<QSemaphore> gate)
        : GenerationThread(std::move(engine)), gate_(std::move(gate)) {}

  protected:
    // Runs through run_guarded like a real generation. It blocks on the semaphore until the test
    // releases it, then returns an empty result.
    void run() override {
        run_guarded([this] {
            gate_->acquire();
            return GenerationResult();
        });
    }

  private:
    // Shared ownership keeps the semaphore alive for both the test and the thread, whichever
    // finishes last.
    std::shared_ptr<QSemaphore> gate_;
};

}  // namespace

// Needed so QMargins can be a QTest data column in the window-fitting rows.
Q_DECLARE_METATYPE(QMargins)

class AppControllerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempRuntime> runtime;
    // One peer for the whole case, so its address in the environment stays valid. Requests
    // recorded by earlier tests are cleared in init.
    std::unique_ptr<LoopbackPeer> peer;
    // Recreated per test so each test sees only its own message boxes and queued answers.
    std::unique_ptr<DialogRecorder> dialogs;
    // The application font as it was before any test. It is restored after each test because the
    // Windows profile switches the font.
    QFont original_font;

    // The argument storage is static so the pointers handed to the controller stay valid for as
    // long as any controller lives.
    std::unique_ptr<AppController> make_controller() {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        return std::make_unique<AppController>(argc, argv);
    }

    // Sign-in record of a designer with id 7 and username lin, reused by many tests to reach the
    // main window.
    static QVariantMap designer() {
        return {{"type", "user"}, {"data", QVariantMap{{"id", 7}, {"username", "lin"}, {"balance", 12}}}};
    }

    // Settings the back end answers; anything else is 404.
    void serve_settings(const QVariantMap& values) {
        // Answers GET /api/auth/settings/<key> from the given map. For example, a GET of
        // /api/auth/settings/generation_cost_2k with that key in the map returns key
        // generation_cost_2k and value 1. Unknown keys and any other call get 404.
        peer->fallback([values](const LoopbackPeer::Request& r) {
            const std::string prefix = "/api/auth/settings/";
            // rfind with a start position of 0 only matches at the start, which makes this a
            // starts-with test.
            if (r.method == "GET" && r.path.rfind(prefix, 0) == 0) {
                const QString key = QString::fromStdString(r.path.substr(prefix.size()));
                if (values.contains(key))
                    return Reply::json(QVariantMap{{"key", key}, {"value", values.value(key)}});
            }
            return Reply::json(QVariantMap{{"detail", "未找到"}}, 404);
        });
    }

    // Last path segment of each recorded request, in order. For example,
    // /api/auth/settings/api_key gives api_key. This lets tests compare the exact sequence of
    // setting keys asked.
    QStringList setting_calls() const {
        QStringList keys;
        for (const auto& r : peer->requests())
            keys << QString::fromStdString(r.path).section('/', -1);
        return keys;
    }

  private slots:
    // Runs once before all tests. The environment variable must be set before the first controller
    // is built, because the client's address comes from it.
    void initTestCase() {
        runtime = std::make_unique<TempRuntime>();
        peer = std::make_unique<LoopbackPeer>();
        qputenv("QOVA_API_BASE_URL", (peer->base_url() + "/api").toUtf8());
        original_font = QApplication::font();
        // The offscreen screen is 800 x 600; the windows are meant for a desktop one.
        AppController::set_available_area_for_testing(QRect(0, 0, 1920, 1080));
    }
    // Drops the screen override so later test cases use the real screen again.
    void cleanupTestCase() { AppController::set_available_area_for_testing(std::nullopt); }
    // Serving an empty map makes every settings request 404. Each test therefore starts with no
    // server values unless it serves its own.
    void init() {
        dialogs = std::make_unique<DialogRecorder>();
        peer->clear();
        serve_settings({});
        qApp->setStyleSheet(QString());
    }
    // Undoes the platform override, the Windows UI switch and the font change that size_profile
    // and others make, so the next test starts from the default profile.
    void cleanup() {
        dialogs.reset();
        platform::set_os_for_testing(std::nullopt);
        qunsetenv("FORCE_WINDOWS_UI");
        QApplication::setFont(original_font);
    }

    // A plain address to another machine is refused at every call; the start says so before anyone
    // types a password.
    void plain_remote_address_is_named_at_start() {
        // The remote plain-http address is in place only while the controller is built. It is
        // restored at once, and the controller keeps the address it read.
        qputenv("QOVA_API_BASE_URL", "http://203.0.113.7/api");
        auto c = make_controller();
        qputenv("QOVA_API_BASE_URL", (peer->base_url() + "/api").toUtf8());
        // The warning may appear after construction returns, so the check waits on the event loop
        // until a box is recorded.
        QTRY_VERIFY(!dialogs->calls.isEmpty());
        const DialogRecorder::Call box = dialogs->calls.first();
        QCOMPARE(box.kind, QStringLiteral("warning"));
        QCOMPARE(box.title, QStringLiteral("服务器地址不安全"));
        QVERIFY2(
            box.text.contains(QStringLiteral("203.0.113.7")) && box.text.contains(QStringLiteral("https")),
            qPrintable(box.text));
        // The sign-in itself goes nowhere.
        const ApiResult r = c->login_window->api->login_password(QStringLiteral("ann"), QStringLiteral("pw"));
        QVERIFY(!r.ok);
        QVERIFY2(r.message().contains(QStringLiteral("不安全的服务器地址")), qPrintable(r.message()));
    }

    // A designer's sign-in reads each value of the back end once: templates, settings and the ledger
    // are asked in several steps, with nothing between that could change them.
    void designer_sign_in_reads_each_value_once() {
        auto c = make_controller();
        // Clears what construction sent, so only the sign-in's own requests are counted.
        peer->clear();
        serve_settings({{"text_to_style_prompt", "款式"}, {"generation_cost_2k", "1"}});
        c->login_window->login_success(designer());
        QCOMPARE(c->stack->currentWidget()->objectName(), QStringLiteral("main_window"));
        QStringList asked;
        QStringList twice;
        for (const auto& r : peer->requests()) {
            // A call is identified by method and target together. The same pair seen twice marks a
            // duplicate read.
            const QString call = QString::fromStdString(r.method + " " + r.target);
            // Each duplicated call is listed once in the failure message, however many times it
            // repeats.
            if (asked.contains(call) && !twice.contains(call))
                twice << call;
            asked << call;
        }
        QVERIFY2(!asked.isEmpty(), "no call reached the back end");
        QVERIFY2(twice.isEmpty(), qPrintable(twice.join(QLatin1Char('\n'))));
    }

    // Closing the window or signing out while a run goes on asks first; staying keeps the window.
    void leaving_during_a_run_asks_first() {
        // A gated generation keeps the run active while the test tries to close the window and
        // sign out.
        auto c = make_controller();
        c->stack->show();
        c->login_window->login_success(designer());
        QVERIFY(c->main_window);
        auto gate = std::make_shared<QSemaphore>(0);
        GenerationOrder order;  // free: no hold, so the scripted back end needs no billing
        // Each time the engine is needed, a new GatedRun is made on the session's engine. It
        // cannot finish until the gate is released.
        order.engine_call = [&]() -> GenerationThread* {
            return new GatedRun(c->main_window->session().ai_model, gate);
        };
        // start returns true once the run has begun. Without a running generation no question
        // would be asked.
        QVERIFY(c->main_window->billing().generations.start(c->main_window, std::move(order)));
        // Clears earlier boxes so the count below covers only the two leaving questions.
        dialogs->calls.clear();

        // Answering No refuses the close, so close() returns false and the stack stays visible.
        dialogs->question_answers.enqueue(QMessageBox::No);
        QVERIFY(!c->stack->close());
        QVERIFY(c->stack->isVisible());
        QAction* sign_out = nullptr;
        // The sign-out action is found by its text in the menu named user_menu.
        for (QAction* a : c->main_window->findChild<QMenu*>(QStringLiteral("user_menu"))->actions())
            if (a->text() == QStringLiteral("退出登录"))
                sign_out = a;
        QVERIFY(sign_out);
        dialogs->question_answers.enqueue(QMessageBox::No);
        sign_out->trigger();
        // After No, the designer window is still the current page.
        QCOMPARE(c->stack->currentWidget(), static_cast<QWidget*>(c->main_window.data()));
        QCOMPARE(dialogs->calls.size(), 2);
        for (const DialogRecorder::Call& call : dialogs->calls)
            QCOMPARE(call.title, QStringLiteral("正在生成"));

        // Yes lets sign-out go ahead to the sign-in page even though the run is still blocked.
        dialogs->question_answers.enqueue(QMessageBox::Yes);
        sign_out->trigger();
        QCOMPARE(c->stack->currentWidget(), static_cast<QWidget*>(c->login_window));
        // Releases the gate so the generation thread can finish. Without it the thread would stay
        // blocked in acquire.
        gate->release();
    }

    // os 0 is Windows, 1 macOS and 2 Linux. Each row gives the APPDATA value and the runtime and
    // data folders expected for home /home/u.
    void runtime_folder_per_platform_data() {
        QTest::addColumn<int>("os");
        QTest::addColumn<QString>("appdata");
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QString>("data");
        QTest::newRow("windows with APPDATA") << 0 << "/r/AppData"
                                              << "/r/AppData/QovaAI"
                                              << "/r/AppData/QovaAI";
        // An empty APPDATA falls back to a folder under home instead of a path at the root.
        QTest::newRow("windows, APPDATA empty") << 0 << ""
                                                << "/home/u/QovaAI"
                                                << "/home/u/QovaAI";
        // On macOS the runtime folder and the data folder are different places.
        QTest::newRow("macOS") << 1 << ""
                               << "/home/u/Library/Application Support/QovaAI"
                               << "/home/u/.qova_ai";
        // APPDATA is ignored off Windows even when set.
        QTest::newRow("linux") << 2 << "/ignored"
                               << "/home/u/.qova_ai"
                               << "/home/u/.qova_ai";
    }
    void runtime_folder_per_platform() {
        QFETCH(int, os);
        QFETCH(QString, appdata);
        QFETCH(QString, runtime);
        QFETCH(QString, data);
        // The helpers take the platform as flags, so every platform is tested on any machine.
        QCOMPARE(runtime::resolve_runtime_dir_for(os == 0, os == 1, appdata, "/home/u"), runtime);
        QCOMPARE(Database::resolve_data_dir_for(os == 0, appdata, "/home/u"), data);
    }

    // Each row places a 1660 by 980 window. On 1921 by 1080, x = (1921 − 1660) / 2 = 130 after
    // rounding down and y = (1080 − 980) / 2 = 50. The offset screen adds its origin to (450,
    // 210). A screen narrower and shorter than the window puts it at the area's origin.
    void window_centring_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("wide screen") << QRect(0, 0, 1921, 1080) << QPoint(130, 50);
        QTest::newRow("offset screen") << QRect(1920, 40, 2560, 1400) << QPoint(1920 + 450, 40 + 210);
        QTest::newRow("narrower than the window") << QRect(100, 0, 1440, 900) << QPoint(100, 0);
    }
    void window_centring() {
        QFETCH(QRect, area);
        QFETCH(QPoint, expected);
        QCOMPARE(AppController::centred_position(area, QSize(1660, 980)), expected);
    }

    // A relay key is written to the shared default database before construction and cleared again
    // at the end, so other tests do not see it.
    void starts_on_the_sign_in_page_with_a_local_engine() {
        Database(Database::default_db_path()).set_setting("yunwu_api_key", "local-relay");
        auto c = make_controller();
        QCOMPARE(c->stack->count(), 1);
        QCOMPARE(c->stack->currentWidget(), static_cast<QWidget*>(c->login_window));
        QVERIFY(c->stack->isVisible());
        QCOMPARE(c->app_version, QStringLiteral("1.0.1"));
        QVERIFY(c->ai_model);
        QCOMPARE(c->ai_model->yunwu_api_key, QStringLiteral("local-relay"));
        QCOMPARE(c->ai_model->model_provider, QStringLiteral("yunwu"));
        // No client at start: the back end is not asked.
        QCOMPARE(peer->count(), size_t(0));
        // On a non-Windows profile without the switch, no style sheet is applied.
        QVERIFY(qApp->styleSheet().isEmpty());
        Database(Database::default_db_path()).set_setting("yunwu_api_key", "");
    }

    // FORCE_WINDOWS_UI with spaces and mixed case still turns on the Windows style, while an
    // unknown value does not. Only a real Windows platform also sets the 1540 by 920 minimum and
    // the 1660 by 980 size.
    void size_profile_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("force");
        QTest::addColumn<bool>("styled");
        QTest::addColumn<bool>("sized");
        QTest::newRow("linux") << false << "" << false << false;
        QTest::newRow("linux forced") << false << "  YES " << true << false;
        QTest::newRow("linux, unknown force value") << false << "maybe" << false << false;
        QTest::newRow("windows") << true << "" << true << true;
    }
    void size_profile() {
        QFETCH(bool, windows);
        QFETCH(QString, force);
        QFETCH(bool, styled);
        QFETCH(bool, sized);
        if (windows)
            platform::set_os_for_testing(platform::Os::Windows);
        qputenv("FORCE_WINDOWS_UI", force.toUtf8());
        auto c = make_controller();
        QCOMPARE(!qApp->styleSheet().isEmpty(), styled);
        QCOMPARE(QApplication::font().family() == QStringLiteral("Microsoft YaHei"), styled);
        QCOMPARE(c->stack->minimumSize() == QSize(1540, 920), sized);
        QCOMPARE(c->stack->size() == QSize(1660, 980), sized);
    }

    // Each row is a sign-in record and the page it should lead to. It also gives the warning text
    // (empty for none), the new minimum size (invalid for unchanged) and whether the engine is
    // rebuilt.
    void routing_data() {
        QTest::addColumn<QVariant>("record");
        QTest::addColumn<QString>("page");  // object name of the current page
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<bool>("engine_rebuilt");
        const QVariantMap admin_name{{"username", "ADMIN"}};
        // A record that is not a map stays on the sign-in page with a format warning.
        QTest::newRow("not a record") << QVariant(QVariantList{1}) << "login_window"
                                      << "登录返回数据格式错误，请重试" << QSize() << false;
        // No type and no account map gives the incomplete-record warning.
        QTest::newRow("no type, no account") << QVariant(QVariantMap{{"data", "x"}}) << "login_window"
                                             << "登录返回数据不完整（缺少账号类型）" << QSize() << false;
        // Without a type, the username ADMIN in capitals still routes to the administrator window.
        QTest::newRow("no type, admin in capitals")
            << QVariant(QVariantMap{{"data", admin_name}}) << "admin_window"
            << "" << QSize(1200, 800) << false;
        // Without a type, any other name counts as a designer, and only the designer path rebuilds
        // the engine.
        QTest::newRow("no type, other name")
            << QVariant(QVariantMap{{"data", QVariantMap{{"id", 3}, {"username", "amy"}}}}) << "main_window"
            << "" << QSize(1200, 800) << true;
        // An unknown type stays on the sign-in page without a warning.
        QTest::newRow("unknown type")
            << QVariant(QVariantMap{{"type", "designer"}, {"data", admin_name}}) << "login_window"
            << "" << QSize() << false;
        // is_admin sends a user record to the administrator window.
        QTest::newRow("user with is_admin")
            << QVariant(QVariantMap{{"type", "user"}, {"is_admin", true}, {"data", admin_name}})
            << "admin_window"
            << "" << QSize(1200, 800) << false;
        QTest::newRow("type admin") << QVariant(QVariantMap{{"type", "admin"}, {"data", QVariantMap{}}})
                                    << "admin_window"
                                    << "" << QSize(1200, 800) << false;
        // is_admin does not override the supplier type, which gets its own smaller minimum.
        QTest::newRow("supplier with is_admin")
            << QVariant(
                   QVariantMap{{"type", "supplier"}, {"is_admin", true}, {"data", QVariantMap{{"id", 2}}}})
            << "supplier_window"
            << "" << QSize(1000, 700) << false;
        QTest::newRow("designer") << QVariant(designer()) << "main_window"
                                  << "" << QSize(1200, 800) << true;
    }
    // The page count is 1 while on sign-in and 2 once a second window is added. The old engine
    // pointer is compared to see whether the designer path built a new one.
    void routing() {
        QFETCH(QVariant, record);
        QFETCH(QString, page);
        QFETCH(QString, warning);
        QFETCH(QSize, minimum);
        QFETCH(bool, engine_rebuilt);
        auto c = make_controller();
        const QSize before = c->stack->minimumSize();
        const AIModel* engine = c->ai_model.get();

        c->login_window->login_success(record);

        QCOMPARE(c->stack->currentWidget()->objectName(), page);
        QCOMPARE(c->stack->count(), page == QLatin1String("login_window") ? 1 : 2);
        QCOMPARE(c->stack->minimumSize(), minimum.isValid() ? minimum : before);
        QCOMPARE(c->ai_model.get() != engine, engine_rebuilt);
        // The contact box that follows a designer's sign-in is timed from the window's construction and
        // opens inside it on a slow machine; it has tests of its own, and routing shows no other box.
        QList<DialogRecorder::Call> boxes;
        for (const DialogRecorder::Call& call : dialogs->calls)
            if (call.title != QStringLiteral("反馈建议"))
                boxes << call;
        QStringList seen;
        for (const DialogRecorder::Call& call : boxes)
            seen << call.kind + QLatin1Char(' ') + call.title + QLatin1Char(' ') + call.text;
        if (warning.isEmpty()) {
            QVERIFY2(boxes.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
        } else {
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes.last().kind, QStringLiteral("warning"));
            QCOMPARE(boxes.last().title, QStringLiteral("登录失败"));
            QCOMPARE(boxes.last().text, warning);
            // The warning has no parent window.
            QVERIFY(boxes.last().parent == nullptr);
        }
    }

    // Each row gives a screen area and a frame, plus a sign-in record or none. With the frame, the
    // window is shrunk so the frame fits too. For example, framed on a 1366 by 768 laptop, the
    // width is 1366 − 2 = 1364 and the height 768 − 26 = 742, and the minimum height is cut to 742
    // as well.
    void windows_open_fitted_to_the_screen_with_their_title_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QMargins>("frame");   // what a window manager adds around the window
        QTest::addColumn<QVariant>("record");  // invalid: the sign-in window
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("title");
        const QRect desktop(0, 0, 1920, 1080);
        const QRect laptop(0, 0, 1366, 768);
        // A title bar of 25 and borders of 1, on a screen whose panel takes the top 30.
        const QRect below_panel(0, 30, 1920, 1050);
        const QMargins none;
        const QMargins framed(1, 25, 1, 1);
        const QVariant supplier(
            QVariantMap{{"type", "supplier"}, {"data", QVariantMap{{"username", "mei"}}}});
        const QVariant admin(QVariantMap{{"type", "admin"}, {"data", QVariantMap{}}});
        // The size is capped to the area: 1600 wide and the whole 1080 high.
        QTest::newRow("sign-in, taller than the screen")
            << desktop << none << QVariant() << QSize(1200, 1000) << QSize(1600, 1080) << "岚梭";
        QTest::newRow("sign-in on a small screen")
            << laptop << none << QVariant() << QSize(1200, 768) << QSize(1366, 768) << "岚梭";
        QTest::newRow("sign-in, framed")
            << desktop << framed << QVariant() << QSize(1200, 1000) << QSize(1600, 1054) << "岚梭";
        QTest::newRow("sign-in, framed on a small screen")
            << laptop << framed << QVariant() << QSize(1200, 742) << QSize(1364, 742) << "岚梭";
        QTest::newRow("designer") << desktop << none << QVariant(designer()) << QSize(1200, 800)
                                  << QSize(1600, 1080) << "Qova AI - lin";
        QTest::newRow("designer on a small screen")
            << laptop << none << QVariant(designer()) << QSize(1200, 768) << QSize(1366, 768)
            << "Qova AI - lin";
        QTest::newRow("supplier") << desktop << none << supplier << QSize(1000, 700) << QSize(1600, 1080)
                                  << "岚梭 - 供应商 mei";
        // Below the 30-pixel panel the area is 1050 high, and the 26 pixels of frame leave 1050 −
        // 26 = 1024.
        QTest::newRow("supplier, framed below a panel")
            << below_panel << framed << supplier << QSize(1000, 700) << QSize(1600, 1024)
            << "岚梭 - 供应商 mei";
        QTest::newRow("administrator")
            << desktop << none << admin << QSize(1200, 800) << QSize(1600, 1080) << "岚梭 - 管理员后台";
        QTest::newRow("administrator, framed")
            << desktop << framed << admin << QSize(1200, 800) << QSize(1600, 1054) << "岚梭 - 管理员后台";
    }
    // The overrides are in force only while the controller is built and the record routed. They
    // are reset right after, so the sizes checked come from that fitting.
    void windows_open_fitted_to_the_screen_with_their_title() {
        QFETCH(QRect, area);
        QFETCH(QMargins, frame);
        QFETCH(QVariant, record);
        QFETCH(QSize, minimum);
        QFETCH(QSize, size);
        QFETCH(QString, title);
        AppController::set_available_area_for_testing(area);
        AppController::set_frame_margins_for_testing(frame);
        auto c = make_controller();
        if (record.isValid())
            c->login_window->login_success(record);
        AppController::set_available_area_for_testing(QRect(0, 0, 1920, 1080));
        AppController::set_frame_margins_for_testing(std::nullopt);
        QCOMPARE(c->stack->minimumSize(), minimum);
        QCOMPARE(c->stack->size(), size);
        QCOMPARE(c->stack->currentWidget()->size(), size);
        QCOMPARE(c->stack->windowTitle(), title);
        // The window's position is its frame's.
        const QRect outer(c->stack->pos(),
                          size + QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
        QVERIFY2(area.contains(outer), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                      .arg(outer.x())
                                                      .arg(outer.y())
                                                      .arg(outer.width())
                                                      .arg(outer.height())));
    }

    // The frame is known only once a window manager has framed the shown window: then the window is
    // fitted again, frame included.
    void a_frame_that_comes_later_refits_the_window() {
        // No frame at construction, so the window takes the full 1080 height.
        AppController::set_frame_margins_for_testing(QMargins());
        auto c = make_controller();
        QCOMPARE(c->stack->size(), QSize(1600, 1080));
        c->stack->move(0, 0);
        AppController::set_frame_margins_for_testing(QMargins(1, 25, 1, 1));
        // After the frame of 25 plus 1 appears, the refit gives 1080 − 26 = 1054, so the framed
        // window of 1602 by 1080 still fits the screen.
        c->refit_to_frame();
        AppController::set_frame_margins_for_testing(std::nullopt);
        QCOMPARE(c->stack->size(), QSize(1600, 1054));
        QVERIFY(QRect(0, 0, 1920, 1080).contains(QRect(c->stack->pos(), QSize(1602, 1080))));
    }

    // The designer window gets the sign-in page's client and the controller's engine rather than
    // copies. With no manifest address, its update check reports manifest_not_configured.
    void designer_window_gets_the_account_and_the_shared_client() {
        auto c = make_controller();
        c->login_window->login_success(designer());
        QVERIFY(c->main_window);
        QCOMPARE(c->main_window->session().api, c->login_window->api);
        QCOMPARE(c->main_window->session().ai_model, c->ai_model);
        QCOMPARE(c->main_window->session().user_id, qint64(7));
        QCOMPARE(c->main_window->session().user.value("username").toString(), QStringLiteral("lin"));
        QVERIFY(c->main_window->update_check());
        QCOMPARE(c->main_window->update_check()().value("reason").toString(),
                 QStringLiteral("manifest_not_configured"));
    }

    // The six keys are asked in this order. The older name api_key is asked second only when the
    // server has no non-empty yunwu_api_key. A local yunwu_api_key, even an empty one, is used as
    // it is and stops the fallback to the local api_key.
    void engine_keys_come_from_the_back_end_first_data() {
        QTest::addColumn<QVariantMap>("server");
        QTest::addColumn<QVariantMap>("local");
        QTest::addColumn<QString>("relay");
        QTest::addColumn<QString>("bailian");
        QTest::addColumn<QStringList>("calls");
        const QStringList six{"yunwu_api_key",        "bailian_api_key",      "fabric_replace_prompt",
                              "print_replace_prompt", "text_to_style_prompt", "extract_pattern_prompt"};
        QStringList seven = six;
        seven.insert(1, "api_key");
        QTest::newRow("server relay key") << QVariantMap{{"yunwu_api_key", "srv"}, {"bailian_api_key", "b1"}}
                                          << QVariantMap{{"yunwu_api_key", "loc"}} << "srv"
                                          << "b1" << six;
        QTest::newRow("server older key name")
            << QVariantMap{{"yunwu_api_key", ""}, {"api_key", "old"}} << QVariantMap{} << "old"
            << "" << seven;
        QTest::newRow("local key present even when empty")
            << QVariantMap{}
            << QVariantMap{{"yunwu_api_key", ""}, {"api_key", "legacy"}, {"bailian_api_key", "lb"}} << ""
            << "lb" << seven;
        QTest::newRow("local older key name")
            << QVariantMap{} << QVariantMap{{"api_key", "legacy"}} << "legacy"
            << "" << seven;
    }
    void engine_keys_come_from_the_back_end_first() {
        QFETCH(QVariantMap, server);
        QFETCH(QVariantMap, local);
        QFETCH(QString, relay);
        QFETCH(QString, bailian);
        QFETCH(QStringList, calls);
        // Removes the three key settings from the shared database so earlier tests cannot leak
        // values in. The inner scope ends that connection before the row's local values are
        // written.
        const QString path = Database::default_db_path();
        {
            auto conn = Database(path).get_connection();
            conn->exec("DELETE FROM settings WHERE key IN ('yunwu_api_key', 'api_key', 'bailian_api_key')");
        }
        Database db(path);
        for (auto it = local.begin(); it != local.end(); ++it)
            db.set_setting(it.key(), it.value());
        serve_settings(server);
        auto c = make_controller();
        // Clears construction's requests so setting_calls sees only what init_ai_model asks.
        peer->clear();

        c->init_ai_model(c->login_window->api);

        QCOMPARE(setting_calls(), calls);
        QCOMPARE(c->ai_model->yunwu_api_key, relay);
        // api_key always ends up equal to the relay key, whichever name supplied it.
        QCOMPARE(c->ai_model->api_key, relay);
        QCOMPARE(c->ai_model->bailian_api_key, bailian);
    }

    // A non-empty server value wins. An empty server value gives the built-in default rather than
    // being used. A key the server lacks falls back to the local database. The keys come out
    // sorted, since QVariantMap orders them.
    void prompt_templates_prefer_non_empty_server_values() {
        serve_settings({{"fabric_replace_prompt", "srv-fabric"}, {"print_replace_prompt", ""}});
        Database(Database::default_db_path()).set_setting("text_to_style_prompt", "loc-text");
        auto c = make_controller();
        const QVariantMap t = c->_get_prompt_templates(c->login_window->api);
        QCOMPARE(t.keys(), (QStringList{"extract_pattern_prompt", "fabric_replace_prompt",
                                        "print_replace_prompt", "text_to_style_prompt"}));
        QCOMPARE(t.value("fabric_replace_prompt").toString(), QStringLiteral("srv-fabric"));
        QVERIFY(
            t.value("print_replace_prompt").toString().startsWith(QStringLiteral("请帮我把款式图中的印花")));
        QCOMPARE(t.value("text_to_style_prompt").toString(), QStringLiteral("loc-text"));
        // Without a client nothing is asked.
        peer->clear();
        // Without a client, the templates come only from local values and defaults.
        c->_get_prompt_templates();
        QCOMPARE(peer->count(), size_t(0));
    }

    // The client points at a closed port. The sign-in still opens the designer window, keeps the
    // locally stored relay key and shows no box.
    void unreachable_back_end_leaves_the_local_keys() {
        Database(Database::default_db_path()).set_setting("yunwu_api_key", "loc");
        auto c = make_controller();
        c->login_window->api->base_url =
            QStringLiteral("http://127.0.0.1:%1/api").arg(LoopbackPeer::closed_port());
        c->login_window->login_success(designer());
        QCOMPARE(c->stack->currentWidget()->objectName(), QStringLiteral("main_window"));
        QCOMPARE(c->ai_model->yunwu_api_key, QStringLiteral("loc"));
        QCOMPARE(dialogs->calls.size(), 0);
    }

    // The peer answers 404 to the sign-out call, as a back end without it does: sign-out goes on.
    void sign_out_ends_the_session_destroys_the_windows_and_keeps_the_client() {
        auto c = make_controller();
        APIClient* client = c->login_window->api;
        client->set_token("kept");
        c->login_window->login_success(designer());
        QPointer<MainWindow> designer_window = c->main_window;
        QVERIFY(designer_window);
        const auto engine = c->ai_model;

        c->stack->resize(1400, 900);
        peer->clear();
        emit designer_window->logout();
        QCOMPARE(peer->count(), size_t(1));
        QCOMPARE(peer->last().method, std::string("POST"));
        QCOMPARE(peer->last().path, std::string("/api/auth/logout"));
        QCOMPARE(peer->last().header("Authorization"), std::string("Bearer kept"));
        QCOMPARE(c->stack->currentWidget(), static_cast<QWidget*>(c->login_window));
        // Wide enough already; only as tall as the sign-in page needs.
        QCOMPARE(c->stack->size(), QSize(1400, 1000));
        QCOMPARE(c->stack->count(), 1);
        QCOMPARE(c->stack->minimumSize(), QSize(500, 600));
        QVERIFY(!c->main_window);
        // The old window is deleted by a deferred delete. The QPointer only becomes null once the
        // posted delete events are processed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!designer_window);
        // Sign-out clears the token but keeps the same client and engine for the next sign-in.
        QCOMPARE(c->login_window->api, client);
        QVERIFY(client->token.isEmpty());
        QCOMPARE(c->ai_model, engine);

        // A sign-in after sign-out adds a fresh supplier window at index 1 that uses the same
        // client.
        c->login_window->login_success(QVariantMap{{"type", "supplier"}, {"data", QVariantMap{{"id", 4}}}});
        QCOMPARE(c->stack->count(), 2);
        QCOMPARE(c->stack->widget(0), static_cast<QWidget*>(c->login_window));
        QCOMPARE(c->stack->widget(1), static_cast<QWidget*>(c->supplier_window.data()));
        QCOMPARE(c->supplier_window->supplier.value("id").toInt(), 4);
        QCOMPARE(c->supplier_window->api, client);
    }

    // Each window type is tested with a back end that answers the logout call and with one that
    // returns 404.
    void every_window_signs_out_on_the_server_data() {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<bool>("answered");  // false: the back end has no such operation (404)
        for (const bool answered : {true, false}) {
            const char* how = answered ? "ended" : "404";
            QTest::addRow("designer, %s", how) << designer() << answered;
            QTest::addRow("administrator, %s", how) << QVariantMap{{"type", "admin"}} << answered;
            QTest::addRow("supplier, %s", how)
                << QVariantMap{{"type", "supplier"}, {"data", QVariantMap{{"id", 4}}}} << answered;
        }
    }
    void every_window_signs_out_on_the_server() {
        QFETCH(QVariantMap, record);
        QFETCH(bool, answered);
        // Only the answered rows register a reply. The others fall through to the 404 fallback
        // that init installed.
        if (answered)
            peer->reply("POST", "/api/auth/logout", Reply::json(QVariantMap{{"message", "已退出登录"}}));
        auto c = make_controller();
        c->login_window->api->set_token("session");
        c->login_window->login_success(record);
        QVERIFY(c->stack->currentWidget() != c->login_window);
        peer->clear();
        // Boxes shown during sign-in are skipped, so only those from the sign-out are checked
        // below.
        const int shown = dialogs->calls.size();
        // Exactly one of the three windows exists after sign-in, and its logout signal starts the
        // sign-out.
        if (c->main_window)
            emit c->main_window->logout();
        else if (c->admin_window)
            emit c->admin_window->logout();
        else
            emit c->supplier_window->logout();
        QCOMPARE(c->stack->currentWidget(), static_cast<QWidget*>(c->login_window));
        QCOMPARE(peer->count(), size_t(1));
        QCOMPARE(peer->last().path, std::string("/api/auth/logout"));
        QCOMPARE(peer->last().header("Authorization"), std::string("Bearer session"));
        QVERIFY(c->login_window->api->token.isEmpty());
        // Nothing about it is shown, whatever the answer.
        for (int i = shown; i < dialogs->calls.size(); ++i)
            QVERIFY2(!dialogs->calls[i].text.contains(QStringLiteral("退出")),
                     qPrintable(dialogs->calls[i].text));
    }

    // A repeated administrator sign-in keeps the same window and adds no page. A repeated designer
    // sign-in keeps the main window but updates its user record.
    void existing_windows_are_reused_until_sign_out() {
        auto c = make_controller();
        c->login_window->login_success(QVariantMap{{"type", "admin"}});
        AdminWindow* admin = c->admin_window;
        c->login_window->login_success(QVariantMap{{"type", "admin"}});
        QCOMPARE(c->admin_window.data(), admin);
        QCOMPARE(c->stack->count(), 2);

        c->login_window->login_success(designer());
        MainWindow* first = c->main_window;
        QVariantMap again = designer();
        again["data"] = QVariantMap{{"username", "lin2"}};
        c->login_window->login_success(again);
        QCOMPARE(c->main_window.data(), first);
        QCOMPARE(first->session().ai_model, c->ai_model);
        QCOMPARE(first->session().user.value("username").toString(), QStringLiteral("lin2"));
        QCOMPARE(first->session().user_id, qint64(7));  // the record had no id: the old one stays
    }

    // Without a manifest address, the check reports manifest_not_configured. The silent check then
    // shows no box at all.
    void update_check_needs_an_address() {
        auto c = make_controller();
        const QVariantMap r = c->check_update_once();
        QCOMPARE(r.value("ok").toBool(), false);
        QCOMPARE(r.value("reason").toString(), QStringLiteral("manifest_not_configured"));
        c->silent_check_update();
        QCOMPARE(dialogs->calls.size(), 0);
    }
};

QOVA_TEST_MAIN(AppControllerTest)
#include "test_app_controller.moc"
