// The garment extract page: free runs (no balance check, no hold), its checks, the category key, the
// boxes and status lines, the list of its own copies and the strip of every page's newest images.
#include "model_fixture.h"
#include "named_child.h"
#include "test_main.h"
#include "ui/services/loading_indicators.h"
#include "ui/studios/kit/history_strip.h"
#include "ui/studios/model_pages/garment_extract_page.h"
#include "ui/studios/model_pages/virtual_tryon_page.h"
#include "ui/widgets/drag_drop_upload_area.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

namespace {

using ExtractEngine = ScriptedEngine<GarmentExtractPage>;

// Gives the garment area a picture together with its file path, which is what the page's checks
// need before a run; the area's current_image_path, not this file path, is what later reaches the
// engine.
void upload(ModelFixture& f, GarmentExtractPage* page) {
    const QString file = f.picture("in/look.png");
    named<DragDropUploadArea>(page, "garment_upload_area")->show_image(QPixmap(file), file);
}

// Any request to the billing side of the back end.
size_t billing_requests(const ModelFixture& f) {
    // Sums the requests to the account lookup and to the hold and settle endpoints, so a single
    // zero proves that a run touched no part of billing.
    return f.requests_to("/api/auth/me").size() + f.requests_to("/api/billing/precharge").size() +
           f.requests_to("/api/billing/finalize").size();
}

}  // namespace

// Each slot builds its own ModelFixture and page, so no history, dialog log or generation slot
// carries over from one case to the next.
class GarmentExtractPageTest : public QObject {
    Q_OBJECT

  private slots:
    void checks_data();
    void checks();
    void category_and_quality_reach_engine_data();
    void category_and_quality_reach_engine();
    void free_run_outcomes_data();
    void free_run_outcomes();
    void loading_row_while_running_and_one_slot();
    void engine_failure();
    void list_and_strip();
};

// State 0 leaves the upload area empty; state 1 shows a pixmap with an empty path. Each state must
// produce its own warning text.
void GarmentExtractPageTest::checks_data() {
    QTest::addColumn<int>("state");  // 0 nothing, 1 a picture without a file
    QTest::addColumn<QString>("text");
    QTest::newRow("no upload") << 0 << "请先上传款式图";
    QTest::newRow("no path") << 1 << "请重新上传图片";
}

void GarmentExtractPageTest::checks() {
    QFETCH(int, state);
    QFETCH(QString, text);
    ModelFixture f;
    GarmentExtractPage* page = f.page<GarmentExtractPage>();
    // An empty path with a visible picture is the case the page must still reject, asking for a
    // new upload rather than reporting that nothing was uploaded.
    if (state == 1)
        named<DragDropUploadArea>(page, "garment_upload_area")
            ->show_image(QPixmap(f.picture("in/look.png")), QString(), true, true);
    named<QPushButton>(page, "garment_extract_btn")->click();
    // A failed check stops the run before it starts: exactly one warning appears, the shared
    // generation slot stays free and the status label keeps its ready text.
    QCOMPARE(f.dialogs.count("warning"), 1);
    QCOMPARE(f.dialogs.last().text, text);
    QVERIFY(!f.ws().billing.generations.busy());
    QCOMPARE(named<QLabel>(page, "garment_status_label")->text(),
             QStringLiteral("就绪：上传款式图后点击“一键提取服装”。"));
}

// The button column is an index into type_group, and -1 keeps the default, which must send "top".
// Index 6 must send "bag" and index 3 must send "set". four_k clicks the last quality button;
// otherwise 2k is expected.
void GarmentExtractPageTest::category_and_quality_reach_engine_data() {
    QTest::addColumn<int>("button");  // -1: untouched
    QTest::addColumn<bool>("four_k");
    QTest::addColumn<QString>("key");
    QTest::newRow("untouched") << -1 << false << "top";
    QTest::newRow("bag, 4k") << 6 << true << "bag";
    QTest::newRow("set") << 3 << false << "set";
}

