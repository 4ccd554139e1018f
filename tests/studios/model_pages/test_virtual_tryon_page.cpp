// The try-on page: its checks, the one engine call it makes, the summary and status lines, the result
// list of its own copies and the style strip.
#include "entry_views.h"
#include "model_fixture.h"
#include "named_child.h"
#include "test_main.h"
#include "ui/services/loading_indicators.h"
#include "ui/studios/kit/history_strip.h"
#include "ui/studios/model_pages/virtual_tryon_page.h"
#include "ui/widgets/drag_drop_upload_area.h"
#include "waits.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// What the engine was asked, and what it answers.
using TryonEngine = ScriptedEngine<VirtualTryonPage>;

// Clicks the first button whose named property equals the key. When no button matches, qFatal
// aborts the run, so a mistyped key in a data row cannot fall back to the default and pass by
// accident.
void click_key(QButtonGroup* group, const char* property, const QString& key) {
    for (QAbstractButton* b : group->buttons()) {
        if (b->property(property).toString() == key)
            return b->click();
    }
    qFatal("no such key");
}

// Returns the hint label's text only when the label is visible relative to the area, else an empty
// string. isVisibleTo lets this work while the host window is hidden.
QString hint_shown(DragDropUploadArea* area) {
    auto* label = area->findChild<QLabel*>(QStringLiteral("upload_hint"));
    return label && label->isVisibleTo(area) ? label->text() : QString();
}

}  // namespace

// Each slot builds its own fixture. Billing is observed through the hold and settle requests, and
// the engine through engine.calls.
class VirtualTryonPageTest : public QObject {
    Q_OBJECT

  private slots:
    void checks_stop_before_any_charge_data();
    void checks_stop_before_any_charge();
    void mode_change_shows_hint_and_keeps_picture();
    void one_call_with_the_page_values_data();
    void one_call_with_the_page_values();
    void outcome_lines_and_hold_data();
    void outcome_lines_and_hold();
    void engine_failure_refunds_and_tells();
    void list_shows_own_copies_among_newest_80();
    void default_model_line_follows_the_file();
    void result_menu_and_viewer();
    void strip_press_puts_picture_in_main_area();
};

// mode is the mode_key to click; main says whether the main area gets a real file. The split row
// has a main picture but no second one, so the failing check is the second-garment check.
void VirtualTryonPageTest::checks_stop_before_any_charge_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("main");
    QTest::addColumn<QString>("text");
    QTest::newRow("no main garment") << "full" << false << "请上传主服装图";
    QTest::newRow("split without second") << "split" << true << "上装+下装模式请上传次服装图";
}

void VirtualTryonPageTest::checks_stop_before_any_charge() {
    QFETCH(QString, mode);
    QFETCH(bool, main);
    QFETCH(QString, text);
    ModelFixture f;
    VirtualTryonPage* page = f.page<VirtualTryonPage>();
    click_key(named<QButtonGroup>(page, "mode_group"), "mode_key", mode);
    if (main)
        named<DragDropUploadArea>(page, "virtual_tryon_style_area")
            ->show_image(QPixmap(f.picture("in/top.png")), f.picture("in/top.png"));
    // A picture without a file counts as no upload.
    if (!main)
        named<DragDropUploadArea>(page, "virtual_tryon_style_area")
            ->show_image(QPixmap(f.picture("in/top.png")), QString(), true, true);
    // Clearing the dialog log makes the warning count cover only the click.
    f.dialogs.clear();
    named<QPushButton>(page, "virtual_tryon_generate_btn")->click();
    QCOMPARE(f.dialogs.count("warning"), 1);
    QCOMPARE(f.dialogs.last().title, QStringLiteral("提示"));
    QCOMPARE(f.dialogs.last().text, text);
    // No hold request, a free slot, an empty summary and the ready status together show the check
    // stopped everything before any charge.
    QCOMPARE(f.requests_to("/api/billing/precharge").size(), size_t(0));
    QVERIFY(!f.ws().billing.generations.busy());
    QCOMPARE(named<QLabel>(page, "virtual_tryon_summary_label")->text(), QString());
    QCOMPARE(named<QLabel>(page, "virtual_tryon_status_label")->text(),
             QStringLiteral("就绪：上传款式图后点击生成。"));
}

