// The custom model page: its checks, the engine call, status lines, the refund reason of its own, the
// list and strip limits and the default model choice that the try-on page reads.
#include "model_fixture.h"
#include "named_child.h"
#include "test_main.h"
#include "ui/studios/kit/history_strip.h"
#include "ui/studios/model_pages/custom_model_page.h"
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

using CustomModelEngine = ScriptedEngine<CustomModelPage>;

// Clicks the button of the page's "mode_group" whose "mode_key" property equals key. If no button
// matches, qFatal ends the whole run, so a misspelled mode cannot leave the page in its default
// mode and let a test pass for the wrong reason.
void choose_mode(CustomModelPage* page, const QString& key) {
    for (QAbstractButton* b : named<QButtonGroup>(page, "mode_group")->buttons()) {
        if (b->property("mode_key").toString() == key)
            return b->click();
    }
    qFatal("no such mode");
}

// The setting the fixture's scripted back end keeps for the default model. The tests read it back
// through f.setting and compare it with a history path.
const QString kKey = QStringLiteral("user_7_default_model_image");

}  // namespace

// Each slot builds its own ModelFixture, so no settings, history or requests carry over from one
// test to the next. Each _data slot feeds its rows to the slot of the same name, which reads them
// with QFETCH.
class CustomModelPageTest : public QObject {
    Q_OBJECT

  private slots:
    void checks_stop_before_any_charge_data();
    void checks_stop_before_any_charge();
    void reference_only_in_photo_mode_data();
    void reference_only_in_photo_mode();
    void outcome_status_and_hold_data();
    void outcome_status_and_hold();
    void engine_failure_refunds_and_tells();
    void list_and_strip_limits();
    void default_model_mark_moves_and_reaches_tryon();
    void default_model_refusals();
};

// Two inputs the page must turn down before it asks for any hold. One is a description of only
// spaces and a newline in text mode. The other is photo mode with a description but no uploaded
// photo.
void CustomModelPageTest::checks_stop_before_any_charge_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("text");
    QTest::newRow("blank description") << "text"
                                       << "  \n "
                                       << "请填写身体参数与描述";
    QTest::newRow("photo mode without photo") << "photo"
                                              << "女性，165"
                                              << "请上传参考照片";
}

// The precharge count and the idle generation tracker show that the check ran before billing
// began, not after a hold that was then returned.
void CustomModelPageTest::checks_stop_before_any_charge() {
    QFETCH(QString, mode);
    QFETCH(QString, description);
    QFETCH(QString, text);
    ModelFixture f;
    CustomModelPage* page = f.page<CustomModelPage>();
    choose_mode(page, mode);
    named<QPlainTextEdit>(page, "custom_model_desc_edit")->setPlainText(description);
    named<QPushButton>(page, "custom_model_generate_btn")->click();
    QCOMPARE(f.dialogs.count("warning"), 1);
    QCOMPARE(f.dialogs.last().title, QStringLiteral("提示"));
    QCOMPARE(f.dialogs.last().text, text);
    QCOMPARE(f.requests_to("/api/billing/precharge").size(), size_t(0));
    QVERIFY(!f.ws().billing.generations.busy());
}

void CustomModelPageTest::reference_only_in_photo_mode_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("sends_reference");
    QTest::newRow("text mode ignores an uploaded photo") << "text" << false;
    QTest::newRow("photo mode") << "photo" << true;
}

// The photo is uploaded in photo mode, and only then is the row's mode chosen. In the text row
// this shows that an uploaded photo is left out of the engine arguments, not merely hidden. The
// description arrives trimmed of its leading and trailing spaces.
void CustomModelPageTest::reference_only_in_photo_mode() {
    QFETCH(QString, mode);
    QFETCH(bool, sends_reference);
    ModelFixture f;
    Services& w = f.ws();
    CustomModelPage* page = f.page<CustomModelPage>();
    CustomModelEngine engine;
    engine.install(page);
    QVERIFY(named<DragDropUploadArea>(page, "custom_model_photo_area")->isHidden());
    choose_mode(page, QStringLiteral("photo"));
    QVERIFY(!named<DragDropUploadArea>(page, "custom_model_photo_area")->isHidden());
    named<DragDropUploadArea>(page, "custom_model_photo_area")
        ->show_image(QPixmap(f.picture("in/face.png")), f.picture("in/face.png"));
    choose_mode(page, mode);
    QCOMPARE(named<DragDropUploadArea>(page, "custom_model_photo_area")->isHidden(), mode == "text");
    named<QPlainTextEdit>(page, "custom_model_desc_edit")
        ->setPlainText(QStringLiteral("  中国35岁女性，身高165 "));
    // The last button of the quality group is 4K; the engine argument "4k" below confirms the
    // mapping.
    named<QButtonGroup>(page, "quality_group")->buttons().last()->click();  // 4K

    named<QPushButton>(page, "custom_model_generate_btn")->click();
    // The status line is set as soon as the button is clicked, before the engine runs.
    QCOMPARE(named<QLabel>(page, "custom_model_status_label")->text(),
             QStringLiteral("正在生成写实模特，请稍候..."));
    // ScriptedEngine.calls is read only after the services go idle, which keeps to its rule of
    // reading on the GUI thread after the run ends.
    QVERIFY(wait_idle(w));
    QCOMPARE(engine.calls.size(), 1);
    QCOMPARE(engine.calls.first().description, QStringLiteral("中国35岁女性，身高165"));
    QCOMPARE(engine.calls.first().quality, QStringLiteral("4k"));
    QCOMPARE(engine.calls.first().reference_image,
             sends_reference ? named<DragDropUploadArea>(page, "custom_model_photo_area")->current_image_path
                             : QString());
    // Exactly one hold is placed per run, and its scene names the custom model operation.
    const auto holds = f.requests_to("/api/billing/precharge");
    QCOMPARE(holds.size(), size_t(1));
    QCOMPARE(holds.front().json().toMap().value("scene").toString(), QStringLiteral("写实模特生成"));
}