void GarmentExtractPageTest::category_and_quality_reach_engine() {
    QFETCH(int, button);
    QFETCH(bool, four_k);
    QFETCH(QString, key);
    ModelFixture f;
    Services& w = f.ws();
    GarmentExtractPage* page = f.page<GarmentExtractPage>();
    // The indices in the data rows rely on exactly seven category buttons in this order.
    QCOMPARE(named<QButtonGroup>(page, "type_group")->buttons().size(), 7);
    ExtractEngine engine;
    // The engine is installed before the click, so the run records its arguments in engine.calls
    // instead of doing real work.
    engine.install(page);
    upload(f, page);
    if (button >= 0)
        named<QButtonGroup>(page, "type_group")->button(button)->click();
    if (four_k)
        named<QButtonGroup>(page, "quality_group")->buttons().last()->click();
    named<QPushButton>(page, "garment_extract_btn")->click();
    // The running text is set synchronously by the click, before wait_idle lets the run finish and
    // replace it.
    QCOMPARE(named<QLabel>(page, "garment_status_label")->text(), QStringLiteral("正在提取中，请稍候..."));
    QVERIFY(wait_idle(w));
    QCOMPARE(engine.calls.size(), 1);
    // The category key, the quality and the image path all come from the page state at the moment
    // of the click.
    QCOMPARE(engine.calls.first().garment_type, key);
    QCOMPARE(engine.calls.first().quality, four_k ? QStringLiteral("4k") : QStringLiteral("2k"));
    QCOMPARE(engine.calls.first().image_path,
             named<DragDropUploadArea>(page, "garment_upload_area")->current_image_path);
}

// real and mock give the number of real and placeholder files the engine returns. Placeholders
// count toward the success total: 1+1 reports 2 and 0+1 reports 1. Only 0+0 gives the warning box
// and the failure status.
void GarmentExtractPageTest::free_run_outcomes_data() {
    QTest::addColumn<int>("real");
    QTest::addColumn<int>("mock");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("status");
    QTest::newRow("real") << 1 << 0 << "information"
                          << "已成功提取 1 张白底正面图。"
                          << "提取完成：已输出白底正面图，可直接用于选款。";
    QTest::newRow("placeholders count too") << 1 << 1 << "information"
                                            << "已成功提取 2 张白底正面图。"
                                            << "提取完成：已输出白底正面图，可直接用于选款。";
    QTest::newRow("placeholder only") << 0 << 1 << "information"
                                      << "已成功提取 1 张白底正面图。"
                                      << "提取完成：已输出白底正面图，可直接用于选款。";
    QTest::newRow("nothing") << 0 << 0 << "warning"
                             << "未返回有效图片，请重试。"
                             << "提取失败：未返回有效图片。";
}