void VirtualTryonPageTest::mode_change_shows_hint_and_keeps_picture() {
    ModelFixture f;
    VirtualTryonPage* page = f.page<VirtualTryonPage>();
    // In the default full mode the second area starts hidden, and the hint asks for a single
    // full-body piece.
    QVERIFY(named<DragDropUploadArea>(page, "virtual_tryon_second_area")->isHidden());
    QCOMPARE(hint_shown(named<DragDropUploadArea>(page, "virtual_tryon_style_area")),
             QStringLiteral("点击或拖拽上传全身单品（连衣裙/连体）"));

    const QString top = f.picture("in/top.png");
    named<DragDropUploadArea>(page, "virtual_tryon_style_area")->show_image(QPixmap(top), top);
    // The area keeps its own path for the picture; the test only needs it to be non-empty and
    // unchanged by later mode switches.
    const QString copy = named<DragDropUploadArea>(page, "virtual_tryon_style_area")->current_image_path;
    QVERIFY(!copy.isEmpty());

    // Each row gives a mode key, the hint that mode must show and whether the second area and its
    // label appear; only split shows them.
    const struct {
        const char* key;
        const char* hint;
        bool second;
    } modes[] = {{"split", "点击或拖拽上传上装图（再上传下装图）", true},
                 {"top_only", "点击或拖拽上传上装图（系统自动补下装）", false},
                 {"bottom_only", "点击或拖拽上传下装图（系统自动补上装）", false}};
    for (const auto& m : modes) {
        click_key(named<QButtonGroup>(page, "mode_group"), "mode_key", QString::fromLatin1(m.key));
        QCOMPARE(hint_shown(named<DragDropUploadArea>(page, "virtual_tryon_style_area")),
                 QString::fromUtf8(m.hint));
        QCOMPARE(!named<DragDropUploadArea>(page, "virtual_tryon_second_area")->isHidden(), m.second);
        QCOMPARE(!named<QLabel>(page, "virtual_tryon_second_label")->isHidden(), m.second);
        QCOMPARE(named<DragDropUploadArea>(page, "virtual_tryon_style_area")->current_image_path,
                 copy);  // still the picture of the next run
    }
}

// The model column selects one of three cases for the default model setting; in the third row the
// setting points at a deleted file, so the summary falls back to the system model.
void VirtualTryonPageTest::one_call_with_the_page_values_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("pose");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("model");  // 0 unset, 1 set and present, 2 set but the file is gone
    QTest::addColumn<QString>("summary");
    QTest::newRow("defaults")
        << "full"
        << "  "
        << "auto"
        << "auto" << 1 << 0
        << "模式：auto | 调性一致：开启 | 风格模板：自动推荐 | 姿势模板：自动 | 默认模特：系统模特";
    QTest::newRow("split, four, own model")
        << "split"
        << " 手提黑色托特包 "
        << "new_chinese"
        << "lookback" << 4 << 1
        << "模式：manual | 调性一致：开启 | 风格模板：新中式 | 姿势模板：回眸半步 | 默认模特：已使用";
    QTest::newRow("model file gone")
        << "top_only"
        << ""
        << "studio_white"
        << "street" << 2 << 2
        << "模式：auto | 调性一致：开启 | 风格模板：白底棚拍 | 姿势模板：抓拍微动态 | "
           "默认模特：系统模特";
}

