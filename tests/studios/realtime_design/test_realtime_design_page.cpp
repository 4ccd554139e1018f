// The realtime design page on a designer window: regions, the render tick driven by hand, saves.
#include "studio_fixture.h"
#include "ui/studios/realtime_design/realtime_design_page.h"
#include "ui/studios/realtime_design/register.h"
#include "ui/widgets/screen_capture_overlay.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace {

const QRect kDesk(0, 0, 1920, 1040);
// The automatic region of kDesk.
const QRect kAutoRegion(405, 104, 1109, 832);

// Answers the overlay by driving it like a person: a drag between two points, or Esc.
class OverlayRecorder : public DialogRecorder {
  public:
    std::optional<std::pair<QPoint, QPoint>> drag;
    int runs = 0;

    // The class of each warning's parent, read while the parent still lives.
    QStringList warning_parents;

    void warning(QWidget* parent, const QString& title, const QString& text) override {
        warning_parents << (parent ? QString::fromLatin1(parent->metaObject()->className()) : QString());
        DialogRecorder::warning(parent, title, text);
    }

    int run_modal(QDialog* dialog) override {
        auto* overlay = qobject_cast<ScreenCaptureOverlay*>(dialog);
        if (!overlay)
            return DialogRecorder::run_modal(dialog);
        ++runs;
        if (drag) {
            QTest::mousePress(overlay, Qt::LeftButton, {}, drag->first);
            QTest::mouseRelease(overlay, Qt::LeftButton, {}, drag->second);
        } else {
            QTest::keyClick(overlay, Qt::Key_Escape);
        }
        return overlay->result();
    }
};

// An engine that fails in the ways a broken component could.
class FaultyEngine : public realtime::LocalRealtimeEngine {
  public:
    enum class Mode { Healthy, StdError, CvError, Unknown, Empty };
    static inline Mode mode = Mode::Healthy;

    cv::Mat render_preview(const cv::Mat& color_map, double detail) override {
        switch (mode) {
            case Mode::StdError:
                throw std::runtime_error("gpu lost");
            case Mode::CvError:
                CV_Error(cv::Error::StsBadArg, "bad colour map");
            case Mode::Unknown:
                throw 42;
            case Mode::Empty:
                return cv::Mat();
            case Mode::Healthy:
                break;
        }
        return LocalRealtimeEngine::render_preview(color_map, detail);
    }
};

struct RealtimeFixture {
    QList<QRect> grabs;
    bool screen_present = true;
    std::unique_ptr<StudioFixture> studio;
    OverlayRecorder* overlay_dialogs = nullptr;
    RealtimeDesignPage* page = nullptr;

    explicit RealtimeFixture(const QString& hardware_profile = QStringLiteral("medium")) {
        FaultyEngine::mode = FaultyEngine::Mode::Healthy;
        realtime_design::Hooks hooks;
        hooks.detect_hardware_profile = [hardware_profile] {
            realtime::HardwareProfile hw;
            hw.profile = hardware_profile;
            hw.reason = QStringLiteral("6 个逻辑处理器，使用中档");
            hw.system = QStringLiteral("Linux");
            hw.machine = QStringLiteral("x86_64");
            return hw;
        };
        hooks.make_engine = [] { return std::make_unique<FaultyEngine>(); };
        hooks.available_geometry = [this]() -> std::optional<QRect> {
            return screen_present ? std::optional<QRect>(kDesk) : std::nullopt;
        };
        realtime_design::set_hooks(hooks);
        screen_capture::set_grabber([this](const QRect& rect) -> std::optional<QPixmap> {
            if (!screen_present)
                return std::nullopt;
            grabs << rect;
            QImage shot(rect.isNull() ? kDesk.size() : rect.size(), QImage::Format_RGB32);
            shot.fill(Qt::white);
            for (int x = 0; x < shot.width(); x += 40)
                for (int y = 0; y < shot.height(); ++y)
                    shot.setPixel(x, y, qRgb(30, 30, 30));
            return QPixmap::fromImage(shot);
        });
        realtime_design_pages::register_pages();
        studio = std::make_unique<StudioFixture>();
        page = qobject_cast<RealtimeDesignPage*>(studio->window->realtime_design_page);
        if (!page)
            qFatal("the realtime design page is not registered");
    }
    ~RealtimeFixture() {
        studio.reset();
        screen_capture::set_grabber({});
        realtime_design::set_hooks({});
    }

    DialogRecorder& dialogs() { return studio->dialogs; }
    QString status() const { return page->realtime_status->text(); }
    MainWindow& window() { return *studio->window; }