void GarmentExtractPageTest::free_run_outcomes() {
    QFETCH(int, real);
    QFETCH(int, mock);
    QFETCH(QString, kind);
    QFETCH(QString, box);
    QFETCH(QString, status);
    // The fixture argument sets the starting balance.
    ModelFixture f(0.0);  // an empty balance does not matter: extraction is free
    Services& w = f.ws();
    GarmentExtractPage* page = f.page<GarmentExtractPage>();
    ExtractEngine engine;
    for (int i = 0; i < real; ++i)
        engine.reply << f.engine_file(false);
    for (int i = 0; i < mock; ++i)
        engine.reply << f.engine_file(true);
    engine.install(page);
    // The export page hears of the copies from the history.
    QSignalSpy history_changes(&w.library.histories.generated_history, &ImageHistory::changed);
    upload(f, page);
    // The backend log is cleared after setup, so billing_requests counts only what the click
    // itself caused.
    f.backend.clear();

    named<QPushButton>(page, "garment_extract_btn")->click();
    QVERIFY(wait_idle(w));
    QCOMPARE(billing_requests(f), size_t(0));
    QCOMPARE(f.dialogs.last().kind, kind);
    // The dialog title follows the kind: a warning gets the prompt title and information gets the
    // done title.
    QCOMPARE(f.dialogs.last().title, kind == "warning" ? QStringLiteral("提示") : QStringLiteral("完成"));
    QCOMPARE(f.dialogs.last().text, box);
    QCOMPARE(named<QLabel>(page, "garment_status_label")->text(), status);
    // One change for all the copies of a run, so a grid that follows the history is rebuilt once.
    QCOMPARE(history_changes.count(), real + mock > 0 ? 1 : 0);
    // Every returned file, placeholders included, becomes a listed copy whose file name starts
    // with garment_, and the item text carries the page tag before the name.
    const QStringList listed = item_paths(named<QListWidget>(page, "garment_result_list"));
    QCOMPARE(listed.size(), real + mock);
    for (const QString& path : listed)
        QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("garment_")));
    if (!listed.isEmpty())
        QVERIFY(named<QListWidget>(page, "garment_result_list")
                    ->item(0)
                    ->text()
                    .startsWith(QStringLiteral("[提取服装] garment_")));
}

// While the engine is held back, the run must keep the shared slot, show a single loading row and
// refuse any second run, whether from this page or another.
void GarmentExtractPageTest::loading_row_while_running_and_one_slot() {
    ModelFixture f;
    Services& w = f.ws();
    GarmentExtractPage* page = f.page<GarmentExtractPage>();
    QSemaphore gate;
    ExtractEngine engine;
    // The engine waits on this semaphore, so the run stays in flight until the test releases it.
    engine.gate = &gate;
    engine.reply << f.engine_file(false);
    engine.install(page);
    upload(f, page);
    named<QPushButton>(page, "garment_extract_btn")->click();
    // The slot is taken synchronously by the click, before any engine work.
    QVERIFY(w.billing.generations.busy());
    QCOMPARE(named<QListWidget>(page, "garment_result_list")->count(), 1);
    QVERIFY(designer::is_loading_widget(
        named<QListWidget>(page, "garment_result_list")
            ->itemWidget(named<QListWidget>(page, "garment_result_list")->item(0))));

    // The one slot: another page refuses while the extraction runs, and charges nothing.
    auto* tryon = f.page<VirtualTryonPage>();
    named<DragDropUploadArea>(tryon, "virtual_tryon_style_area")
        ->show_image(QPixmap(f.picture("in/top.png")), f.picture("in/top.png"));
    f.dialogs.clear();
    // Dialogs were cleared just before this, so the try-on refusal is the first warning and the
    // repeated extract click is the second, giving the count of 2 checked below.
    named<QPushButton>(tryon, "virtual_tryon_generate_btn")->click();
    QCOMPARE(f.dialogs.last().text, QStringLiteral("正在生成中，请稍候..."));
    named<QPushButton>(page, "garment_extract_btn")->click();
    QCOMPARE(f.dialogs.count("warning"), 2);
    // A refused run never asks for a hold.
    QCOMPARE(f.requests_to("/api/billing/precharge").size(), size_t(0));

    // Releasing the gate lets the only accepted run finish; one engine call proves the refused
    // clicks never reached the engine.
    gate.release();
    QVERIFY(wait_idle(w));
    QCOMPARE(engine.calls.size(), 1);
    QCOMPARE(item_paths(named<QListWidget>(page, "garment_result_list")).size(), 1);
    // The loading row is replaced by the result rather than kept beside it, so the count stays at
    // 1.
    QCOMPARE(named<QListWidget>(page, "garment_result_list")->count(), 1);  // the loading row went
}