void VirtualTryonPageTest::one_call_with_the_page_values() {
    QFETCH(QString, mode);
    QFETCH(QString, description);
    QFETCH(QString, style);
    QFETCH(QString, pose);
    QFETCH(int, count);
    QFETCH(int, model);
    QFETCH(QString, summary);
    ModelFixture f;
    Services& w = f.ws();
    VirtualTryonPage* page = f.page<VirtualTryonPage>();
    TryonEngine engine;
    engine.install(page);
    // The setting key and the picture folder both carry the fixture user's id, 7.
    const QString key = QStringLiteral("user_7_default_model_image");
    QString model_path;
    if (model > 0) {
        model_path = f.picture("user_data/7/generated_images/custom_model_a.png");
        f.set_setting(key, model_path);
        // The file is removed after the setting is stored, so the page must check that the file
        // exists at click time rather than trust the setting.
        if (model == 2)
            QFile::remove(model_path);
    }
    click_key(named<QButtonGroup>(page, "mode_group"), "mode_key", mode);
    named<DragDropUploadArea>(page, "virtual_tryon_style_area")
        ->show_image(QPixmap(f.picture("in/top.png")), f.picture("in/top.png"));
    // The second area holds a picture in every case; only the split mode sends it.
    named<DragDropUploadArea>(page, "virtual_tryon_second_area")
        ->show_image(QPixmap(f.picture("in/bottom.png")), f.picture("in/bottom.png"));
    named<QPlainTextEdit>(page, "virtual_tryon_desc_edit")->setPlainText(description);
    click_key(named<QButtonGroup>(page, "style_group"), "style_key", style);
    click_key(named<QButtonGroup>(page, "pose_group"), "pose_key", pose);
    // QButtonGroup::button looks a button up by its id, so these ids must equal the image counts
    // 1, 2 and 4 used in the rows.
    named<QButtonGroup>(page, "count_group")->button(count)->click();

    named<QPushButton>(page, "virtual_tryon_generate_btn")->click();
    // The slot and the summary are set synchronously by the click; the summary is fixed before the
    // engine runs.
    QVERIFY(w.billing.generations.busy());
    QCOMPARE(named<QLabel>(page, "virtual_tryon_summary_label")->text(), summary);
    QCOMPARE(named<QLabel>(page, "virtual_tryon_status_label")->text(),
             QStringLiteral("试穿生成中，请稍候..."));
    QVERIFY(wait_idle(w));

    QCOMPARE(engine.calls.size(), 1);
    const VirtualTryonPage::Arguments a = engine.calls.first();
    QCOMPARE(a.garment_path, named<DragDropUploadArea>(page, "virtual_tryon_style_area")->current_image_path);
    QCOMPARE(a.garment_mode, mode);
    // The second area holds a picture in every row, but only split passes it on; the other modes
    // send an empty string.
    QCOMPARE(a.second_garment_image,
             mode == "split"
                 ? named<DragDropUploadArea>(page, "virtual_tryon_second_area")->current_image_path
                 : QString());
    // The description reaches the engine trimmed, so the blank row sends an empty prompt.
    QCOMPARE(a.user_prompt, description.trimmed());
    QCOMPARE(a.style_template, style);
    QCOMPARE(a.pose_template, pose);
    QCOMPARE(a.num_images, count);
    // No quality button is touched, so the default 2k is expected.
    QCOMPARE(a.quality, QStringLiteral("2k"));
    QCOMPARE(a.model_image, model == 1 ? model_path : QString());
    // Exactly one hold is taken per run, with an amount equal to the image count: 4 images hold 4.
    const auto holds = f.requests_to("/api/billing/precharge");
    QCOMPARE(holds.size(), size_t(1));
    QCOMPARE(holds.front().json().toMap().value("scene").toString(), QStringLiteral("模特试穿"));
    QCOMPARE(holds.front().json().toMap().value("amount").toDouble(), double(count));
}

