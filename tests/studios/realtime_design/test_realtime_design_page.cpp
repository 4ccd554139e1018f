// The realtime design page inside the application's stacked window: regions, the render tick and its
// worker, saves.
#include "app/app_controller.h"
#include "dialog_recorder.h"
#include "imaging/convert.h"
#include "loopback_peer.h"
#include "named_child.h"
#include "temp_runtime.h"
#include "test_main.h"
#include "ui/designer/main_window.h"
#include "ui/login/login_window.h"
#include "ui/studios/realtime_design/realtime_design_page.h"
#include "ui/widgets/screen_capture_overlay.h"
#include "waits.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

// This is the available geometry the fixture's hook reports while a screen is present. The fake
// grabber also uses its size for a grab with a null rect, which means the whole screen.
const QRect kDesk(0, 0, 1920, 1040);
// The automatic region of kDesk.
const QRect kAutoRegion(405, 104, 1109, 832);

// Answers the overlay by driving it like a person: a drag between two points, or Esc.
class OverlayRecorder : public DialogRecorder {
  public:
    // When set, run_modal presses at the first point and releases at the second. When empty, it
    // sends Esc instead.
    std::optional<std::pair<QPoint, QPoint>> drag;
    // Counts overlay runs only; other dialogs go to the base recorder uncounted.
    int runs = 0;
    // The window holding the page; whether it was on screen while the overlay was up.
    QPointer<QWidget> top;
    // Holds one entry per overlay run. The tests expect false, because the page hides its window
    // before the overlay comes up.
    QList<bool> top_visible_while_up;

    // The class of each warning's parent, read while the parent still lives.
    QStringList warning_parents;

    // A null parent is recorded as an empty string. The entry is recorded before the call is
    // handed to the base recorder.
    void warning(QWidget* parent, const QString& title, const QString& text) override {
        warning_parents << (parent ? QString::fromLatin1(parent->metaObject()->className()) : QString());
        DialogRecorder::warning(parent, title, text);
    }

    // Stands in for the modal loop. The overlay only gets a press and a release with no move
    // between them, and its result() is read straight afterwards, so the overlay must settle its
    // result inside those event handlers.
    int run_modal(QDialog* dialog) override {
        auto* overlay = qobject_cast<ScreenCaptureOverlay*>(dialog);
        if (!overlay)
            return DialogRecorder::run_modal(dialog);
        ++runs;
        // Recorded before the drag, so it reflects the window's state while the overlay is up
        // rather than after it closes.
        top_visible_while_up << (top && top->isVisible());
        if (drag) {
            // End points are inclusive: a press at (100,50) and a release at (1299,849) are
            // expected to give QRect(100, 50, 1200, 800), since 1299 − 100 + 1 = 1200.
            QTest::mousePress(overlay, Qt::LeftButton, {}, drag->first);
            QTest::mouseRelease(overlay, Qt::LeftButton, {}, drag->second);
        } else {
            QTest::keyClick(overlay, Qt::Key_Escape);
        }
        return overlay->result();
    }
};

// An engine that fails in the ways a broken component could, holds a frame on request and notes where
// it runs. It runs on the page's worker, so everything it shares with the test is atomic or a semaphore.
class FaultyEngine : public realtime::LocalRealtimeEngine {
  public:
    // Held blocks render_preview on the release semaphore until the test frees it. The other
    // failing modes throw, or return an empty Mat.
    enum class Mode { Healthy, StdError, CvError, Unknown, Empty, Held };
    // The members are static so tests can steer the engine the page builds through make_engine
    // without holding a pointer to it.
    static inline std::atomic<Mode> mode{Mode::Healthy};
    static inline std::atomic<int> renders{0};
    static inline std::atomic<bool> rendering{false};
    static inline std::atomic<bool> destroyed_while_rendering{false};
    // Records the thread of the latest render, which frame_renders_off_the_gui_thread compares
    // against the GUI thread.
    static inline std::atomic<QThread*> thread{nullptr};
    // A held frame waits here.
    static inline QSemaphore release{0};

    // Called by every fixture. Acquiring all available permits drains any left over from an
    // earlier case, so a Held frame cannot pass straight through.
    static void reset() {
        mode = Mode::Healthy;
        renders = 0;
        rendering = false;
        destroyed_while_rendering = false;
        thread = nullptr;
        release.acquire(release.available());
    }

    // If a render is still running when the engine is destroyed, the flag is set.
    // closing_with_a_frame_in_flight expects it to stay false.
    ~FaultyEngine() override {
        if (rendering)
            destroyed_while_rendering = true;
    }

    // The counter and thread are updated before the switch, so throwing and empty modes still
    // count as a render.
    cv::Mat render_preview(const cv::Mat& color_map, double detail) override {
        ++renders;
        thread = QThread::currentThread();
        rendering = true;
        // Done's destructor clears rendering on every exit from the function, including exceptions
        // and after a Held wait.
        struct Done {
            ~Done() { rendering = false; }
        } done;
        switch (mode.load()) {
            case Mode::StdError:
                throw std::runtime_error("gpu lost");
            case Mode::CvError:
                // CV_Error throws a cv::Exception. Its message, "bad colour map", is expected to
                // reach the status text.
                CV_Error(cv::Error::StsBadArg, "bad colour map");
            case Mode::Unknown:
                // Throwing an int exercises the page's catch-all path, whose status ends in
                // "未知错误".
                throw 42;
            case Mode::Empty:
                // An empty result is expected to show as an error too, though its exact text is
                // not fixed here.
                return cv::Mat();
            case Mode::Held:
                // Blocks the page's worker thread until the test releases one permit.
                release.acquire();
                break;
            case Mode::Healthy:
                break;
        }
        // Healthy frames and released Held frames both reach the base engine.
        return LocalRealtimeEngine::render_preview(color_map, detail);
    }
};