    // The fixture's recorder answers plain boxes; this one also drives the overlay.
    OverlayRecorder& use_overlay_recorder() {
        if (!overlay_dialogs) {
            owned_ = std::make_unique<OverlayRecorder>();
            overlay_dialogs = owned_.get();
        }
        return *overlay_dialogs;
    }

    void tick_by_timer() {
        // The timer's own signal, without waiting for its interval.
        QVERIFY(QMetaObject::invokeMethod(page->rt_timer, "timeout"));
    }

  private:
    std::unique_ptr<OverlayRecorder> owned_;
};

void select_combo_key(QComboBox* combo, const QString& key) {
    const int index = combo->findData(key);
    QVERIFY(index >= 0);
    combo->setCurrentIndex(index);
}

QStringList realtime_files(const QString& dir) {
    return QDir(dir).entryList({QStringLiteral("realtime_*.png")}, QDir::Files, QDir::Name);
}

}  // namespace

class RealtimeDesignPageTest : public QObject {
    Q_OBJECT

  private slots:
    void build_shows_hardware_and_defaults() {
        RealtimeFixture f;
        QCOMPARE(f.status(), QStringLiteral("硬件检测：6 个逻辑处理器，使用中档（系统：Linux/x86_64）"));
        QCOMPARE(f.page->realtime_profile_combo->currentData().toString(), QStringLiteral("auto"));
        QCOMPARE(f.page->realtime_profile_combo->currentText(), QStringLiteral("自动"));
        QCOMPARE(f.page->realtime_resolution_combo->currentText(), QStringLiteral("均衡（推荐）"));
        QCOMPARE(f.page->realtime_preview->text(), QStringLiteral("等待选择投屏区域"));
        QCOMPARE(f.page->realtime_ai_preview->text(), QStringLiteral("等待启动实时渲染"));
        QCOMPARE(f.page->realtime_capture_info->text(), QStringLiteral("捕获分辨率：未选择区域"));
        QCOMPARE(f.page->realtime_render_info->text(), QStringLiteral("渲染分辨率：未启动"));
        QVERIFY(!f.page->rt_timer->isActive());
        QVERIFY(!f.page->realtime_selected_rect);
        QCOMPARE(f.page->_effective_profile_key(), QStringLiteral("medium"));
    }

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
        RealtimeFixture f{QString()};
        QCOMPARE(f.page->_effective_profile_key(), QStringLiteral("low"));
        f.page->on_auto_region();
        f.page->on_start_realtime();
        QCOMPARE(f.page->rt_timer->interval(), realtime::PROFILES().value("low").frame_interval_ms);
        QVERIFY(f.status().startsWith(QStringLiteral("已启动实时渲染：低档 | ")));
    }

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
        QTest::newRow("thin strip keeps a row") << "balanced" << QSize(3000, 1) << QSize(600, 1);
    }
    void frame_resize() {
        QFETCH(QString, strategy);
        QFETCH(QSize, frame);
        QFETCH(QSize, expected);
        const cv::Mat in(frame.height(), frame.width(), CV_8UC3, cv::Scalar(1, 2, 3));
        const cv::Mat out = realtime_design::resize_to_edge(in, realtime_design::target_edge(600, strategy));
        QCOMPARE(QSize(out.cols, out.rows), expected);
        if (expected == frame)
            QVERIFY(out.data == in.data);  // used as it is, not resampled
    }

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

    void auto_region_accepts_and_passes_it_on() {
        RealtimeFixture f;
        f.page->auto_btn->click();
        QCOMPARE(*f.page->realtime_selected_rect, kAutoRegion);
        QCOMPARE(f.page->rt_capture_service->region(), kAutoRegion);
        QCOMPARE(f.page->realtime_capture_info->text(), QStringLiteral("捕获分辨率：1109×832"));
        QCOMPARE(f.status(), QStringLiteral("已自动贴合画布：1109×832，可直接启动实时渲染。"));
        QVERIFY(f.dialogs().calls.isEmpty());
    }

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
        f.page->start_btn->click();
        QCOMPARE(f.dialogs().last().title, QStringLiteral("提示"));
        QCOMPARE(f.dialogs().last().text, QStringLiteral("请先选择实时区域（推荐自动贴合画布）"));
        QVERIFY(!f.page->rt_timer->isActive());
    }

    void manual_selection_accepted() {
        RealtimeFixture f;
        OverlayRecorder& overlay = f.use_overlay_recorder();
        dialogs::set_provider(&overlay);
        overlay.drag = std::make_pair(QPoint(100, 50), QPoint(1299, 849));
        f.page->select_btn->click();
        QCOMPARE(overlay.runs, 1);
        QCOMPARE(*f.page->realtime_selected_rect, QRect(100, 50, 1200, 800));
        QCOMPARE(f.page->rt_capture_service->region(), QRect(100, 50, 1200, 800));
        QCOMPARE(f.status(), QStringLiteral("区域选择完成：1200×800，可启动实时渲染。"));
        QVERIFY(!f.page->realtime_preview->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(f.grabs.contains(QRect(100, 50, 1200, 800)));
        QVERIFY(f.window().isVisible());
        dialogs::set_provider(&f.dialogs());
    }

    void manual_selection_too_small_clears_region() {
        RealtimeFixture f;
        f.page->on_auto_region();
        OverlayRecorder& overlay = f.use_overlay_recorder();
        dialogs::set_provider(&overlay);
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
        dialogs::set_provider(&f.dialogs());
    }

    void escape_cancels_data() {
        QTest::addColumn<bool>("region_before");
        QTest::newRow("no region before") << false;
        QTest::newRow("region before") << true;
    }
    void escape_cancels() {
        QFETCH(bool, region_before);
        RealtimeFixture f;
        if (region_before)
            f.page->on_auto_region();
        const QString status_before = f.status();
        OverlayRecorder& overlay = f.use_overlay_recorder();
        dialogs::set_provider(&overlay);
        overlay.drag.reset();
        f.page->on_select_region();
        dialogs::set_provider(&f.dialogs());
        QVERIFY(f.window().isVisible());
        if (region_before) {
            QCOMPARE(f.status(), status_before);
            QCOMPARE(*f.page->realtime_selected_rect, kAutoRegion);
        } else {
            QCOMPARE(f.status(), QStringLiteral("已取消区域选择。"));
            QVERIFY(!f.page->realtime_selected_rect);
        }
    }

    void start_tick_stop_save() {
        RealtimeFixture f;
        f.page->on_auto_region();
        f.page->on_start_realtime();
        const realtime::RenderProfile medium = realtime::PROFILES().value("medium");
        QVERIFY(f.page->rt_timer->isActive());
        QCOMPARE(f.page->rt_timer->interval(), medium.frame_interval_ms);
        QCOMPARE(f.status(),
                 QStringLiteral("已启动实时渲染：") + medium.name + QStringLiteral(" | 均衡（推荐）"));

        // A profile change after the start keeps the interval until the next start.
        select_combo_key(f.page->realtime_profile_combo, QStringLiteral("high"));
        QCOMPARE(f.page->rt_timer->interval(), medium.frame_interval_ms);
        select_combo_key(f.page->realtime_profile_combo, QStringLiteral("auto"));

        f.grabs.clear();
        f.tick_by_timer();
        QCOMPARE(f.grabs, QList<QRect>{kAutoRegion});
        // 1109 x 832 shrunk to the medium edge.
        const double scale = double(medium.preview_max_size) / 1109.0;
        const QSize rendered(medium.preview_max_size, int(832 * scale));
        QCOMPARE(f.page->realtime_last_capture.size(), rendered);
        QCOMPARE(f.page->realtime_last_capture.format(), QImage::Format_RGB888);
        const QString size = QStringLiteral("%1×%2").arg(rendered.width()).arg(rendered.height());
        QCOMPARE(f.page->realtime_capture_info->text(), QStringLiteral("捕获分辨率：1109×832"));
        QCOMPARE(f.page->realtime_render_info->text(), QStringLiteral("渲染分辨率：") + size +
                                                           QStringLiteral(" | 档位：") + medium.name +
                                                           QStringLiteral(" | 模式：均衡（推荐）"));
        QCOMPARE(f.status(), QStringLiteral("实时渲染中：") + medium.name +
                                 QStringLiteral(" | 均衡（推荐） | 捕获区域 1109×832"));
        QVERIFY(!f.page->realtime_ai_preview->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(!f.page->realtime_preview->pixmap(Qt::ReturnByValue).isNull());

        f.page->stop_btn->click();
        QVERIFY(!f.page->rt_timer->isActive());
        QCOMPARE(f.page->realtime_render_info->text(), QStringLiteral("渲染分辨率：未启动"));
        QCOMPARE(f.status(), QStringLiteral("实时渲染已停止。"));
        QCOMPARE(f.page->realtime_last_capture.size(), rendered);

        int refreshes = 0;
        f.window()._refresh_lineart_results = [&refreshes] { ++refreshes; };
        const QString dir = f.window().folders.lineart_images_dir;
        const int history_before = f.window().lineart_history.size();
        f.page->save_btn->click();
        f.page->save_btn->click();
        const QStringList files = realtime_files(dir);
        QCOMPARE(files.size(), 2);
        QCOMPARE(refreshes, 2);
        QCOMPARE(f.window().lineart_history.size(), history_before + 2);
        const QString newest = f.window().lineart_history.paths().first();
        QCOMPARE(newest, f.page->realtime_last_capture_path);
        QVERIFY(f.window().lineart_history.paths().at(1) != newest);
        QVERIFY(QRegularExpression(QStringLiteral("^realtime_\\d{8}_\\d{6}_[0-9a-f-]{36}\\.png$"))
                    .match(QFileInfo(newest).fileName())
                    .hasMatch());
        const QImage saved(newest);
        QCOMPARE(saved.size(), rendered);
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
        select_combo_key(f.page->realtime_profile_combo, QStringLiteral("low"));
        select_combo_key(f.page->realtime_resolution_combo, strategy);
        f.page->on_auto_region();
        f.page->_tick_realtime();
        const int edge = int(realtime::PROFILES().value("low").preview_max_size * factor);
        QCOMPARE(f.page->realtime_last_capture.width(), edge);
        QVERIFY(f.page->realtime_render_info->text().endsWith(
            QStringLiteral(" | 模式：") + f.page->realtime_resolution_combo->currentText()));
    }

    void tick_without_frame_changes_nothing() {
        RealtimeFixture f;
        f.page->on_auto_region();
        f.page->_tick_realtime();
        const QImage last = f.page->realtime_last_capture;
        f.page->realtime_status->setText(QStringLiteral("x"));
        f.screen_present = false;
        f.page->_tick_realtime();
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
    void component_failure_stays_in_the_tick() {
        QFETCH(int, mode);
        QFETCH(QString, status);
        RealtimeFixture f;
        f.page->on_auto_region();
        f.page->on_start_realtime();
        f.page->_tick_realtime();
        const QImage good = f.page->realtime_last_capture;
        QVERIFY(!good.isNull());

        FaultyEngine::mode = FaultyEngine::Mode(mode);
        f.tick_by_timer();
        if (status.isEmpty())
            QVERIFY(f.status().startsWith(QStringLiteral("实时渲染出错：")));
        else
            QCOMPARE(f.status(), status);
        QVERIFY(f.page->rt_timer->isActive());
        QCOMPARE(f.page->realtime_last_capture, good);
        QVERIFY(f.dialogs().calls.isEmpty());

        // The next healthy tick renders again.
        FaultyEngine::mode = FaultyEngine::Mode::Healthy;
        f.page->_tick_realtime();
        QVERIFY(f.status().startsWith(QStringLiteral("实时渲染中：")));
    }

    void save_without_render_warns() {
        RealtimeFixture f;
        f.page->on_save_lineart();
        QCOMPARE(f.dialogs().last().title, QStringLiteral("提示"));
        QCOMPARE(f.dialogs().last().text, QStringLiteral("请先启动实时渲染并等待出图"));
        QVERIFY(f.page->realtime_last_capture_path.isEmpty());
    }

    void failed_save_is_reported_and_adds_nothing() {
        RealtimeFixture f;
        f.page->on_auto_region();
        f.page->_tick_realtime();
        // A file where the folder should be: neither the folder nor the picture can be made.
        const QString dir = f.window().folders.lineart_images_dir;
        QDir(dir).removeRecursively();
        QFile blocker(dir);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const int history_before = f.window().lineart_history.size();
        f.page->on_save_lineart();
        QCOMPARE(f.dialogs().last().kind, QStringLiteral("warning"));
        QCOMPARE(f.dialogs().last().title, QStringLiteral("保存失败"));
        QCOMPARE(f.dialogs().last().text, QStringLiteral("截图保存失败，请重试"));
        QCOMPARE(f.window().lineart_history.size(), history_before);
        QVERIFY(f.page->realtime_last_capture_path.isEmpty());
    }

    void save_creates_missing_folder() {
        RealtimeFixture f;
        f.page->on_auto_region();
        f.page->_tick_realtime();
        const QString dir = f.window().folders.lineart_images_dir;
        QVERIFY(QDir(dir).removeRecursively());
        f.page->on_save_lineart();
        QCOMPARE(realtime_files(dir).size(), 1);
    }

    void back_button_goes_home_and_timer_keeps_running() {
        RealtimeFixture f;
        f.window().on_feature_clicked(QStringLiteral("realtime_design"));
        QCOMPARE(f.window().stacked_widget->currentWidget(), static_cast<QWidget*>(f.page));
        f.page->on_auto_region();
        f.page->on_start_realtime();
        auto* back = f.page->findChild<QPushButton*>(QStringLiteral("realtime_design_page_back_btn"));
        QVERIFY(back);
        back->click();
        QCOMPARE(f.window().stacked_widget->currentIndex(), 0);
        QVERIFY(f.page->rt_timer->isActive());
    }
};

QTEST_MAIN(RealtimeDesignPageTest)
#include "test_realtime_design_page.moc"