// settled is true only when at least one real image came back. With placeholders only or nothing,
// the run settles as a failure with a reason. The quality suffix is added only when real images
// exist.
void VirtualTryonPageTest::outcome_lines_and_hold_data() {
    QTest::addColumn<int>("real");
    QTest::addColumn<int>("mock");
    QTest::addColumn<bool>("qc_passed");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("quality_part");
    QTest::addColumn<bool>("settled");
    QTest::newRow("real, passed") << 2 << 0 << true << "试穿生成完成。"
                                  << " | 质检：通过" << true;
    QTest::newRow("real and mock, review") << 1 << 1 << false << "试穿生成完成。"
                                           << " | 质检：待复核" << true;
    QTest::newRow("placeholders only") << 0 << 2 << true << "未生成真实图片（仅占位图），本次不扣费。"
                                       << "" << false;
    QTest::newRow("nothing") << 0 << 0 << true << "生成失败：未返回有效图片。"
                             << "" << false;
}

void VirtualTryonPageTest::outcome_lines_and_hold() {
    QFETCH(int, real);
    QFETCH(int, mock);
    QFETCH(bool, qc_passed);
    QFETCH(QString, status);
    QFETCH(QString, quality_part);
    QFETCH(bool, settled);
    ModelFixture f;
    Services& w = f.ws();
    VirtualTryonPage* page = f.page<VirtualTryonPage>();
    TryonEngine engine;
    for (int i = 0; i < real; ++i)
        engine.reply << f.engine_file(false);
    for (int i = 0; i < mock; ++i)
        engine.reply << f.engine_file(true);
    // A path to a file that does not exist is appended to every reply, and the page must drop it
    // without a box, so the counts stay real plus mock.
    engine.reply << f.runtime.path("generated_images/missing.png");  // skipped silently
    engine.install(page);
    // qc_passed decides which quality suffix the summary gains.
    engine.quality = QualityRecord{qc_passed, {}, QStringLiteral("first")};
    // The fabric replace page hears of the copies from the history.
    QSignalSpy history_changes(&w.library.histories.generated_history, &ImageHistory::changed);

    named<DragDropUploadArea>(page, "virtual_tryon_style_area")
        ->show_image(QPixmap(f.picture("in/top.png")), f.picture("in/top.png"));
    named<QPushButton>(page, "virtual_tryon_generate_btn")->click();
    QCOMPARE(named<QListWidget>(page, "virtual_tryon_result_list")->count(), 1);
    QVERIFY(designer::is_loading_widget(
        named<QListWidget>(page, "virtual_tryon_result_list")
            ->itemWidget(named<QListWidget>(page, "virtual_tryon_result_list")->item(0))));
    // The summary is captured while the run is in flight; afterwards it must equal this text plus
    // the quality part.
    const QString summary = named<QLabel>(page, "virtual_tryon_summary_label")->text();
    QVERIFY(wait_idle(w));

    QCOMPARE(named<QLabel>(page, "virtual_tryon_status_label")->text(), status);
    QCOMPARE(named<QLabel>(page, "virtual_tryon_summary_label")->text(), summary + quality_part);
    // Finished runs, including those with no images, show no box.
    QCOMPARE(f.dialogs.calls.size(), 0);  // finished runs show no box
    // One change for all the copies of a run, so a grid that follows the history is rebuilt once.
    QCOMPARE(history_changes.count(), real + mock > 0 ? 1 : 0);
    // Placeholders are copied and listed like real images, all under the page's prefix.
    QCOMPARE(w.library.histories.generated_history.size(), real + mock);
    const QStringList listed = item_paths(named<QListWidget>(page, "virtual_tryon_result_list"));
    QCOMPARE(listed, w.library.histories.generated_history.paths());
    for (const QString& path : listed) {
        QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("virtual_tryon_")));
        QVERIFY(path.endsWith(QStringLiteral(".png")));
    }
    // The settle request reports success only when real images came back; each unsettled row must
    // carry the same reason.
    const QVariantMap fin = f.last_finalize();
    QCOMPARE(fin.value("success").toBool(), settled);
    if (!settled)
        QCOMPARE(fin.value("reason").toString(), QStringLiteral("模特试穿未生成真实图片"));
}

