// Result grids, lists and the dialogs around them as a designer meets them: the designer window opened
// by the application controller after a sign-in, with the global style sheet of its profile, at the
// window's own sizes. Assertions are on geometry and painted pixels.
#include "app/app_controller.h"
#include "core/platform.h"
#include "dialog_recorder.h"
#include "entry_views.h"
#include "loopback_peer.h"
#include "named_child.h"
#include "store/database.h"
#include "temp_runtime.h"
#include "test_main.h"
#include "ui/designer/main_window.h"
#include "ui/services/generations.h"
#include "ui/studios/fabric_replace/fabric_replace_page.h"
#include "ui/studios/generate_worker.h"
#include "ui/studios/kit/history_strip.h"
#include "ui/studios/kit/result_grid.h"
#include "ui/studios/kit/run_view.h"
#include "ui/studios/kit/thumb_button.h"
#include "ui/studios/model_pages/custom_model_page.h"
#include "ui/studios/model_pages/garment_extract_page.h"
#include "ui/studios/pattern_pages/pattern_export_page.h"
#include "ui/studios/pattern_pages/pattern_extract_page.h"
#include "ui/studios/print_replace/print_replace_page.h"
#include "ui/studios/realtime_design/realtime_design_page.h"
#include "ui/studios/style_pages/style_lineart_page.h"
#include "ui/widgets/device_pixmap.h"
#include "ui/widgets/drag_drop_upload_area.h"
#include "waits.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMutex>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Drives the designer window end to end to check how result grids, entry views, history strips and
// dialogs lay out and paint. Each case builds a fresh AppController through open_designer and
// seeds pictures into the library's histories with add_result. It then switches to a page and
// waits with settle or wait_for until previews arrive, before comparing rectangles and grabbed
// pixels. A LoopbackPeer's fallback answers the settings endpoints from a map guarded by a mutex
// and refuses other requests with 404, while InspectingDialogs records dialogs and can look inside
// each first. init gives each case a new user id and dialog seam, and cleanup drops the controller
// and resets environment, style sheet and font so one profile does not shape the next case.
FabricReplacePage* fabric_page(MainWindow* w) {
    return qobject_cast<FabricReplacePage*>(named<QWidget>(w, "fabric_replace_page"));
}

// Looked up again on each call and searched from the fabric page, so it depends on fabric_page
// finding that page first.
EntryView* fabric_results(MainWindow* w) {
    return named<EntryView>(fabric_page(w), "fabric_replace_page_results");
}

// qobject_cast gives null when the named widget is not a StyleLineartPage, so callers that
// dereference the result rely on the page existing with that type.
StyleLineartPage* lineart_page(MainWindow* w) {
    return qobject_cast<StyleLineartPage*>(named<QWidget>(w, "style_lineart_page"));
}

// The dialog seam with a look inside every modal dialog and information box before it is answered.
class InspectingDialogs : public DialogRecorder {
  public:
    // When set, each modal dialog is shown and handed to this callback before the recorder answers
    // it; left empty, dialogs are only recorded.
    std::function<void(QDialog*)> on_modal;
    // Called with no arguments just before an information box is recorded, so a case can inspect
    // the screen at the moment the box would open.
    std::function<void()> on_information;

    // The dialog is shown and events are flushed so its children have real geometry when on_modal
    // measures them, then it is hidden again; the return value always comes from DialogRecorder,
    // so inspecting a dialog does not change what the code under test receives.
    int run_modal(QDialog* dialog) override {
        if (on_modal) {
            dialog->show();
            // Lets the show, polish and layout requests be handled so the labels and inputs
            // measured by on_modal have their final sizes.
            QApplication::processEvents();
            on_modal(dialog);
            dialog->hide();
        }
        return DialogRecorder::run_modal(dialog);
    }
    // on_information runs before the recorder sees the box, while the page is still in the state
    // it was in when it asked for the box.
    void information(QWidget* parent, const QString& title, const QString& text) override {
        if (on_information)
            on_information();
        DialogRecorder::information(parent, title, text);
    }
};

// A worker whose one run fails, as an engine error does.
class FailingWorker : public GenerationThread {
  public:
    // Built with no parent, and log is replaced by a no-op so the worker writes nothing when it
    // logs.
    FailingWorker() : GenerationThread(nullptr) {
        log = [](const QString&) {};
    }

  protected:
    // Emits a failed result at once with no engine call, so the run ends through
    // generation_finished exactly as a run whose engine reported an error.
    void run() override {
        emit generation_finished(GenerationResult::failed_with(QStringLiteral("模型服务中断")));
    }
};

// Polls done while processing events in slices of up to 20 ms until it holds or ms have passed,
// then checks once more, so a condition that turns true right at the deadline still counts.
bool wait_for(const std::function<bool()>& done, int ms = qova_test::kWaitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Only layout items holding a ResultSlot are collected, in layout order; spacers give a null
// widget and other widgets fail the cast, so a grid without slots gives an empty list.
QList<ResultSlot*> slots_of(const QGridLayout* grid) {
    QList<ResultSlot*> out;
    for (int i = 0; i < grid->count(); ++i)
        if (auto* slot = qobject_cast<ResultSlot*>(grid->itemAt(i)->widget()))
            out << slot;
    return out;
}

// Every slot of the grid shows its picture (previews arrive off the GUI thread).
bool previews_shown(const QGridLayout* grid) {
    // A grid with no slots counts as shown, since nothing is waiting for a preview.
    for (const ResultSlot* slot : slots_of(grid))
        if (slot->current_pixmap.isNull())
            return false;
    return true;
}

// Starts at w itself, so a QScrollArea passed in is returned as is; null when neither w nor any
// ancestor is a scroll area.
QScrollArea* scroll_area_of(QWidget* w) {
    for (; w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w))
            return area;
    return nullptr;
}