// The application as a designer meets it: the controller's stacked window, signed in, showing the
// designer window that holds the page.
struct RealtimeFixture {
    // Logs one entry per grabber call: the requested rect (null means the whole screen), whether
    // the top window was visible then, and whether the call ran on the GUI thread.
    struct Grab {
        QRect rect;
        bool top_visible = false;
        bool gui_thread = false;
    };
    // Every grabber call while a screen is present is logged here, full-screen grabs included.
    QList<Grab> grab_log;
    // Only region grabs, that is non-null rects, land here, so the overlay's full-screen
    // background is left out.
    QList<QRect> grabs;
    // Setting this false makes both available_geometry and the grabber return nullopt, as if no
    // screen existed.
    bool screen_present = true;
    LoopbackPeer backend;
    DialogRecorder recorder;
    std::unique_ptr<AppController> app;
    OverlayRecorder* overlay_dialogs = nullptr;
    RealtimeDesignPage* page = nullptr;

    // The hooks and the grabber are installed before the AppController is built, so the page it
    // creates gets the fake hardware and FaultyEngine.
    explicit RealtimeFixture(const QString& hardware_profile = QStringLiteral("medium")) {
        // The store fixes its folder once a process, so every case shares one home; each starts with
        // an empty user folder.
        static TempRuntime runtime;
        // Removes the user folder left by an earlier case, so its saves and histories do not carry
        // over.
        QDir(runtime.path(QStringLiteral("user_data"))).removeRecursively();
        FaultyEngine::reset();
        realtime_design::Hooks hooks;
        // The profile is captured by value. Passing QString() models a hardware record without a
        // key.
        hooks.detect_hardware_profile = [hardware_profile] {
            realtime::HardwareProfile hw;
            hw.profile = hardware_profile;
            hw.reason = QStringLiteral("6 个逻辑处理器，使用中档");
            hw.system = QStringLiteral("Linux");
            hw.machine = QStringLiteral("x86_64");
            return hw;
        };
        // Every engine the page asks for is a FaultyEngine, steered through its static members.
        hooks.make_engine = [] { return std::make_unique<FaultyEngine>(); };
        // Captures this. The destructor resets the app before clearing these hooks, so they are
        // not called on a dead fixture.
        hooks.available_geometry = [this]() -> std::optional<QRect> {
            return screen_present ? std::optional<QRect>(kDesk) : std::nullopt;
        };
        realtime_design::set_hooks(hooks);
        // The fake picture is white with a dark vertical line every 40 pixels. Its size is the
        // requested rect's, or kDesk's for a null rect.
        screen_capture::set_grabber([this](const QRect& rect) -> std::optional<QPixmap> {
            if (!screen_present)
                return std::nullopt;
            // Logged before the null-rect check, so full-screen grabs appear in grab_log but not
            // in grabs.
            grab_log << Grab{rect, top() && top()->isVisible(), QThread::currentThread() == qApp->thread()};
            if (!rect.isNull())
                grabs << rect;
            QImage shot(rect.isNull() ? kDesk.size() : rect.size(), QImage::Format_RGB32);
            shot.fill(Qt::white);
            for (int x = 0; x < shot.width(); x += 40)
                for (int y = 0; y < shot.height(); ++y)
                    shot.setPixel(x, y, qRgb(30, 30, 30));
            return QPixmap::fromImage(shot);
        });

        // Answers every request the peer receives: only /api/auth/me returns the account, and
        // everything else gets a 404.
        backend.fallback([](const LoopbackPeer::Request& r) {
            if (r.path == "/api/auth/me")
                return LoopbackPeer::Reply::json(QVariantMap{{"type", "user"}, {"data", account()}});
            return LoopbackPeer::Reply::json(QVariantMap{{"detail", "not found"}}, 404);
        });
        // Set before the controller is built, pointing the API base at the loopback peer.
        qputenv("QOVA_API_BASE_URL", (backend.base_url() + QStringLiteral("/api")).toUtf8());
        // Static so argc and argv stay valid after this constructor returns.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<AppController>(argc, argv);
        // Signs in by calling login_success directly with the same account the backend serves,
        // skipping the form.
        app->login_window->login_success(QVariantMap{{"type", "user"}, {"data", account()}});
        if (!app->main_window)
            qFatal("signing in did not open the designer window");
        page = qobject_cast<RealtimeDesignPage*>(named<QWidget>(app->main_window, "realtime_design_page"));
        if (!page)
            qFatal("the realtime design page is not registered");
        // Tests never wait for real durations, nor meet the contact box of a first sign-in.
        page->select_settle_ms = 0;
        // The contact timer is stopped so no box appears mid-test. Clearing the recorder then
        // drops any dialogs raised while the application was being built.
        named<QTimer>(app->main_window, "contact_dialog_timer")->stop();
        recorder.clear();
    }
    // The provider goes back to the fixture's recorder before the app is destroyed, so dialogs
    // raised during teardown do not reach the overlay recorder. The grabber and hooks are cleared
    // only after the app is gone.
    ~RealtimeFixture() {
        dialogs::set_provider(&recorder);
        app.reset();
        screen_capture::set_grabber({});
        realtime_design::set_hooks({});
        qunsetenv("QOVA_API_BASE_URL");
    }

    // The backend and the sign-in both use this same account map.
    static QVariantMap account() { return {{"id", 7}, {"username", "lin"}, {"balance", 100.0}}; }

    DialogRecorder& dialogs() { return recorder; }
    QString status() const { return named<QLabel>(page, "realtime_status")->text(); }
    MainWindow& window() { return *app->main_window; }
    // The top-level window on screen: the application's stack, not the designer window inside it.
    QWidget* top() const { return app ? app->stack : nullptr; }

    // The fixture's recorder answers plain boxes; this one also drives the overlay.
    OverlayRecorder& use_overlay_recorder() {
        // Created once per fixture. The top window is captured when it is created.
        if (!overlay_dialogs) {
            owned_ = std::make_unique<OverlayRecorder>();
            overlay_dialogs = owned_.get();
            overlay_dialogs->top = top();
        }
        // Installed again on each call, since the destructor or another case may have switched the
        // provider.
        dialogs::set_provider(overlay_dialogs);
        return *overlay_dialogs;
    }