// An engine failure removes the loading row, shows a critical box and settles the hold as failed,
// with the engine message in both the box text and the reason.
void VirtualTryonPageTest::engine_failure_refunds_and_tells() {
    ModelFixture f;
    Services& w = f.ws();
    VirtualTryonPage* page = f.page<VirtualTryonPage>();
    TryonEngine engine;
    engine.failure = QStringLiteral("模型不可用");
    engine.install(page);
    named<DragDropUploadArea>(page, "virtual_tryon_style_area")
        ->show_image(QPixmap(f.picture("in/top.png")), f.picture("in/top.png"));
    named<QPushButton>(page, "virtual_tryon_generate_btn")->click();
    QVERIFY(wait_idle(w));
    QCOMPARE(named<QListWidget>(page, "virtual_tryon_result_list")->count(), 0);  // loading row gone
    QCOMPARE(named<QLabel>(page, "virtual_tryon_status_label")->text(), QStringLiteral("生成失败，请重试。"));
    QCOMPARE(f.dialogs.last().kind, QStringLiteral("critical"));
    QCOMPARE(f.dialogs.last().title, QStringLiteral("错误"));
    QCOMPARE(f.dialogs.last().text, QStringLiteral("试穿生成失败：模型不可用"));
    const QVariantMap fin = f.last_finalize();
    QCOMPARE(fin.value("success").toBool(), false);
    QCOMPARE(fin.value("reason").toString(), QStringLiteral("模特试穿失败：模型不可用"));
}

// The list takes only entries whose names start with virtual_tryon_, ignoring case, and looks only
// at the newest 80 history entries. With 78 newer entries the oldest try-on copy is entry 81 and
// drops out. After 2 more, all three fall beyond 80, yet the files stay on disk.
void VirtualTryonPageTest::list_shows_own_copies_among_newest_80() {
    ModelFixture f;
    VirtualTryonPage* page = f.page<VirtualTryonPage>();
    const QStringList tryon = f.seed_history(QStringLiteral("Virtual_Tryon_"), 3);  // prefix ignores case
    page->_refresh_virtual_tryon_results();
    QCOMPARE(item_paths(named<QListWidget>(page, "virtual_tryon_result_list")), tryon);
    QCOMPARE(named<QListWidget>(page, "virtual_tryon_result_list")->item(0)->text(),
             QFileInfo(tryon.first()).fileName());
    QOVA_TRY_VERIFY(!named<QListWidget>(page, "virtual_tryon_result_list")->item(0)->icon().isNull());

    f.seed_history(QStringLiteral("custom_model_"), 78);
    page->_refresh_virtual_tryon_results();
    QCOMPARE(item_paths(named<QListWidget>(page, "virtual_tryon_result_list")),
             tryon.mid(0, 2));  // the oldest is entry 81 now
    f.seed_history(QStringLiteral("garment_"), 2);
    page->_refresh_virtual_tryon_results();
    QCOMPARE(named<QListWidget>(page, "virtual_tryon_result_list")->count(), 0);
    QVERIFY(QFileInfo::exists(tryon.first()));
}

// The default-model label and session.default_model_image_path follow whether the file exists at
// refresh time; removing the file clears both.
void VirtualTryonPageTest::default_model_line_follows_the_file() {
    ModelFixture f;
    Services& w = f.ws();
    VirtualTryonPage* page = f.page<VirtualTryonPage>();
    QCOMPARE(named<QLabel>(page, "virtual_tryon_default_label")->text(),
             QStringLiteral("默认模特：未设置（将使用系统模特）"));
    const QString model = f.picture("user_data/7/generated_images/custom_model_x.png");
    f.set_setting(QStringLiteral("user_7_default_model_image"), model);
    page->_refresh_virtual_tryon_results();
    QCOMPARE(named<QLabel>(page, "virtual_tryon_default_label")->text(),
             QStringLiteral("默认模特：custom_model_x.png"));
    QCOMPARE(w.session.default_model_image_path, model);
    QVERIFY(QFile::remove(model));
    page->_refresh_virtual_tryon_results();
    QCOMPARE(named<QLabel>(page, "virtual_tryon_default_label")->text(),
             QStringLiteral("默认模特：未设置（将使用系统模特）"));
    QCOMPARE(w.session.default_model_image_path, QString());
}