// The columns count real and placeholder files in the engine's reply. The rows cover one real
// file, one "mock_" placeholder, and an empty reply.
void CustomModelPageTest::outcome_status_and_hold_data() {
    QTest::addColumn<int>("real");
    QTest::addColumn<int>("mock");
    QTest::addColumn<QString>("status");
    QTest::newRow("real") << 1 << 0 << "生成完成：已输出写实白底模特图。";
    QTest::newRow("placeholder only") << 0 << 1 << "未生成真实图片（仅占位图），预扣费用已返还。";
    QTest::newRow("nothing") << 0 << 0 << "生成失败：未返回有效图片，预扣费用已返还。";
}

// Placeholders are kept in the history like real pictures, so the history and the strip both grow
// by real + mock. The finalize call reports success only when at least one real picture came back.
// With no real picture it carries the page's own refund reason, and no dialog is shown in any row.
void CustomModelPageTest::outcome_status_and_hold() {
    QFETCH(int, real);
    QFETCH(int, mock);
    QFETCH(QString, status);
    ModelFixture f;
    Services& w = f.ws();
    CustomModelPage* page = f.page<CustomModelPage>();
    CustomModelEngine engine;
    for (int i = 0; i < real; ++i)
        engine.reply << f.engine_file(false);
    for (int i = 0; i < mock; ++i)
        engine.reply << f.engine_file(true);
    engine.install(page);
    named<QPlainTextEdit>(page, "custom_model_desc_edit")->setPlainText(QStringLiteral("男性，180"));
    named<QPushButton>(page, "custom_model_generate_btn")->click();
    // The loading row has no path, so item_paths would skip it; the raw count is checked here
    // instead.
    QCOMPARE(named<QListWidget>(page, "custom_model_result_list")->count(), 1);  // the loading row
    QVERIFY(wait_idle(w));

    QCOMPARE(named<QLabel>(page, "custom_model_status_label")->text(), status);
    QCOMPARE(f.dialogs.calls.size(), 0);
    QCOMPARE(item_paths(named<QListWidget>(page, "custom_model_result_list")),
             w.library.histories.generated_history.paths());
    QCOMPARE(w.library.histories.generated_history.size(), real + mock);
    QCOMPARE(named<HistoryStrip>(page, "custom_model_history_strip")->thumbnail_count(), real + mock);
    const QVariantMap fin = f.last_finalize();
    QCOMPARE(fin.value("success").toBool(), real > 0);
    if (real == 0)
        QCOMPARE(fin.value("reason").toString(), QStringLiteral("写实模特生成未返回真实图片"));

    // A placeholder's copy can become the default like any other picture.
    if (mock > 0) {
        // Row 0 is the newest copy, and in the placeholder row it is the only one. It should
        // therefore equal history path 0.
        named<QListWidget>(page, "custom_model_result_list")->setCurrentRow(0);
        named<QPushButton>(page, "custom_model_set_default_btn")->click();
        QCOMPARE(f.setting(kKey), w.library.histories.generated_history.paths().at(0));
    }
}