// An engine failure leaves no rows, shows a critical box with the engine message after a prefix,
// and sends no settle request, since the free run took no hold.
void GarmentExtractPageTest::engine_failure() {
    ModelFixture f;
    Services& w = f.ws();
    GarmentExtractPage* page = f.page<GarmentExtractPage>();
    ExtractEngine engine;
    engine.failure = QStringLiteral("无法读取图片");
    engine.install(page);
    upload(f, page);
    named<QPushButton>(page, "garment_extract_btn")->click();
    QVERIFY(wait_idle(w));
    QCOMPARE(named<QListWidget>(page, "garment_result_list")->count(), 0);
    QCOMPARE(named<QLabel>(page, "garment_status_label")->text(), QStringLiteral("提取失败，请重试。"));
    QCOMPARE(f.dialogs.last().kind, QStringLiteral("critical"));
    QCOMPARE(f.dialogs.last().title, QStringLiteral("错误"));
    QCOMPARE(f.dialogs.last().text, QStringLiteral("提取失败：无法读取图片"));
    QCOMPARE(f.requests_to("/api/billing/finalize").size(), size_t(0));
}

void GarmentExtractPageTest::list_and_strip() {
    ModelFixture f;
    Services& w = f.ws();
    GarmentExtractPage* page = f.page<GarmentExtractPage>();
    // Later seeds are newer, so the 20 plain names sit ahead of the 50 garment_ names. The list
    // keeps only garment_ copies and caps them at 48. The strip takes every page's images up to 24
    // tiles, newest first, so tile 0 is the newest plain name.
    const QStringList garments = f.seed_history(QStringLiteral("garment_"), 50);
    const QStringList others = f.seed_history(QString(), 20);  // plain names: fabric replace results
    // The refresh methods are called directly instead of waiting for a history signal.
    page->_refresh_garment_results();
    page->_refresh_garment_history();
    QCOMPARE(item_paths(named<QListWidget>(page, "garment_result_list")), garments.mid(0, 48));
    QCOMPARE(named<HistoryStrip>(page, "garment_history_strip")->thumbnail_count(), 24);
    auto* newest =
        qobject_cast<HistoryTile*>(named<HistoryStrip>(page, "garment_history_strip")->thumbnail(0));
    QCOMPARE(newest->image_path, others.first());
    QCOMPARE(newest->size(), QSize(82, 82));

    // Any button puts the picture into the area, without a copy and without the signal.
    int signals_seen = 0;
    connect(named<DragDropUploadArea>(page, "garment_upload_area"), &DragDropUploadArea::image_changed, this,
            [&signals_seen] { ++signals_seen; });
    // A right-button press is enough on this strip. It sets the area path to the third-newest
    // image, emits no image_changed signal and adds nothing to the style history.
    QTest::mousePress(named<HistoryStrip>(page, "garment_history_strip")->thumbnail(2), Qt::RightButton);
    QCOMPARE(named<DragDropUploadArea>(page, "garment_upload_area")->current_image_path, others.at(2));
    QCOMPARE(signals_seen, 0);
    QCOMPARE(w.library.histories.style_history.size(), 0);

    // Double click opens the viewer on an existing file only; there is no context menu.
    emit named<QListWidget>(page, "garment_result_list")
        ->itemDoubleClicked(named<QListWidget>(page, "garment_result_list")->item(0));
    // A double click on a row whose file exists opens the modal viewer.
    QCOMPARE(f.dialogs.last().kind, QStringLiteral("run_modal"));
    // The policy is CustomContextMenu, yet a request must still show nothing; that is what the
    // empty dialog log proves.
    QCOMPARE(named<QListWidget>(page, "garment_result_list")->contextMenuPolicy(), Qt::CustomContextMenu);
    f.dialogs.clear();
    emit named<QListWidget>(page, "garment_result_list")->customContextMenuRequested(QPoint(5, 5));
    QCOMPARE(f.dialogs.calls.size(), 0);
}

QOVA_TEST_MAIN(GarmentExtractPageTest)
#include "test_garment_extract_page.moc"