// A rectangle of `w` in the coordinates of `ancestor`.
QRect rect_in(const QWidget* w, const QWidget* ancestor) {
    // Only the origin is mapped and the size kept, since mapping between widgets only translates.
    return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size());
}

// With QOVA_TEST_PICTURES naming a folder, keeps a picture of what a case looked at.
void keep_picture(QWidget* w, const QString& name) {
    // Does nothing when the variable is unset or the folder cannot be made; the grab is of w's
    // whole top-level window, saved as name.png.
    const QString folder = qEnvironmentVariable("QOVA_TEST_PICTURES");
    if (!folder.isEmpty() && QDir().mkpath(folder))
        w->window()->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// Each RGB channel is compared on its own and alpha is ignored; with the default tolerance 6, red
// 0xEE matches a wanted 0xE8 but 0xEF does not.
bool near_colour(QRgb pixel, const QColor& wanted, int tolerance = 6) {
    return qAbs(qRed(pixel) - wanted.red()) <= tolerance &&
           qAbs(qGreen(pixel) - wanted.green()) <= tolerance &&
           qAbs(qBlue(pixel) - wanted.blue()) <= tolerance;
}

}  // namespace

// Cases share one runtime folder and loopback peer made in initTestCase; each case gets its own
// controller and dialog seam, which cleanup releases.
class ResultViewsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempRuntime> runtime;
    std::unique_ptr<LoopbackPeer> peer;
    std::unique_ptr<InspectingDialogs> dialogs;
    std::unique_ptr<AppController> controller;
    // Application font before any case ran, restored in cleanup so a font change made while one
    // case runs does not reach the next.
    QFont original_font;
    // Guards settings, which the peer's fallback reads and writes and init clears.
    QMutex settings_mutex;
    QVariantMap settings;
    // Advances with each add_result, giving each picture a unique file name and a different hue.
    int picture_serial = 0;
    // Bumped in init before every case, so the first case signs in as 101 and later cases never
    // share an account.
    qint64 user_id = 100;

    // Signs the designer in through the controller and shows the window at `size`.
    MainWindow* open_designer(bool windows_profile, const QSize& size) {
        // FORCE_WINDOWS_UI has to be set before the controller is built for the Windows profile to
        // take effect; cleanup unsets it.
        if (windows_profile)
            qputenv("FORCE_WINDOWS_UI", "1");
        // argc and argv are static so they outlive this call while the controller holds them.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        controller = std::make_unique<AppController>(argc, argv);
        // Signs in with a user payload carrying the current user_id, so folders and library rows
        // made later belong to this case's account.
        controller->on_login_success(QVariantMap{
            {"type", "user"}, {"data", QVariantMap{{"id", user_id}, {"username", "lin"}, {"balance", 12}}}});
        MainWindow* w = controller->main_window;
        // Null here means the sign-in produced no main window; every case checks for it with
        // QVERIFY.
        if (!w)
            return nullptr;
        // The contact dialog that follows a sign-in would open in the middle of a case.
        named<QTimer>(w, "contact_dialog_timer")->stop();
        // The window is sized and shown through controller->stack, the widget actually on screen,
        // not through w.
        controller->stack->resize(size);
        controller->stack->show();
        // Lets the resize and show be processed before any case measures geometry.
        QApplication::processEvents();
        return w;
    }

    // A portrait picture in the designer's folder, put at the head of `history`.
    QString add_result(ImageHistory& history, const QString& folder, const QString& prefix = QString(),
                       const QSize& size = QSize(300, 420)) {
        QImage image(size, QImage::Format_RGB32);
        // Hue steps by 37 degrees per picture, so neighbours differ visibly; serial 10 gives hue
        // 370 % 360 = 10.
        image.fill(QColor::fromHsv((picture_serial * 37) % 360, 90, 220));
        const QString path = QDir(folder).filePath(
            QStringLiteral("%1result_%2.png").arg(prefix).arg(picture_serial++, 4, 10, QLatin1Char('0')));
        // The folder is made before saving because a fresh account's folders need not exist yet.
        QDir().mkpath(folder);
        if (!image.save(path))
            return QString();
        history.insert(0, QDir(path).absolutePath(), image);
        return path;
    }

    void settle(const QGridLayout* grid) {
        // Waits until every slot shows its preview, then processes events once more so layout
        // changes caused by the last preview are applied before measuring.
        QVERIFY(wait_for([grid] { return previews_shown(grid); }));
        QApplication::processEvents();
    }

    // The view laid out, with the previews of its cells on screen there.
    void settle(EntryView* view) {
        // Forces a layout first so wished_rows and visualRect describe the current model.
        view->doItemsLayout();
        QVERIFY(wait_for([view] {
            const auto rows = view->wished_rows();
            // An empty model counts as settled; a first wished row below zero is treated as not
            // ready yet.
            if (view->entries()->entry_count() == 0)
                return true;
            if (rows.first < 0)
                return false;
            for (int row = rows.first; row <= rows.second; ++row) {
                const QModelIndex index = view->entries()->index(row);
                // Rows that do not meet the viewport are skipped, since only cells on screen must
                // show their preview.
                if (!view->visualRect(index).intersects(view->viewport()->rect()))
                    continue;
                const ViewEntry* entry = view->entries()->entry_at(index);
                // A null entry is not waited for; only a real entry whose delegate picture is
                // still null keeps the wait going.
                if (entry && view->delegate()->picture(*entry, view).isNull())
                    return false;
            }
            return true;
        }));
        QApplication::processEvents();
    }

    // Both size profiles: plain, and the Windows profile with its global style sheet.
    static void profile_rows() {
        // Shared data function: each case that calls it runs twice, tagged plain and windows
        // profile.
        QTest::addColumn<bool>("windows");
        QTest::newRow("plain") << false;
        QTest::newRow("windows profile") << true;
    }

  private slots:
    void initTestCase() {
        // Made once for all cases; the peer must exist before the API base URL can point at it.
        runtime = std::make_unique<TempRuntime>();
        peer = std::make_unique<LoopbackPeer>();
        // Settings the window reads and writes are kept; everything else is refused.
        peer->fallback([this](const LoopbackPeer::Request& r) {
            const std::string prefix = "/api/auth/settings";
            QMutexLocker lock(&settings_mutex);
            // A starts-with test for the prefix plus a slash: GET /api/auth/settings/theme returns
            // the stored value for theme, and an unknown key falls through to the 404 below.
            if (r.method == "GET" && r.path.rfind(prefix + "/", 0) == 0) {
                // Everything after the prefix and its slash is the key.
                const QString key = QString::fromStdString(r.path.substr(prefix.size() + 1));
                if (settings.contains(key))
                    return LoopbackPeer::Reply::json(
                        QVariantMap{{"key", key}, {"value", settings.value(key)}});
            }
            // A POST to the prefix itself stores the body's key and value, overwriting any earlier
            // value for the same key.
            if (r.method == "POST" && r.path == prefix) {
                const QVariantMap body = r.json().toMap();
                settings.insert(body.value("key").toString(), body.value("value"));
                return LoopbackPeer::Reply::json(QVariantMap{{"ok", true}});
            }
            return LoopbackPeer::Reply::json(QVariantMap{{"detail", "未找到"}}, 404);
        });
        // The window's API requests go to the peer's base URL with /api appended.
        qputenv("QOVA_API_BASE_URL", (peer->base_url() + "/api").toUtf8());
        // Captured before any case can change it, for cleanup to restore.
        original_font = QApplication::font();
    }
    void init() {
        // A fresh account, so its folders and library rows are this case's alone.
        ++user_id;
        // A new seam per case, so dialog counts and titles start empty.
        dialogs = std::make_unique<InspectingDialogs>();
        QMutexLocker lock(&settings_mutex);
        // Cleared under the lock, since the peer's fallback reads and writes this same map.
        settings.clear();
    }
    void cleanup() {
        // The controller, and with it the window, goes first; the OS override, style sheet and
        // font are reset so the Windows profile of one case does not shape the next.
        controller.reset();
        dialogs.reset();
        qunsetenv("FORCE_WINDOWS_UI");
        platform::set_os_for_testing(std::nullopt);
        qApp->setStyleSheet(QString());
        QApplication::setFont(original_font);
    }

    void grid_after_error_data() { profile_rows(); }
    // A failed run leaves the grid as it was before the run: no empty first cell, nothing shifted.
    void grid_after_error() {
        QFETCH(bool, windows);
        MainWindow* w = open_designer(windows, QSize(1400, 900));
        QVERIFY(w);
        w->on_feature_clicked(QStringLiteral("fabric_replace"));
        // Three results are seeded before any run, giving the grid a known three-entry state to
        // return to.
        for (int i = 0; i < 3; ++i)
            QVERIFY(!add_result(w->library().histories.generated_history,
                                w->library().folders.generated_images_dir)
                         .isEmpty());
        // The page reloads from history and the view settles before the run starts, so the later
        // comparison is against a laid-out grid.
        fabric_page(w)->update_generated_images();
        settle(fabric_results(w));

        Generations& generations = w->billing().generations;
        // The order writes into the generated history and gets its worker from engine_call, here
        // one whose run always fails.
        GenerationOrder order;
        order.history = &w->library().histories.generated_history;
        order.engine_call = [] { return new FailingWorker; };
        RunView view;
        // RunView points page_runs::follow at the fabric results view, the view whose rows are
        // checked afterwards.
        view.view = fabric_results(w);
        QWidget* page = named<QWidget>(w, "fabric_replace_page");
        // follow must accept the run started for the page; the case then waits until Generations
        // is no longer busy.
        QVERIFY(page_runs::follow(page, generations.start(page, std::move(order)), std::move(view)));
        QVERIFY(wait_for([&generations] { return !generations.busy(); }));
        // Exactly one critical box reports the failure.
        QCOMPARE(dialogs->count(QStringLiteral("critical")), 1);
        QApplication::processEvents();

        EntryView* results = fabric_results(w);
        QVERIFY(!results->entries()->loading());
        // Still three rows: the failed run added none and left no loading row behind.
        QCOMPARE(results->entries()->rowCount(), 3);
        results->doItemsLayout();
        // Entry 0's rect is the reference for columns and rows below.
        const QRect first = results->entry_rect(0);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(results->entries()->entry(i).path,
                     w->library().histories.generated_history.paths().at(i));
            // Entry i in row i / 2, column i % 2, the first cell where the loading cell stood.
            const QRect cell = results->entry_rect(i);
            QVERIFY2(cell.isValid(), qPrintable(QStringLiteral("cell %1 is not laid out").arg(i)));
            // Columns by left edge: entries 0 and 2 share entry 0's left, entry 1 does not; rows
            // by top: entries 0 and 1 share its top, entry 2 does not.
            QCOMPARE(cell.left() == first.left(), i % 2 == 0);
            QCOMPARE(cell.top() == first.top(), i / 2 == 0);
        }
        // The first cell sits 16 px in from the view's parent on both axes.
        QCOMPARE(results->viewport()->mapTo(results->parentWidget(), first.topLeft()), QPoint(16, 16));
    }

    void slots_keep_their_content_height_data() {
        // Line-art rows check the slot grid, fabric rows the entry view; results is how many
        // pictures are seeded.
        QTest::addColumn<QString>("feature");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<int>("results");
        QTest::newRow("line art, one result") << "style_to_lineart" << false << 1;
        QTest::newRow("line art, one result, windows profile") << "style_to_lineart" << true << 1;
        QTest::newRow("fabric, one result") << "fabric_replace" << false << 1;
        QTest::newRow("fabric, three results") << "fabric_replace" << false << 3;
    }
    // Slots are as tall as their picture and captions, from the top of the grid; a caption sits right
    // under its picture, whatever room the panel has.
    void slots_keep_their_content_height() {
        QFETCH(QString, feature);
        QFETCH(bool, windows);
        QFETCH(int, results);
        MainWindow* w = open_designer(windows, QSize(1400, 900));
        QVERIFY(w);
        const bool lineart = feature == QLatin1String("style_to_lineart");
        // The history and folder are chosen per feature so the page under test lists the seeded
        // pictures.
        ImageHistory& history =
            lineart ? w->library().histories.lineart_history : w->library().histories.generated_history;
        const QString folder =
            lineart ? w->library().folders.lineart_images_dir : w->library().folders.generated_images_dir;
        for (int i = 0; i < results; ++i)
            QVERIFY(!add_result(history, folder, QString(), QSize(600, 420)).isEmpty());
        // Pictures are already in history when the page is first shown.
        w->on_feature_clicked(feature);
        if (!lineart) {
            // Cells of the view: as tall as the picture fitted into 300 x 300, at least 220, from the top.
            EntryView* cells = fabric_results(w);
            settle(cells);
            QCOMPARE(cells->entries()->entry_count(), results);
            for (int i = 0; i < cells->entries()->entry_count(); ++i) {
                const QRect cell = cells->entry_rect(i);
                // Less than half the panel: a cell must not stretch to fill spare height.
                QVERIFY2(cell.height() < cells->viewport()->height() / 2,
                         qPrintable(QStringLiteral("cell %1 px high in a %2 px panel")
                                        .arg(cell.height())
                                        .arg(cells->viewport()->height())));
                // 600 x 420 scaled into 300 x 300 gives height 210, so the expected cell height is
                // max(220, 210) = 220.
                QCOMPARE(cell.height(),
                         std::max(220, QSize(600, 420).scaled(300, 300, Qt::KeepAspectRatio).height()));
                const QPixmap picture = cells->delegate()->picture(cells->entries()->entry(i), cells);
                QVERIFY(!picture.isNull());
                // The delegate's picture rect for the picture's logical size lies inside the cell,
                // so the picture is not cut.
                QVERIFY(cell.contains(
                    cells->delegate()->picture_rect(cell, device_pixmap::logical_size(picture))));
            }
            // The first cell's top is 16 px below the top of the view's parent, as in
            // grid_after_error.
            QCOMPARE(cells->viewport()->mapTo(cells->parentWidget(), cells->entry_rect(0).topLeft()).y(), 16);
            keep_picture(w, QStringLiteral("slots-") + QString::fromLatin1(QTest::currentDataTag()));
            // The fabric rows end here; what follows checks the line-art slot grid.
            return;
        }
        QGridLayout* grid = named_layout<QGridLayout>(lineart_page(w), "style_lineart_page_result_frame");
        settle(grid);

        // The panel's viewport height is the yardstick for slot height.
        const QScrollArea* area = scroll_area_of(grid->parentWidget());
        QVERIFY(area);
        const QList<ResultSlot*> shown = slots_of(grid);
        QCOMPARE(shown.size(), results);
        for (ResultSlot* slot : shown) {
            QVERIFY2(slot->height() < area->viewport()->height() / 2,
                     qPrintable(QStringLiteral("slot %1 px high in a %2 px panel")
                                    .arg(slot->height())
                                    .arg(area->viewport()->height())));
            // A slot's height is its size hint or 220, whichever is larger.
            QCOMPARE(slot->height(), std::max(220, slot->sizeHint().height()));
            // The picture is whole, and what follows it starts right under it.
            const QRect picture = named<QLabel>(slot, "result_slot_image")->geometry();
            // The picture label is exactly as tall as the pixmap it shows.
            QCOMPARE(picture.height(), slot->current_pixmap.height());
            QVERIFY2(slot->rect().contains(picture),
                     qPrintable(QStringLiteral("picture to y %1 in a %2 px slot")
                                    .arg(picture.bottom())
                                    .arg(slot->height())));
            // Finds the topmost visible label other than the picture; it stays -1 when the slot
            // has no such caption, and then no gap is checked.
            int first_caption = -1;
            for (QLabel* caption : slot->findChildren<QLabel*>()) {
                if (caption != named<QLabel>(slot, "result_slot_image") && caption->isVisible() &&
                    (first_caption < 0 || caption->y() < first_caption))
                    first_caption = caption->y();
            }
            // At most 24 px between the picture's bottom and the first caption.
            if (first_caption >= 0)
                QVERIFY2(first_caption - picture.bottom() <= 24,
                         qPrintable(QStringLiteral("caption %1 px under its picture")
                                        .arg(first_caption - picture.bottom())));
        }
        // A single slot starts at the grid's top margin instead of sitting lower in the panel.
        if (results == 1)
            QCOMPARE(shown.first()->y(), grid->contentsMargins().top());
        keep_picture(w, QStringLiteral("slots-") + QString::fromLatin1(QTest::currentDataTag()));
    }

    // Five hundred results keep every cell at its size; the panel scrolls to the last, and the view holds
    // no widget per result.
    void five_hundred_results_scroll() {
        MainWindow* w = open_designer(false, QSize(1400, 900));
        QVERIFY(w);
        // Small 60 x 84 pictures: cells must still reach the 220 px minimum whatever the picture
        // size.
        for (int i = 0; i < 500; ++i)
            QVERIFY(!add_result(w->library().histories.generated_history,
                                w->library().folders.generated_images_dir, QString(), QSize(60, 84))
                         .isEmpty());
        w->on_feature_clicked(QStringLiteral("fabric_replace"));
        EntryView* results = fabric_results(w);
        settle(results);
        QCOMPARE(results->entries()->entry_count(), 500);
        // Waits until entry 499 has a valid rect before any cell size is read.
        QVERIFY(wait_for([results] { return results->entry_rect(499).isValid(); }));
        for (int i = 0; i < 500; ++i)
            QVERIFY2(results->entry_rect(i).height() >= 220,
                     qPrintable(QStringLiteral("a cell %1 px high").arg(results->entry_rect(i).height())));
        // Fewer than 12 child widgets of any kind, so the number of widgets does not grow with 500
        // results.
        QVERIFY(results->findChildren<QWidget*>().size() < 12);

        QScrollBar* bar = results->verticalScrollBar();
        // At most two cells per row gives at least 250 rows of at least 220 px, so the scroll
        // range must exceed 250 * 220 = 55000.
        QVERIFY(bar->maximum() > 250 * 220);
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        const QRect last = results->entry_rect(499);
        // At the bottom of the range the last cell is wholly visible, with 12 px of viewport left
        // below it.
        QVERIFY(results->viewport()->rect().contains(last));
        QCOMPARE(results->viewport()->height() - last.bottom() - 1, 12);
    }

    void extraction_grid_fits_beside_scroll_bar_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QSize>("size");
        QTest::newRow("plain, 1200 x 1000") << false << QSize(1200, 1000);
        // The Windows profile's narrowest window.
        QTest::newRow("windows profile, 1360 x 1000") << true << QSize(1360, 1000);
    }
    // Four extraction results in a 1000 px high window at its narrowest: the panel scrolls and both columns
    // stay whole beside the scroll bar. A single library card keeps its size at the top left of its panel.
    void extraction_grid_fits_beside_scroll_bar() {
        QFETCH(bool, windows);
        QFETCH(QSize, size);
        MainWindow* w = open_designer(windows, size);
        QVERIFY(w);
        // Four pictures become results; a fifth goes to the pattern library and is then dropped
        // from history, so it shows only as a library card.
        for (int i = 0; i < 4; ++i)
            QVERIFY(!add_result(w->library().histories.pe_history, w->library().folders.pattern_extract_dir)
                         .isEmpty());
        const QString in_library =
            add_result(w->library().histories.pe_history, w->library().folders.pattern_extract_dir);
        controller->db->add_to_pattern_library(user_id, in_library);
        // remove_at(0) takes out the fifth picture, which add_result put at the head.
        w->library().histories.pe_history.remove_at(0);
        w->on_feature_clicked(QStringLiteral("pattern_extract"));
        auto* page = qobject_cast<PatternExtractPage*>(named<QWidget>(w, "pattern_extract_page"));
        QVERIFY(page);
        settle(named_layout<QGridLayout>(page, "pe_result_frame"));

        QWidget* content = named_layout<QGridLayout>(page, "pe_result_frame")->parentWidget();
        const QScrollArea* area = scroll_area_of(content);
        QVERIFY(area);
        // Four results must overflow the 1000 px window, so the panel's vertical scroll bar shows.
        QOVA_TRY_VERIFY(area->verticalScrollBar()->isVisible());
        const QList<ResultSlot*> shown = slots_of(named_layout<QGridLayout>(page, "pe_result_frame"));
        QCOMPARE(shown.size(), 4);
        for (ResultSlot* slot : shown) {
            // The slot's rect in viewport coordinates lies within the viewport's width, so no
            // column runs under the scroll bar.
            const QRect in_view = rect_in(slot, area->viewport());
            QVERIFY2(in_view.right() < area->viewport()->width(),
                     qPrintable(QStringLiteral("slot reaches x %1 in a %2 px view")
                                    .arg(in_view.right())
                                    .arg(area->viewport()->width())));
            QVERIFY(in_view.left() >= 0);
            // The picture is shown whole, shrunk when the column is narrower than it.
            const QLabel* picture = named<QLabel>(slot, "result_slot_image");
            QVERIFY(picture->pixmap());
            // The shown pixmap is no wider than the label's contents, so a wide picture is scaled
            // down, not cropped.
            QVERIFY(picture->pixmap()->width() <= picture->contentsRect().width());
            QVERIFY(slot->rect().contains(picture->geometry()));
        }

        keep_picture(w, QStringLiteral("extraction-") + QString::fromLatin1(QTest::currentDataTag()));
        const QList<QFrame*> cards =
            named<QWidget>(page, "pe_lib_container")->findChildren<QFrame*>(QStringLiteral("pe_lib_card"));
        QCOMPARE(cards.size(), 1);
        const QFrame* card = cards.first();
        const QMargins margins = named_layout<QGridLayout>(page, "pe_lib_container")->contentsMargins();
        // The card sits at the container's top-left margin, at its size hint and below half the
        // container's width, so it is not stretched across the panel.
        QCOMPARE(card->pos(), QPoint(margins.left(), margins.top()));
        QCOMPARE(card->size(), card->sizeHint());
        QVERIFY(card->width() < named<QWidget>(page, "pe_lib_container")->width() / 2);
    }

    // The extraction's loading row is gone from the screen before its completion box opens.
    void garment_loading_row_hidden_before_box() {
        MainWindow* w = open_designer(false, QSize(1400, 900));
        QVERIFY(w);
        w->on_feature_clicked(QStringLiteral("garment_extract"));
        auto* page = qobject_cast<GarmentExtractPage*>(named<QWidget>(w, "garment_extract_page"));
        QVERIFY(page);
        // The source picture is saved into the style history and loaded into the upload area.
        const QString source =
            add_result(w->library().histories.style_history, w->library().folders.style_images_dir);
        named<DragDropUploadArea>(page, "garment_upload_area")
            ->show_image(QPixmap(source), source, true, true);
        // The engine output is written under the runtime's engine folder; add_result also puts it
        // at the head of the style history.
        const QString engine_output =
            add_result(w->library().histories.style_history, runtime->path(QStringLiteral("engine")));
        // The page's engine call is replaced so the extraction returns that one path without a
        // model.
        page->engine_call = [engine_output](AIModel&, const GarmentExtractPage::Arguments&) {
            return GenerationResult::from_paths({engine_output});
        };
        // -1 means the information box has not opened yet; the handler sets it to the number of
        // loading rows visible at that moment.
        int loading_rows_seen = -1;
        dialogs->on_information = [page, &loading_rows_seen] {
            keep_picture(page, QStringLiteral("garment-box-open"));
            loading_rows_seen = 0;
            for (QFrame* row : named<QListWidget>(page, "garment_result_list")
                                   ->findChildren<QFrame*>(QStringLiteral("list_loading_row")))
                if (row->isVisible())
                    ++loading_rows_seen;
        };
        // Clicking starts the extraction; the case waits until the completion box has been seen,
        // then requires that no loading row was visible then.
        named<QPushButton>(page, "garment_extract_btn")->click();
        QVERIFY(wait_for([&] { return loading_rows_seen >= 0; }));
        QCOMPARE(loading_rows_seen, 0);
    }

    void default_model_item_drawn_as_default_data() { profile_rows(); }
    // The default model picture's item has its own colours and its text stays under the picture.
    void default_model_item_drawn_as_default() {
        QFETCH(bool, windows);
        MainWindow* w = open_designer(windows, QSize(1400, 900));
        QVERIFY(w);
        auto* page = qobject_cast<CustomModelPage*>(named<QWidget>(w, "custom_model_page"));
        QVERIFY(page);
        const QString model_dir = w->library().folders.generated_images_dir;
        // Two custom-model pictures; the second one added ends up at the head of history.
        add_result(w->library().histories.generated_history, model_dir,
                   QStringLiteral("custom_model_20261216_010203_"));
        const QString chosen = add_result(w->library().histories.generated_history, model_dir,
                                          QStringLiteral("custom_model_20261216_010204_"));
        // The account's default-model setting is the head of history, which is the second picture,
        // the one kept as chosen.
        w->session()._set_setting(QStringLiteral("user_%1_default_model_image").arg(user_id),
                                  w->library().histories.generated_history.paths().first());
        w->_switch_sidebar(QStringLiteral("custom_model"));
        QListWidget* list = named<QListWidget>(page, "custom_model_result_list");
        // Waits until the list holds exactly two items and each has its icon.
        QVERIFY(wait_for([list] {
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->icon().isNull())
                    return false;
            return list->count() == 2;
        }));
        // Selection and current row are cleared so the item paints with its own background, not
        // the selection colour.
        list->clearSelection();
        list->setCurrentRow(-1);
        QApplication::processEvents();
        QListWidgetItem* item = list->item(0);
        // The first item carries the default marker and its UserRole path ends with the chosen
        // file's name.
        QVERIFY(item->text().startsWith(QStringLiteral("【默认】")));
        QVERIFY(item->data(Qt::UserRole).toString().endsWith(QFileInfo(chosen).fileName()));

        keep_picture(w, QStringLiteral("default-model-") + QString::fromLatin1(QTest::currentDataTag()));
        const QImage shot = list->viewport()->grab().toImage();
        const QRect cell = list->visualItemRect(item);
        // Right of the picture (220 px wide) inside the cell, where only the item's background shows.
        const QPoint background(cell.right() - 6, cell.top() + cell.height() / 2);
        // The grabbed image is in device pixels, so the logical point is scaled by the device
        // pixel ratio before the pixel is read.
        QVERIFY2(near_colour(shot.pixel(background * shot.devicePixelRatio()), QColor(0xE8, 0xDE, 0xF8)),
                 qPrintable(QColor(shot.pixel(background)).name()));
        // The other, non-default item must not show the default background at the same spot.
        const QRect other = list->visualItemRect(list->item(1));
        QVERIFY(!near_colour(shot.pixel(QPoint(other.right() - 6, other.top() + other.height() / 2)),
                             QColor(0xE8, 0xDE, 0xF8)));
        // Under the picture only: the rows just above the picture's bottom hold no text colour.
        const int picture_bottom = cell.top() + 300;
        const QColor text(0x4A, 0x2A, 0x8A);
        int text_pixels_on_picture = 0;
        // Scans the 28 rows from 30 to 3 px above that bottom across the cell, with a wider
        // tolerance of 24 so anti-aliased text is caught.
        for (int y = picture_bottom - 30; y < picture_bottom - 2; ++y)
            for (int x = cell.left(); x < cell.right(); ++x)
                if (near_colour(shot.pixel(x, y), text, 24))
                    ++text_pixels_on_picture;
        QCOMPARE(text_pixels_on_picture, 0);
    }

    // A long pattern name grows its card downwards; the number stays under the 180 px picture.
    void long_pattern_name_stays_under_picture() {
        MainWindow* w = open_designer(false, QSize(1400, 900));
        QVERIFY(w);
        const QString path =
            add_result(w->library().histories.pe_history, w->library().folders.pattern_extract_dir);
        // A name long enough to wrap at the card's width.
        controller->db->add_to_pattern_library(
            user_id, path,
            QStringLiteral("春夏系列手绘水彩大花卉印花图案（复古色调，适用于连衣裙与衬衫的满版排列）"));
        w->_switch_sidebar(QStringLiteral("pattern_library"));
        QApplication::processEvents();
        auto* view = named<EntryView>(named<QWidget>(w, "pattern_library_page"), "pl_grid");
        QCOMPARE(view->entries()->entry_count(), 1);
        const QRect card = laid_out_rect(view, 0);
        const EntryLook& look = view->delegate()->look();
        keep_picture(w, QStringLiteral("pattern-library"));
        // The picture band is 180 px, which the height arithmetic below builds on.
        QCOMPARE(look.picture_band, 180);
        // The name wraps onto more lines than one, and the card grows by them.
        const QString name = view->entries()->entry(0).name;
        const int inset = int(look.border);  // the card's contents lie inside its border
        // The name is measured at the card's width less the border on both sides.
        const int name_height = view->delegate()->name_height(name, card.width() - 2 * inset);
        QVERIFY(name_height > QFontMetrics(look.name_font).height());
        // The number's bottom: card top, border, 180 px band, spacing, one line of the number
        // font.
        const int number_bottom =
            card.top() + inset + 180 + look.caption_spacing + QFontMetrics(look.number_font).height();
        // The card's exclusive bottom is the number's bottom plus spacing, the wrapped name's
        // height, bottom padding and border; with border 1, spacing 6, padding 8 and a 40 px name,
        // a card at y 0 ends at 1 + 180 + 6 + h + 6 + 40 + 8 + 1, where h is one number line.
        QCOMPARE(card.bottom() + 1,
                 number_bottom + look.caption_spacing + name_height + look.bottom_padding + inset);
        // Painted so: the name's ink lies under the number and inside the card, none below it.
        // The viewport draws on the page behind it: the picture is taken of the window.
        const QImage shot = w->grab().toImage();
        // Offset of the viewport inside the window, added to view coordinates when reading the
        // window's image.
        const QPoint at = view->viewport()->mapTo(w, QPoint(0, 0));
        // Counts pixels within 40 of the name colour in a box given in view coordinates, skipping
        // points outside the grabbed image.
        const auto ink_in = [&shot, &look, at](int top, int bottom, int left, int right) {
            int n = 0;
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x)
                    if (shot.rect().contains(at + QPoint(x, y)))
                        n += near_colour(shot.pixel(at + QPoint(x, y)), look.name_color, 40) ? 1 : 0;
            return n;
        };
        // Some ink between the number and the card's bottom, none in the 18 rows starting 2 px
        // below the card.
        QVERIFY(ink_in(number_bottom + look.caption_spacing, card.bottom(), card.left(), card.right()) > 0);
        QCOMPARE(ink_in(card.bottom() + 2, card.bottom() + 20, card.left(), card.right()), 0);
    }

    void pages_hear_what_other_pages_add_data() {
        QTest::addColumn<QString>("feature");
        QTest::addColumn<QString>("source");
        QTest::newRow("line-art results, a realtime capture") << "style_to_lineart"
                                                              << "realtime";
        QTest::newRow("export strip, a realtime capture") << "pattern_export"
                                                          << "realtime";
        QTest::newRow("fabric results, another page's result") << "fabric_replace"
                                                               << "result";
        QTest::newRow("print library strip, an extracted pattern") << "pattern_replace"
                                                                   << "pattern_library";
    }
    // The page on screen shows what another page has just added to a history or library it lists; no
    // page refreshes another.
    void pages_hear_what_other_pages_add() {
        QFETCH(QString, feature);
        QFETCH(QString, source);
        MainWindow* w = open_designer(false, QSize(1400, 900));
        QVERIFY(w);
        w->on_feature_clicked(feature);
        QApplication::processEvents();

        QString added;
        // Each source adds its picture the way another page does: saving a realtime capture as
        // line art, inserting into the generated history, or adding an extracted pattern to the
        // library.
        if (source == QLatin1String("realtime")) {
            auto* realtime = qobject_cast<RealtimeDesignPage*>(named<QWidget>(w, "realtime_design_page"));
            QVERIFY(realtime);
            // A 64 x 48 single-colour capture is saved as line art, and the page records the path
            // it wrote.
            realtime->realtime_last_capture = QImage(64, 48, QImage::Format_RGB888);
            realtime->realtime_last_capture.fill(Qt::darkCyan);
            realtime->on_save_lineart();
            added = realtime->realtime_last_capture_path;
        } else if (source == QLatin1String("result")) {
            // Made absolute to match the path add_result put into history.
            added = QDir(add_result(w->library().histories.generated_history,
                                    w->library().folders.generated_images_dir))
                        .absolutePath();
        } else {
            auto* extract = qobject_cast<PatternExtractPage*>(named<QWidget>(w, "pattern_extract_page"));
            QVERIFY(extract);
            added = add_result(w->library().histories.pe_history, w->library().folders.pattern_extract_dir);
            extract->add_to_pattern_library(added);
            // Adding to the library confirms through a dialog whose title the recorder keeps.
            QCOMPARE(dialogs->last().title, QStringLiteral("已加入图案库"));
        }
        QVERIFY(!added.isEmpty());

        // Whatever each page shows first; it stays empty when the page shows nothing, which fails
        // the comparison.
        QString shown;
        if (feature == QLatin1String("fabric_replace")) {
            const QStringList listed = view_paths(fabric_results(w));
            if (!listed.isEmpty())
                shown = listed.first();
        } else if (feature == QLatin1String("style_to_lineart")) {
            const QList<ResultSlot*> made =
                slots_of(named_layout<QGridLayout>(lineart_page(w), "style_lineart_page_result_frame"));
            if (!made.isEmpty())
                shown = made.first()->current_image_path;
        } else if (feature == QLatin1String("pattern_export")) {
            auto* strip =
                named<HistoryStrip>(named<QWidget>(w, "pattern_export_page"), "pattern_export_lineart_strip");
            if (strip->thumbnail_count() > 0)
                shown = qobject_cast<ThumbButton*>(strip->thumbnail(0))->image_path;
        } else {
            HistoryStrip* strip =
                named<HistoryStrip>(named<QWidget>(w, "pattern_replace_page"), "pattern_library_strip");
            if (strip->thumbnail_count() > 0)
                shown = qobject_cast<HistoryTile*>(strip->thumbnail(0))->image_path;
        }
        QCOMPARE(shown, added);
    }

    void dialogs_show_their_content_whole_data() { profile_rows(); }
    // The contact dialog's QR picture, the production detail's labels and the password placeholders
    // are all shown whole.
    void dialogs_show_their_content_whole() {
        QFETCH(bool, windows);
        // A 600 x 600 QR image is written into the runtime's assets folder before the window
        // opens, so the contact dialog has a large picture to fit.
        QImage qr(600, 600, QImage::Format_RGB32);
        qr.fill(Qt::black);
        QDir().mkpath(runtime->path(QStringLiteral("assets")));
        QVERIFY(qr.save(runtime->path(QStringLiteral("assets/wechat_qr.png"))));
        MainWindow* w = open_designer(windows, QSize(1400, 900));
        QVERIFY(w);

        QStringList checked;
        // Each modal dialog is inspected while shown: its name is recorded, and QVERIFY2 failures
        // inside this callback mark the case as failed.
        dialogs->on_modal = [&checked](QDialog* dialog) {
            checked << dialog->objectName();
            keep_picture(dialog, dialog->objectName() + QLatin1Char('-') +
                                     QString::fromLatin1(QTest::currentDataTag()));
            for (QLabel* label : dialog->findChildren<QLabel*>()) {
                if (!label->isVisible())
                    continue;
                // Labels with a pixmap need a contents rect at least as large as the pixmap; text
                // labels that do not wrap need at least their size-hint width.
                if (const QPixmap* pixmap = label->pixmap(); pixmap && !pixmap->isNull()) {
                    QVERIFY2(label->contentsRect().height() >= pixmap->height() &&
                                 label->contentsRect().width() >= pixmap->width(),
                             qPrintable(dialog->objectName() + QStringLiteral(": picture cut")));
                } else if (!label->text().isEmpty() && !label->wordWrap()) {
                    QVERIFY2(
                        label->width() >= label->sizeHint().width(),
                        qPrintable(dialog->objectName() + QStringLiteral(": label cut: ") + label->text()));
                }
            }
            for (QLineEdit* input : dialog->findChildren<QLineEdit*>()) {
                if (input->placeholderText().isEmpty() || !input->isVisible())
                    continue;
                // The text area is asked of the input's own style, so padding from the style in
                // effect for the input is counted.
                QStyleOptionFrame option;
                option.initFrom(input);
                const QRect text_area =
                    input->style()->subElementRect(QStyle::SE_LineEditContents, &option, input);
                QVERIFY2(
                    text_area.width() >= input->fontMetrics().horizontalAdvance(input->placeholderText()),
                    qPrintable(dialog->objectName() + QStringLiteral(": placeholder cut: ") +
                               input->placeholderText()));
            }
        };
        // The three dialogs open in this order, which the final comparison also requires.
        w->show_feedback_contact_dialog();
        const QString image =
            add_result(w->library().histories.generated_history, w->library().folders.generated_images_dir);
        // One production library item gives the detail dialog something to open.
        controller->db->add_to_production_library(user_id, image);
        w->_switch_sidebar(QStringLiteral("library"));
        const QVariantList items = controller->db->get_production_library(user_id);
        QCOMPARE(items.size(), 1);
        w->_open_library_detail(items.first().toMap());
        w->change_password();
        // Exactly these three dialogs, in this order, went through run_modal; any other modal
        // opened meanwhile breaks the comparison.
        QCOMPARE(checked,
                 (QStringList{"feedback_contact_dialog", "library_detail_dialog", "password_dialog"}));
    }
};

QOVA_TEST_MAIN(ResultViewsTest)
#include "test_result_views.moc"