    // One tick as the timer gives it, and its frame shown. A running timer may tick too while the test
    // waits: the worker is free first, so this tick is never the one dropped.
    void tick_by_timer() {
        // Emits the timer's timeout signal through invokeMethod, so whatever is connected to the
        // timer runs. Waiting first means the worker is idle, so this tick is not the one dropped.
        wait_for_frame();
        QVERIFY(QMetaObject::invokeMethod(named<QTimer>(page, "rt_timer"), "timeout"));
        wait_for_frame();
    }
    // Calls the tick slot directly, without going through the timer.
    void tick() {
        wait_for_frame();
        page->_tick_realtime();
        wait_for_frame();
    }
    // qWaitFor keeps processing events while it polls, which lets the worker's result reach the
    // page. It fails after kWaitMs.
    void wait_for_frame() {
        QVERIFY(QTest::qWaitFor([this] { return !page->rendering(); }, qova_test::kWaitMs));
    }

  private:
    std::unique_ptr<OverlayRecorder> owned_;
};

// Matches on the item's data key, not its shown text. A key the combo lacks fails the test.
void select_combo_key(QComboBox* combo, const QString& key) {
    const int index = combo->findData(key);
    QVERIFY(index >= 0);
    combo->setCurrentIndex(index);
}

// Saved captures are named realtime_*.png. Sorting by name keeps the list stable.
QStringList realtime_files(const QString& dir) {
    return QDir(dir).entryList({QStringLiteral("realtime_*.png")}, QDir::Files, QDir::Name);
}

}  // namespace

class RealtimeDesignPageTest : public QObject {
    Q_OBJECT

  private slots:
    // The fake hardware reason, system and machine are expected in the first status text. "auto"
    // resolves to the hook's "medium".
    void build_shows_hardware_and_defaults() {
        RealtimeFixture f;
        QCOMPARE(f.status(), QStringLiteral("硬件检测：6 个逻辑处理器，使用中档（系统：Linux/x86_64）"));
        QCOMPARE(named<QComboBox>(f.page, "realtime_profile_combo")->currentData().toString(),
                 QStringLiteral("auto"));
        QCOMPARE(named<QComboBox>(f.page, "realtime_profile_combo")->currentText(), QStringLiteral("自动"));
        QCOMPARE(named<QComboBox>(f.page, "realtime_resolution_combo")->currentText(),
                 QStringLiteral("均衡（推荐）"));
        QCOMPARE(named<QLabel>(f.page, "realtime_preview")->text(), QStringLiteral("等待选择投屏区域"));
        QCOMPARE(named<QLabel>(f.page, "realtime_ai_preview")->text(), QStringLiteral("等待启动实时渲染"));
        QCOMPARE(named<QLabel>(f.page, "realtime_capture_info")->text(),
                 QStringLiteral("捕获分辨率：未选择区域"));
        QCOMPARE(named<QLabel>(f.page, "realtime_render_info")->text(), QStringLiteral("渲染分辨率：未启动"));
        QVERIFY(!named<QTimer>(f.page, "rt_timer")->isActive());
        QVERIFY(!f.page->realtime_selected_rect);
        QCOMPARE(f.page->_effective_profile_key(), QStringLiteral("medium"));
    }