// With failure set, the scripted engine throws with that text. The page turns the exception into a
// status line, a critical dialog and a refund whose reason carries the same text. It also removes
// the loading row, so the list ends empty.
void CustomModelPageTest::engine_failure_refunds_and_tells() {
    ModelFixture f;
    Services& w = f.ws();
    CustomModelPage* page = f.page<CustomModelPage>();
    CustomModelEngine engine;
    engine.failure = QStringLiteral("超时");
    engine.install(page);
    named<QPlainTextEdit>(page, "custom_model_desc_edit")->setPlainText(QStringLiteral("男性，180"));
    named<QPushButton>(page, "custom_model_generate_btn")->click();
    QVERIFY(wait_idle(w));
    QCOMPARE(named<QListWidget>(page, "custom_model_result_list")->count(), 0);
    QCOMPARE(named<QLabel>(page, "custom_model_status_label")->text(), QStringLiteral("生成失败，请重试。"));
    QCOMPARE(f.dialogs.last().kind, QStringLiteral("critical"));
    QCOMPARE(f.dialogs.last().text, QStringLiteral("生成失败：超时"));
    const QVariantMap fin = f.last_finalize();
    QCOMPARE(fin.value("success").toBool(), false);
    QCOMPARE(fin.value("reason").toString(), QStringLiteral("写实模特生成失败：超时"));
    // Exactly one finalize request is expected for the failed run.
    QCOMPARE(f.requests_to("/api/billing/finalize").size(), size_t(1));  // refunded exactly once
}

// The list keeps the 48 newest results of this page and the strip keeps 28. The try-on copy is
// newer than all 60, yet it must be skipped, not counted against either limit.
void CustomModelPageTest::list_and_strip_limits() {
    ModelFixture f;
    Services& w = f.ws();
    CustomModelPage* page = f.page<CustomModelPage>();
    // seed_history returns paths newest first, so mid(0, 48) is the 48 newest custom model copies.
    const QStringList models = f.seed_history(QStringLiteral("custom_model_"), 60);
    f.seed_history(QStringLiteral("virtual_tryon_"), 1);  // newer, another page's
    page->_refresh_custom_model_results();
    page->_refresh_custom_model_history();
    QCOMPARE(item_paths(named<QListWidget>(page, "custom_model_result_list")), models.mid(0, 48));
    QCOMPARE(named<HistoryStrip>(page, "custom_model_history_strip")->thumbnail_count(), 28);
    QCOMPARE(qobject_cast<HistoryTile*>(named<HistoryStrip>(page, "custom_model_history_strip")->thumbnail(0))
                 ->image_path,
             models.first());
    QCOMPARE(named<HistoryStrip>(page, "custom_model_history_strip")->thumbnail(0)->size(),
             w.sizes._ui_s(82));

    // Strip: left press opens the viewer, right press offers the default.
    QTest::mousePress(named<HistoryStrip>(page, "custom_model_history_strip")->thumbnail(0), Qt::LeftButton);
    // The viewer opened by the left press is recorded as a run_modal dialog.
    QCOMPARE(f.dialogs.last().kind, QStringLiteral("run_modal"));
    // The menu answer is queued before the press, so the menu that opens takes this entry. The
    // press on tile 1 makes the second-newest copy the default.
    f.dialogs.menu_answers.enqueue(QStringLiteral("◎  设为默认模特"));
    QTest::mousePress(named<HistoryStrip>(page, "custom_model_history_strip")->thumbnail(1), Qt::RightButton);
    QCOMPARE(f.setting(kKey), models.at(1));
}