// The scripted menu answer picks the preview entry, so the menu shows its two entries and then
// opens the viewer. A double click opens a second viewer.
void VirtualTryonPageTest::result_menu_and_viewer() {
    ModelFixture f;
    VirtualTryonPage* page = f.page<VirtualTryonPage>();
    const QStringList tryon = f.seed_history(QStringLiteral("virtual_tryon_"), 2);
    page->_refresh_virtual_tryon_results();

    f.dialogs.menu_answers.enqueue(QStringLiteral("⌕  预览大图"));
    page->show_result_menu(named<QListWidget>(page, "virtual_tryon_result_list")->item(0), QPoint());
    QCOMPARE(f.dialogs.calls.at(0).kind, QStringLiteral("menu"));
    QCOMPARE(f.dialogs.calls.at(0).text, QStringLiteral("⌕  预览大图\n📁  打开文件所在位置"));
    QCOMPARE(f.dialogs.last().kind, QStringLiteral("run_modal"));

    emit named<QListWidget>(page, "virtual_tryon_result_list")
        ->itemDoubleClicked(named<QListWidget>(page, "virtual_tryon_result_list")->item(1));
    QCOMPARE(f.dialogs.count("run_modal"), 2);

    // A file gone from disk: no menu and no viewer.
    QVERIFY(QFile::remove(tryon.at(1)));
    f.dialogs.clear();
    page->show_result_menu(named<QListWidget>(page, "virtual_tryon_result_list")->item(1), QPoint());
    emit named<QListWidget>(page, "virtual_tryon_result_list")
        ->itemDoubleClicked(named<QListWidget>(page, "virtual_tryon_result_list")->item(1));
    QCOMPARE(f.dialogs.calls.size(), 0);
}

// An entry without a path is skipped, so three inserts give two tiles. Inserts go to the front, so
// tile 1 holds a. Only a left press loads the picture, and doing so adds no copy, leaving the
// history at 3.
void VirtualTryonPageTest::strip_press_puts_picture_in_main_area() {
    ModelFixture f;
    Services& w = f.ws();
    VirtualTryonPage* page = f.page<VirtualTryonPage>();
    const QString a = f.picture("user_data/7/style_images/a.png");
    const QString b = f.picture("user_data/7/style_images/b.png");
    w.library.histories.style_history.insert(0, a);
    w.library.histories.style_history.insert(0, b);
    w.library.histories.style_history.insert(0, QString(),
                                             QImage(8, 8, QImage::Format_RGB32));  // no path: skipped
    page->_refresh_virtual_tryon_style_history();
    auto* strip = named<TileStrip>(page, "virtual_tryon_style_strip");
    QCOMPARE(strip->thumbnail_count(), 2);
    // The host is shown first so the strip lays out its tiles before their size is measured.
    f.host->show();
    QCOMPARE(laid_out_rect(strip, 0).size(), QSize(80, 80));

    press_entry(strip, 1, Qt::RightButton);
    QVERIFY(named<DragDropUploadArea>(page, "virtual_tryon_style_area")->current_image_path.isEmpty());
    press_entry(strip, 1, Qt::LeftButton);
    QCOMPARE(named<DragDropUploadArea>(page, "virtual_tryon_style_area")->current_image_path, a);
    QVERIFY(!named<DragDropUploadArea>(page, "virtual_tryon_style_area")->current_pixmap.isNull());
    QCOMPARE(w.library.histories.style_history.size(), 3);  // no copy
}

QOVA_TEST_MAIN(VirtualTryonPageTest)
#include "test_virtual_tryon_page.moc"