    // "auto" takes the hardware key when the table has it, and otherwise "low". An explicit choice
    // wins when the table has it, and otherwise falls back to "low".
    void effective_profile_key_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("hardware");
        QTest::addColumn<bool>("full_table");
        QTest::addColumn<QString>("key");
        QTest::newRow("auto follows hardware") << "auto"
                                               << "high" << true << "high";
        QTest::newRow("auto, hardware key missing") << "auto"
                                                    << "" << true << "low";
        QTest::newRow("auto, hardware key unknown") << "auto"
                                                    << "ultra" << true << "low";
        QTest::newRow("chosen beats hardware") << "medium"
                                               << "high" << true << "medium";
        // With "medium" removed from the table, the explicit choice "medium" also falls back to
        // "low".
        QTest::newRow("chosen key not in table") << "medium"
                                                 << "high" << false << "low";
    }
    void effective_profile_key() {
        QFETCH(QString, choice);
        QFETCH(QString, hardware);
        QFETCH(bool, full_table);
        QFETCH(QString, key);
        realtime::ProfileTable table = realtime::PROFILES();
        if (!full_table)
            table.remove(QStringLiteral("medium"));
        QCOMPARE(realtime_design::effective_profile_key(choice, hardware, table), key);
    }

    // The page's own reading of the hardware record: a missing key renders and starts with `low`.
    void auto_with_missing_hardware_key_uses_low() {
        // QString() makes the hardware hook report an empty profile key.
        RealtimeFixture f{QString()};
        QCOMPARE(f.page->_effective_profile_key(), QStringLiteral("low"));
        f.page->on_auto_region();
        f.page->on_start_realtime();
        // The timer interval comes from the profile resolved at start, here "low".
        QCOMPARE(named<QTimer>(f.page, "rt_timer")->interval(),
                 realtime::PROFILES().value("low").frame_interval_ms);
        QVERIFY(f.status().startsWith(QStringLiteral("已启动实时渲染：低档 | ")));
    }

    // target_edge scales 600 by the strategy: balanced 1.0, accurate 1.35 gives 810, smooth 0.85
    // gives 510. resize_to_edge brings the longer side down to that edge and scales the other in
    // proportion, so 3000×2000 gives 600×400. A longer side already at or below the edge leaves
    // the frame as it is.
    void frame_resize_data() {
        QTest::addColumn<QString>("strategy");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("balanced") << "balanced" << QSize(3000, 2000) << QSize(600, 400);
        QTest::newRow("accurate") << "accurate" << QSize(3000, 2000) << QSize(810, 540);
        QTest::newRow("smooth") << "smooth" << QSize(3000, 2000) << QSize(510, 340);
        QTest::newRow("portrait") << "balanced" << QSize(2000, 3000) << QSize(400, 600);
        QTest::newRow("small frame unchanged") << "balanced" << QSize(500, 400) << QSize(500, 400);
        QTest::newRow("edge exactly") << "balanced" << QSize(600, 10) << QSize(600, 10);
        // 3000×1 scaled to 600 wide would be 0.2 rows. At least one row is kept.
        QTest::newRow("thin strip keeps a row") << "balanced" << QSize(3000, 1) << QSize(600, 1);
    }
    void frame_resize() {
        QFETCH(QString, strategy);
        QFETCH(QSize, frame);
        QFETCH(QSize, expected);
        const cv::Mat in(frame.height(), frame.width(), CV_8UC3, cv::Scalar(1, 2, 3));
        const cv::Mat out = realtime_design::resize_to_edge(in, realtime_design::target_edge(600, strategy));
        QCOMPARE(QSize(out.cols, out.rows), expected);
        // The same data pointer shows the input Mat came back without a copy.
        if (expected == frame)
            QVERIFY(out.data == in.data);  // used as it is, not resampled
    }

    // The worker's part of a tick with a component that passes the frame through: whatever format the
    // screen hands over, the frame keeps its colours and its shrink, and each view is fitted once.
    void frame_pixels_do_not_depend_on_the_grab_format_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("edge");
        QTest::newRow("32-bit, shrunk") << int(QImage::Format_RGB32) << 300;
        QTest::newRow("32-bit, as it is") << int(QImage::Format_RGB32) << 800;
        QTest::newRow("packed RGB, shrunk") << int(QImage::Format_RGB888) << 300;
        QTest::newRow("with alpha, shrunk") << int(QImage::Format_ARGB32_Premultiplied) << 300;
    }
    // The identity preprocessor and the copying engine mean the preview must equal the shrunk
    // input exactly, so any format or channel error shows up.
    void frame_pixels_do_not_depend_on_the_grab_format() {
        QFETCH(int, format);
        QFETCH(int, edge);
        struct PassThrough : realtime::RealtimePreprocessor {
            realtime::Conditions build_conditions(const cv::Mat& frame) override {
                realtime::Conditions c;
                c.color_map = frame;
                return c;
            }
        } preprocessor;
        struct Copy : realtime::LocalRealtimeEngine {
            cv::Mat render_preview(const cv::Mat& color_map, double) override { return color_map.clone(); }
        } engine;
        // Red, green and blue bands with a gradient: a swapped channel or a shifted sample shows.
        QImage source(600, 400, QImage::Format_RGB32);
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) {
                const int v = x * 255 / source.width();
                source.setPixel(x, y, y < 130 ? qRgb(v, 20, 40) : y < 260 ? qRgb(30, v, 10) : qRgb(5, 50, v));
            }
        // The two trailing sizes are the bounds the colour view and the render view are fitted to,
        // as the checks below compare.
        realtime_design::FrameJob job{source.convertToFormat(QImage::Format(format)), edge, 0.5,
                                      QSize(240, 240), QSize(900, 300)};
        const realtime_design::FrameResult result = realtime_design::render_frame(job, preprocessor, engine);
        QVERIFY(!result.failed);

        // The expected frame is built from an RGB888 copy, so the preview must come out as RGB888
        // whatever format the grab had.
        const QImage packed = source.convertToFormat(QImage::Format_RGB888);
        const cv::Mat expected = realtime_design::resize_to_edge(imaging::view(packed), edge);
        QCOMPARE(result.preview.format(), QImage::Format_RGB888);
        QCOMPARE(result.preview.size(), QSize(expected.cols, expected.rows));
        // Rows are compared one at a time, 3 bytes per pixel, so padding at the end of a QImage
        // scan line never enters the comparison.
        for (int y = 0; y < expected.rows; ++y)
            QVERIFY(std::memcmp(result.preview.constScanLine(y), expected.ptr(y),
                                size_t(expected.cols) * 3) == 0);
        // With edge 300 the preview is 300×200. The colour view fits 240×240 as 240×160, and the
        // render view fits 900×300 as 450×300.
        QCOMPARE(result.color_view.size(),
                 result.preview.size().scaled(QSize(240, 240), Qt::KeepAspectRatio));
        QCOMPARE(result.render_view.size(),
                 result.preview.size().scaled(QSize(900, 300), Qt::KeepAspectRatio));
        // The views show the same colours: the red band's right end stays red.
        const QRgb red_end = result.render_view.pixel(result.render_view.width() - 2, 5);
        // Sampling just inside the right edge of the top band checks that red stayed in the red
        // channel after the render view's scaling.
        QVERIFY(qRed(red_end) > 200 && qGreen(red_end) < 60 && qBlue(red_end) < 80);
    }

    // For 1920×1040 the region is 832 high, 80% of 1040. Its width is 832 × 4/3, truncated to
    // 1109, and it is centred: x = (1920 − 1109)/2 = 405, y = 104. The task-bar row shifts y by
    // the 40-pixel offset to 144.
    void auto_region_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("region");
        QTest::newRow("1920x1040") << QRect(0, 0, 1920, 1040) << QRect(405, 104, 1109, 832);
        QTest::newRow("1920x1200") << QRect(0, 0, 1920, 1200) << QRect(320, 120, 1280, 960);
        QTest::newRow("1366x728") << QRect(0, 0, 1366, 728) << QRect(295, 73, 776, 582);
        QTest::newRow("tall screen, width bound") << QRect(0, 0, 1000, 2000) << QRect(140, 730, 720, 540);
        QTest::newRow("offset by a task bar") << QRect(0, 40, 1920, 1040) << QRect(405, 144, 1109, 832);
    }
    void auto_region() {
        QFETCH(QRect, available);
        QFETCH(QRect, region);
        QCOMPARE(realtime_design::auto_region(available), region);
    }

    // The button stores the region on the page and hands it to the capture service, without
    // raising any dialog.
    void auto_region_accepts_and_passes_it_on() {
        RealtimeFixture f;
        named<QPushButton>(f.page, "realtime_auto_btn")->click();
        QCOMPARE(*f.page->realtime_selected_rect, kAutoRegion);
        QCOMPARE(f.page->rt_capture_service->region(), kAutoRegion);
        QCOMPARE(named<QLabel>(f.page, "realtime_capture_info")->text(),
                 QStringLiteral("捕获分辨率：1109×832"));
        QCOMPARE(f.status(), QStringLiteral("已自动贴合画布：1109×832，可直接启动实时渲染。"));
        QVERIFY(f.dialogs().calls.isEmpty());
    }

    // Without a screen the page warns, sets no region, and leaves the status as it was.
    void auto_region_without_screen_warns() {
        RealtimeFixture f;
        f.screen_present = false;
        const QString before = f.status();
        f.page->on_auto_region();
        QCOMPARE(f.dialogs().count(QStringLiteral("warning")), 1);
        QCOMPARE(f.dialogs().last().title, QStringLiteral("提示"));
        QCOMPARE(f.dialogs().last().text, QStringLiteral("未检测到屏幕，无法自动贴合画布"));
        QVERIFY(!f.page->realtime_selected_rect);
        QCOMPARE(f.status(), before);
    }

    // 1200×600 falls below the 1000×700 minimum because its height is under 700. The page's
    // selected region is cleared, so start then refuses.
    void too_small_region_is_refused() {
        RealtimeFixture f;
        f.page->on_auto_region();
        QVERIFY(!f.page->_apply_capture_rect(QRect(0, 0, 1200, 600)));
        QVERIFY(!f.page->realtime_selected_rect);
        // The component keeps what it was given last.
        QCOMPARE(f.page->rt_capture_service->region(), kAutoRegion);
        QCOMPARE(
            f.status(),
            QStringLiteral("区域过小：当前 1200×600，请至少选择 1000×700（建议接近 Procreate 画布比例）。"));
        QCOMPARE(f.dialogs().last().kind, QStringLiteral("warning"));
        QCOMPARE(f.dialogs().last().title, QStringLiteral("区域过小"));
        QCOMPARE(f.dialogs().last().text,
                 QStringLiteral("当前框选区域 1200×600 过小。\n请至少选择 1000×700，细节会更清晰。"));
        f.dialogs().clear();
        named<QPushButton>(f.page, "realtime_start_btn")->click();
        QCOMPARE(f.dialogs().last().title, QStringLiteral("提示"));
        QCOMPARE(f.dialogs().last().text, QStringLiteral("请先选择实时区域（推荐自动贴合画布）"));
        QVERIFY(!named<QTimer>(f.page, "rt_timer")->isActive());
    }

    // The region grab after the drag also fills the preview label, and the designer window is
    // visible again afterwards.
    void manual_selection_accepted() {
        RealtimeFixture f;
        OverlayRecorder& overlay = f.use_overlay_recorder();
        overlay.drag = std::make_pair(QPoint(100, 50), QPoint(1299, 849));
        named<QPushButton>(f.page, "realtime_select_btn")->click();
        QCOMPARE(overlay.runs, 1);
        QCOMPARE(*f.page->realtime_selected_rect, QRect(100, 50, 1200, 800));
        QCOMPARE(f.page->rt_capture_service->region(), QRect(100, 50, 1200, 800));
        QCOMPARE(f.status(), QStringLiteral("区域选择完成：1200×800，可启动实时渲染。"));
        QVERIFY(!named<QLabel>(f.page, "realtime_preview")->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(f.grabs.contains(QRect(100, 50, 1200, 800)));
        QVERIFY(f.window().isVisible());
    }

    // A too-small drag clears the automatic region set before it. The warning is raised with the
    // overlay as its parent.
    void manual_selection_too_small_clears_region() {
        RealtimeFixture f;
        f.page->on_auto_region();
        OverlayRecorder& overlay = f.use_overlay_recorder();
        overlay.drag = std::make_pair(QPoint(0, 0), QPoint(1199, 599));
        f.page->on_select_region();
        QVERIFY(!f.page->realtime_selected_rect);
        QCOMPARE(overlay.count(QStringLiteral("warning")), 1);
        QCOMPARE(overlay.last().title, QStringLiteral("区域过小"));
        QCOMPARE(overlay.warning_parents, QStringList{QStringLiteral("ScreenCaptureOverlay")});
        QCOMPARE(f.status(), QStringLiteral("区域截图失败或区域过小，请重试。"));
        overlay.clear();
        f.page->on_start_realtime();
        QCOMPARE(overlay.last().text, QStringLiteral("请先选择实时区域（推荐自动贴合画布）"));
    }

    void escape_cancels_data() {
        QTest::addColumn<bool>("region_before");
        QTest::newRow("no region before") << false;
        QTest::newRow("region before") << true;
    }
    // Esc keeps any earlier region and status untouched. Only with no region before does the
    // status report the cancel.
    void escape_cancels() {
        QFETCH(bool, region_before);
        RealtimeFixture f;
        if (region_before)
            f.page->on_auto_region();
        const QString status_before = f.status();
        OverlayRecorder& overlay = f.use_overlay_recorder();
        overlay.drag.reset();
        f.page->on_select_region();
        QVERIFY(f.window().isVisible());
        if (region_before) {
            QCOMPARE(f.status(), status_before);
            QCOMPARE(*f.page->realtime_selected_rect, kAutoRegion);
        } else {
            QCOMPARE(f.status(), QStringLiteral("已取消区域选择。"));
            QVERIFY(!f.page->realtime_selected_rect);
        }
    }

    // "手动框选" takes the application's window off the screen so that the overlay's background and
    // the grab show what lies under it, and brings the window back as it was, however the overlay ends.
    void manual_region_hides_the_application_window_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<QString>("status");
        const QString done = QStringLiteral("区域选择完成：1200×800，可启动实时渲染。");
        const QString small = QStringLiteral("区域截图失败或区域过小，请重试。");
        const QString cancelled = QStringLiteral("已取消区域选择。");
        QTest::newRow("valid") << "valid" << false << done;
        QTest::newRow("valid, maximized") << "valid" << true << done;
        QTest::newRow("too small") << "small" << false << small;
        QTest::newRow("too small, maximized") << "small" << true << small;
        QTest::newRow("Esc") << "esc" << false << cancelled;
        QTest::newRow("Esc, maximized") << "esc" << true << cancelled;
    }
    // Whatever the ending, the window must be off screen both for the background grab and for the
    // region grab. Afterwards it must be visible again, with its maximized state and the stack's
    // current widget as they were.
    void manual_region_hides_the_application_window() {
        QFETCH(QString, ending);
        QFETCH(bool, maximized);
        QFETCH(QString, status);
        RealtimeFixture f;
        QWidget* top = f.top();
        // The page's top-level window is the application's stack, which is the window hidden and
        // restored.
        QCOMPARE(f.page->window(), top);
        if (maximized)
            top->showMaximized();
        QVERIFY(top->isVisible());
        OverlayRecorder& overlay = f.use_overlay_recorder();
        if (ending == QLatin1String("valid"))
            overlay.drag = std::make_pair(QPoint(100, 50), QPoint(1299, 849));
        else if (ending == QLatin1String("small"))
            overlay.drag = std::make_pair(QPoint(0, 0), QPoint(1199, 599));
        f.grab_log.clear();
        named<QPushButton>(f.page, "realtime_select_btn")->click();

        QCOMPARE(overlay.top_visible_while_up, QList<bool>{false});
        // The overlay's background: the whole screen, grabbed with the window already gone.
        QVERIFY(!f.grab_log.isEmpty());
        QVERIFY(f.grab_log.first().rect.isNull());
        QVERIFY(!f.grab_log.first().top_visible);
        if (ending == QLatin1String("valid")) {
            QCOMPARE(f.grab_log.size(), 2);
            QCOMPARE(f.grab_log.at(1).rect, QRect(100, 50, 1200, 800));
            QVERIFY(!f.grab_log.at(1).top_visible);
        }
        QCOMPARE(overlay.count(QStringLiteral("warning")), ending == QLatin1String("small") ? 1 : 0);
        QVERIFY(top->isVisible());
        QCOMPARE(top->isMaximized(), maximized);
        QCOMPARE(f.app->stack->currentWidget(), static_cast<QWidget*>(&f.window()));
        QCOMPARE(f.status(), status);
    }

    // A region with "auto" on medium hardware starts at the medium interval. A tick grabs only
    // that region and shrinks it to the medium edge. Stop keeps the last capture, and each save
    // adds a file and a history entry.
    void start_tick_stop_save() {
        RealtimeFixture f;
        f.page->on_auto_region();
        f.page->on_start_realtime();
        const realtime::RenderProfile medium = realtime::PROFILES().value("medium");
        QVERIFY(named<QTimer>(f.page, "rt_timer")->isActive());
        QCOMPARE(named<QTimer>(f.page, "rt_timer")->interval(), medium.frame_interval_ms);
        QCOMPARE(f.status(),
                 QStringLiteral("已启动实时渲染：") + medium.name + QStringLiteral(" | 均衡（推荐）"));

        // A profile change after the start keeps the interval until the next start.
        select_combo_key(named<QComboBox>(f.page, "realtime_profile_combo"), QStringLiteral("high"));
        // The timer keeps the interval it got at start, even after the profile combo changes.
        QCOMPARE(named<QTimer>(f.page, "rt_timer")->interval(), medium.frame_interval_ms);
        // Setting "auto" again makes the later status texts name the medium profile again.
        select_combo_key(named<QComboBox>(f.page, "realtime_profile_combo"), QStringLiteral("auto"));

        f.grabs.clear();
        f.tick_by_timer();
        QVERIFY(!f.grabs.isEmpty());
        for (const QRect& grabbed : f.grabs)
            QCOMPARE(grabbed, kAutoRegion);
        // 1109 x 832 shrunk to the medium edge.
        const double scale = double(medium.preview_max_size) / 1109.0;
        // The height is truncated. If the edge were 600, 832 × 600/1109 ≈ 450.1 would give 450.
        const QSize rendered(medium.preview_max_size, int(832 * scale));
        QCOMPARE(f.page->realtime_last_capture.size(), rendered);
        QCOMPARE(f.page->realtime_last_capture.format(), QImage::Format_RGB888);
        const QString size = QStringLiteral("%1×%2").arg(rendered.width()).arg(rendered.height());
        QCOMPARE(named<QLabel>(f.page, "realtime_capture_info")->text(),
                 QStringLiteral("捕获分辨率：1109×832"));
        QCOMPARE(named<QLabel>(f.page, "realtime_render_info")->text(),
                 QStringLiteral("渲染分辨率：") + size + QStringLiteral(" | 档位：") + medium.name +
                     QStringLiteral(" | 模式：均衡（推荐）"));
        QCOMPARE(f.status(), QStringLiteral("实时渲染中：") + medium.name +
                                 QStringLiteral(" | 均衡（推荐） | 捕获区域 1109×832"));
        // Each picture is scaled once, straight into its label.
        for (QLabel* label :
             {named<QLabel>(f.page, "realtime_preview"), named<QLabel>(f.page, "realtime_ai_preview")})
            QCOMPARE(label->pixmap(Qt::ReturnByValue).size(),
                     rendered.scaled(label->size(), Qt::KeepAspectRatio));

        named<QPushButton>(f.page, "realtime_stop_btn")->click();
        QVERIFY(!named<QTimer>(f.page, "rt_timer")->isActive());
        QCOMPARE(named<QLabel>(f.page, "realtime_render_info")->text(), QStringLiteral("渲染分辨率：未启动"));
        QCOMPARE(f.status(), QStringLiteral("实时渲染已停止。"));
        // Stopping keeps the last capture, so it can still be saved.
        QCOMPARE(f.page->realtime_last_capture.size(), rendered);

        // The line-art page hears of the captures from the history.
        QSignalSpy history_changes(&f.window().library().histories.lineart_history, &ImageHistory::changed);
        const QString dir = f.window().library().folders.lineart_images_dir;
        const int history_before = f.window().library().histories.lineart_history.size();
        // Two saves in a row must make two files. The name holds the date, the time to the second
        // and a 36-character id, so saves within the same second do not collide.
        named<QPushButton>(f.page, "realtime_save_btn")->click();
        named<QPushButton>(f.page, "realtime_save_btn")->click();
        const QStringList files = realtime_files(dir);
        QCOMPARE(files.size(), 2);
        QCOMPARE(history_changes.count(), 2);
        QCOMPARE(f.window().library().histories.lineart_history.size(), history_before + 2);
        // The history lists its newest entry first.
        const QString newest = f.window().library().histories.lineart_history.paths().first();
        QCOMPARE(newest, f.page->realtime_last_capture_path);
        QVERIFY(f.window().library().histories.lineart_history.paths().at(1) != newest);
        QVERIFY(QRegularExpression(QStringLiteral("^realtime_\\d{8}_\\d{6}_[0-9a-f-]{36}\\.png$"))
                    .match(QFileInfo(newest).fileName())
                    .hasMatch());
        const QImage saved(newest);
        QCOMPARE(saved.size(), rendered);
        // PNG keeps every pixel, so the saved file converted back to RGB888 equals the capture
        // held in memory.
        QCOMPARE(saved.convertToFormat(QImage::Format_RGB888), f.page->realtime_last_capture);
        QCOMPARE(f.status(), QStringLiteral("已保存到线稿区：") + newest);
        QCOMPARE(f.dialogs().last().kind, QStringLiteral("information"));
        QCOMPARE(f.dialogs().last().title, QStringLiteral("完成"));
        QCOMPARE(f.dialogs().last().text, QStringLiteral("实时设计渲染结果已保存到线稿区。"));
    }

    void resolution_strategy_sets_rendered_size_data() {
        QTest::addColumn<QString>("strategy");
        QTest::addColumn<double>("factor");
        QTest::newRow("accurate") << "accurate" << 1.35;
        QTest::newRow("smooth") << "smooth" << 0.85;
    }
    void resolution_strategy_sets_rendered_size() {
        QFETCH(QString, strategy);
        QFETCH(double, factor);
        RealtimeFixture f;
        select_combo_key(named<QComboBox>(f.page, "realtime_profile_combo"), QStringLiteral("low"));
        select_combo_key(named<QComboBox>(f.page, "realtime_resolution_combo"), strategy);
        f.page->on_auto_region();
        f.tick();
        // The width is the longer side of the 1109×832 region, so it carries the scaled edge.
        const int edge = int(realtime::PROFILES().value("low").preview_max_size * factor);
        QCOMPARE(f.page->realtime_last_capture.width(), edge);
        QVERIFY(named<QLabel>(f.page, "realtime_render_info")
                    ->text()
                    .endsWith(QStringLiteral(" | 模式：") +
                              named<QComboBox>(f.page, "realtime_resolution_combo")->currentText()));
    }

    // With no screen the grabber returns nothing. The tick then leaves the status, here the test's
    // own "x", and the last capture unchanged.
    void tick_without_frame_changes_nothing() {
        RealtimeFixture f;
        f.page->on_auto_region();
        f.tick();
        const QImage last = f.page->realtime_last_capture;
        named<QLabel>(f.page, "realtime_status")->setText(QStringLiteral("x"));
        f.screen_present = false;
        f.tick();
        QCOMPARE(f.status(), QStringLiteral("x"));
        QCOMPARE(f.page->realtime_last_capture, last);
    }

    void component_failure_stays_in_the_tick_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("status");
        QTest::newRow("std exception") << int(FaultyEngine::Mode::StdError) << "实时渲染出错：gpu lost";
        QTest::newRow("library exception")
            << int(FaultyEngine::Mode::CvError) << "实时渲染出错：bad colour map";
        QTest::newRow("anything thrown") << int(FaultyEngine::Mode::Unknown) << "实时渲染出错：未知错误";
        QTest::newRow("empty preview") << int(FaultyEngine::Mode::Empty) << "";
    }
    // A failing render only shows in the status. The timer keeps running, the last good capture
    // stays, no dialog appears, and the next healthy tick renders again.
    void component_failure_stays_in_the_tick() {
        QFETCH(int, mode);
        QFETCH(QString, status);
        RealtimeFixture f;
        f.page->on_auto_region();
        f.page->on_start_realtime();
        f.tick();
        const QImage good = f.page->realtime_last_capture;
        QVERIFY(!good.isNull());

        FaultyEngine::mode = FaultyEngine::Mode(mode);
        // The failing tick goes through the timer's timeout, the path a running page takes.
        f.tick_by_timer();
        if (status.isEmpty())
            QVERIFY(f.status().startsWith(QStringLiteral("实时渲染出错：")));
        else
            QCOMPARE(f.status(), status);
        QVERIFY(named<QTimer>(f.page, "rt_timer")->isActive());
        QCOMPARE(f.page->realtime_last_capture, good);
        QVERIFY(f.dialogs().calls.isEmpty());

        // The next healthy tick renders again.
        FaultyEngine::mode = FaultyEngine::Mode::Healthy;
        f.tick();
        QVERIFY(f.status().startsWith(QStringLiteral("实时渲染中：")));
    }

    // The grab stays on the GUI thread; shrinking, preprocessing, rendering and scaling do not.
    void frame_renders_off_the_gui_thread() {
        // Exactly one grab is made, on the GUI thread. The render runs once, on a thread other
        // than the GUI thread.
        RealtimeFixture f;
        f.page->on_auto_region();
        f.grab_log.clear();
        f.tick();
        QCOMPARE(f.grab_log.size(), 1);
        QVERIFY(f.grab_log.first().gui_thread);
        QCOMPARE(FaultyEngine::renders.load(), 1);
        QVERIFY(FaultyEngine::thread.load() != nullptr);
        QVERIFY(FaultyEngine::thread.load() != qApp->thread());
        QVERIFY(!f.page->realtime_last_capture.isNull());
    }

    // While a frame is rendering, ticks are dropped without grabbing: nothing piles up behind it.
    void busy_worker_skips_ticks() {
        // The first Held tick occupies the worker. The three ticks after it must not even grab, so
        // grabs stays at one and no capture appears yet.
        RealtimeFixture f;
        f.page->on_auto_region();
        FaultyEngine::mode = FaultyEngine::Mode::Held;
        f.grabs.clear();
        f.page->_tick_realtime();
        QVERIFY(f.page->rendering());
        for (int i = 0; i < 3; ++i)
            f.page->_tick_realtime();
        QCOMPARE(f.grabs.size(), 1);
        QVERIFY(f.page->realtime_last_capture.isNull());

        FaultyEngine::mode = FaultyEngine::Mode::Healthy;
        // The mode is set back to Healthy before the permit is released. Only the held frame
        // finishes, so renders stays at one: the dropped ticks never reached the engine.
        FaultyEngine::release.release();
        f.wait_for_frame();
        QCOMPARE(FaultyEngine::renders.load(), 1);
        QVERIFY(!f.page->realtime_last_capture.isNull());
        QVERIFY(f.status().startsWith(QStringLiteral("实时渲染中：")));
        // The worker is free again: the next tick grabs and renders.
        f.tick();
        QCOMPARE(f.grabs.size(), 2);
        QCOMPARE(FaultyEngine::renders.load(), 2);
    }

    // A frame that finishes after "停止" leaves the stopped page as it is.
    void stop_drops_the_frame_in_flight() {
        // After stop, the held frame finishes but must not fill the capture or the render preview,
        // nor overwrite the stopped status.
        RealtimeFixture f;
        f.page->on_auto_region();
        f.page->on_start_realtime();
        FaultyEngine::mode = FaultyEngine::Mode::Held;
        f.page->_tick_realtime();
        QVERIFY(f.page->rendering());
        named<QPushButton>(f.page, "realtime_stop_btn")->click();
        FaultyEngine::release.release();
        f.wait_for_frame();
        QCOMPARE(FaultyEngine::renders.load(), 1);
        QCOMPARE(f.status(), QStringLiteral("实时渲染已停止。"));
        QCOMPARE(named<QLabel>(f.page, "realtime_render_info")->text(), QStringLiteral("渲染分辨率：未启动"));
        QVERIFY(f.page->realtime_last_capture.isNull());
        QVERIFY(named<QLabel>(f.page, "realtime_ai_preview")->pixmap(Qt::ReturnByValue).isNull());
    }

    // The application closing while a frame renders: the page waits for it before the engine goes.
    void closing_with_a_frame_in_flight() {
        // The thread outlives the fixture's scope, so the release happens while the fixture is
        // being destroyed.
        std::thread releaser;
        {
            RealtimeFixture f;
            f.page->on_auto_region();
            FaultyEngine::mode = FaultyEngine::Mode::Held;
            f.page->_tick_realtime();
            QVERIFY(f.page->rendering());
            // Waits until the engine has actually entered render_preview, so teardown begins with
            // a render in progress rather than one merely queued.
            QVERIFY(QTest::qWaitFor([] { return FaultyEngine::rendering.load(); }, qova_test::kWaitMs));
            // Released only once the window is being torn down below.
            releaser = std::thread([] {
                // The 100 ms delay makes the release land during teardown. The engine destructor's
                // flag then shows whether the page waited for the frame.
                QThread::msleep(100);
                FaultyEngine::release.release();
            });
        }
        // Joined only after the fixture is gone, so the checks below see the state after teardown.
        releaser.join();
        QVERIFY(!FaultyEngine::destroyed_while_rendering.load());
        QCOMPARE(FaultyEngine::renders.load(), 1);
    }

    // Before any render there is no capture to save, so the page warns and no path is recorded.
    void save_without_render_warns() {
        RealtimeFixture f;
        f.page->on_save_lineart();
        QCOMPARE(f.dialogs().last().title, QStringLiteral("提示"));
        QCOMPARE(f.dialogs().last().text, QStringLiteral("请先启动实时渲染并等待出图"));
        QVERIFY(f.page->realtime_last_capture_path.isEmpty());
    }

    // A plain file stands where the line-art folder should be, so neither the folder nor the
    // picture can be created. The page warns and adds nothing to the history.
    void failed_save_is_reported_and_adds_nothing() {
        RealtimeFixture f;
        f.page->on_auto_region();
        f.tick();
        // A file where the folder should be: neither the folder nor the picture can be made.
        const QString dir = f.window().library().folders.lineart_images_dir;
        QDir(dir).removeRecursively();
        QFile blocker(dir);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const int history_before = f.window().library().histories.lineart_history.size();
        f.page->on_save_lineart();
        QCOMPARE(f.dialogs().last().kind, QStringLiteral("warning"));
        QCOMPARE(f.dialogs().last().title, QStringLiteral("保存失败"));
        QCOMPARE(f.dialogs().last().text, QStringLiteral("截图保存失败，请重试"));
        QCOMPARE(f.window().library().histories.lineart_history.size(), history_before);
        QVERIFY(f.page->realtime_last_capture_path.isEmpty());
    }

    // The folder is removed entirely, and the save must create it again before writing.
    void save_creates_missing_folder() {
        RealtimeFixture f;
        f.page->on_auto_region();
        f.tick();
        const QString dir = f.window().library().folders.lineart_images_dir;
        QVERIFY(QDir(dir).removeRecursively());
        f.page->on_save_lineart();
        QCOMPARE(realtime_files(dir).size(), 1);
    }

    // Going back shows the home page at index 0, but the render timer is not stopped.
    void back_button_goes_home_and_timer_keeps_running() {
        RealtimeFixture f;
        f.window().on_feature_clicked(QStringLiteral("realtime_design"));
        QCOMPARE(named<QStackedWidget>(&f.window(), "stacked_widget")->currentWidget(),
                 static_cast<QWidget*>(f.page));
        f.page->on_auto_region();
        f.page->on_start_realtime();
        auto* back = f.page->findChild<QPushButton*>(QStringLiteral("realtime_design_page_back_btn"));
        QVERIFY(back);
        back->click();
        QCOMPARE(named<QStackedWidget>(&f.window(), "stacked_widget")->currentIndex(), 0);
        QVERIFY(named<QTimer>(f.page, "rt_timer")->isActive());
    }
};

QOVA_TEST_MAIN(RealtimeDesignPageTest)
#include "test_realtime_design_page.moc"