void CustomModelPageTest::default_model_mark_moves_and_reaches_tryon() {
    ModelFixture f;
    Services& w = f.ws();
    CustomModelPage* page = f.page<CustomModelPage>();
    const QStringList models = f.seed_history(QStringLiteral("custom_model_"), 3);
    page->_refresh_custom_model_results();
    // Before any default is chosen, the label says none is set.
    QCOMPARE(named<QLabel>(page, "custom_model_default_label")->text(), QStringLiteral("默认模特：未设置"));

    f.dialogs.menu_answers.enqueue(QStringLiteral("◎  设为默认模特"));
    page->show_result_menu(named<QListWidget>(page, "custom_model_result_list")->item(1), QPoint());
    // The first recorded dialog is the context menu, whose text lists its two entries one per
    // line.
    QCOMPARE(f.dialogs.calls.at(0).text, QStringLiteral("◎  设为默认模特\n⌕  预览大图"));
    QCOMPARE(f.dialogs.last().title, QStringLiteral("完成"));
    QCOMPARE(f.dialogs.last().text, QStringLiteral("已设为默认模特。可在「模特试穿」页面直接使用。"));
    QCOMPARE(f.setting(kKey), models.at(1));
    QCOMPARE(w.session.default_model_image_path, models.at(1));

    // Collects the rows whose Qt::UserRole + 1 data is true, which is the default mark. The list
    // is looked up again on each call, so the lambda stays valid across refreshes.
    const auto marked = [page] {
        QList<int> rows;
        for (int i = 0; i < named<QListWidget>(page, "custom_model_result_list")->count(); ++i) {
            if (named<QListWidget>(page, "custom_model_result_list")
                    ->item(i)
                    ->data(Qt::UserRole + 1)
                    .toBool())
                rows << i;
        }
        return rows;
    };
    QCOMPARE(marked(), QList<int>{1});
    QListWidgetItem* item = named<QListWidget>(page, "custom_model_result_list")->item(1);
    const QString name = QFileInfo(models.at(1)).fileName();
    // Only the marked row gains the prefix and the tooltip; row 0 keeps its bare file name.
    QCOMPARE(item->text(), QStringLiteral("【默认】") + name);
    QCOMPARE(item->toolTip(), QStringLiteral("当前默认模特"));
    QCOMPARE(named<QLabel>(page, "custom_model_default_label")->text(),
             QStringLiteral("默认模特：") + name + QStringLiteral("（列表已标记）"));
    QOVA_TRY_VERIFY(!named<QListWidget>(page, "custom_model_result_list")
                         ->item(1)
                         ->icon()
                         .isNull());  // the badge, once the preview is in
    QCOMPARE(named<QListWidget>(page, "custom_model_result_list")->item(0)->text(),
             QFileInfo(models.at(0)).fileName());

    // The button with a selection moves the mark, and a try-on page already built shows the new model
    // at once, without a refresh: the model is offered to it, not set by this page.
    auto* tryon = f.page<VirtualTryonPage>();
    // A try-on page built now already shows models.at(1), which this page stored.
    QCOMPARE(named<QLabel>(tryon, "virtual_tryon_default_label")->text(),
             QStringLiteral("默认模特：") + name);
    // The spy is attached before the mark moves, so it counts only the offer made by the button
    // click.
    QSignalSpy offers(&w.session, &Session::offer_input);
    f.page<CustomModelPage>();
    named<QListWidget>(page, "custom_model_result_list")->setCurrentRow(2);
    named<QPushButton>(page, "custom_model_set_default_btn")->click();
    QCOMPARE(marked(), QList<int>{2});
    // One offer is made, aimed at the try-on feature, with the chosen path as argument 2. The
    // try-on label follows it without a refresh.
    QCOMPARE(offers.count(), 1);
    QCOMPARE(offers.at(0).at(0).value<Feature>(), Feature::virtual_tryon);
    QCOMPARE(offers.at(0).at(2).toString(), models.at(2));
    QCOMPARE(named<QLabel>(tryon, "virtual_tryon_default_label")->text(),
             QStringLiteral("默认模特：") + QFileInfo(models.at(2)).fileName());

    // The try-on page uses it.
    f.page<VirtualTryonPage>();
    // A refresh on the try-on page keeps models.at(2), so the offered model and the stored setting
    // agree.
    tryon->_refresh_virtual_tryon_results();
    QCOMPARE(named<QLabel>(tryon, "virtual_tryon_default_label")->text(),
             QStringLiteral("默认模特：") + QFileInfo(models.at(2)).fileName());

    // Deleted outside the program: no default, no mark.
    QVERIFY(QFile::remove(models.at(2)));
    page->_refresh_custom_model_results();
    QCOMPARE(named<QLabel>(page, "custom_model_default_label")->text(), QStringLiteral("默认模特：未设置"));
    QCOMPARE(marked(), QList<int>());
    QCOMPARE(w.session.default_model_image_path, QString());
}

// Neither refusal may reach the settings endpoint: one has no selection, the other a path to a
// file that does not exist.
void CustomModelPageTest::default_model_refusals() {
    ModelFixture f;
    Services& w = f.ws();
    CustomModelPage* page = f.page<CustomModelPage>();
    const QStringList models = f.seed_history(QStringLiteral("custom_model_"), 2);
    page->_refresh_custom_model_results();

    named<QListWidget>(page, "custom_model_result_list")->clearSelection();
    named<QPushButton>(page, "custom_model_set_default_btn")->click();
    QCOMPARE(f.dialogs.last().text, QStringLiteral("请先在结果列表中选中一张模特图。"));
    page->set_default_model(f.runtime.path("user_data/7/generated_images/custom_model_gone.png"));
    QCOMPARE(f.dialogs.last().text, QStringLiteral("图片文件不存在，无法设为默认模特。"));
    QCOMPARE(f.requests_to("/api/auth/settings").size(), size_t(0));

    // A refused write still ends in the box; the line shows what the setting holds.
    f.refuse_setting_writes = true;
    f.dialogs.clear();
    page->set_default_model(models.at(0));
    QCOMPARE(f.dialogs.last().title, QStringLiteral("完成"));
    QCOMPARE(named<QLabel>(page, "custom_model_default_label")->text(), QStringLiteral("默认模特：未设置"));
    QCOMPARE(w.session.default_model_image_path, QString());
}

QOVA_TEST_MAIN(CustomModelPageTest)
#include "test_custom_model_page.moc"
