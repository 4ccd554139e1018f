// The fabric replace page on a designer window: its record, checks, strips, result grid and menu.
#include "entry_views.h"
#include "named_child.h"
#include "studio_fixture.h"
#include "test_main.h"
#include "ui/services/generations.h"
#include "ui/studios/fabric_replace/fabric_replace_page.h"
#include "ui/studios/kit/history_strip.h"
#include "ui/widgets/drag_drop_upload_area.h"
#include "waits.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// Qt Test cases for FabricReplacePage; every case builds its own local StudioFixture, takes the
// page from it, drives widgets found by name and checks the resulting record, histories, dialogs
// and requests.
class FabricPageTest : public QObject {
    Q_OBJECT

  private slots:
    // By Qt Test convention each slot ending in _data fills the rows that the slot of the same
    // name without the suffix then runs once per row.
    void record_from_fields_data();
    void record_from_fields();
    void size_fields_normalise_on_finish();
    void checks_stop_before_any_charge_data();
    void checks_stop_before_any_charge();
    void upload_moves_existing_entry_to_front();
    void strip_delete_clears_area_showing_it();
    void strip_delete_keeps_files_outside_user_folder();
    void result_grid_and_menu();
    void result_delete_by_identity();
    void generate_runs_the_engine_and_fills_the_grid();
};

// Rows vary only the size fields, the part button and the lock. Both numbers join as 30x40cm, a
// padded width alone gives 30cm after trimming, and a height alone gives an empty size.
void FabricPageTest::record_from_fields_data() {
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<int>("part");  // -1: leave the row as built
    QTest::addColumn<bool>("lock");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("replace_part");
    // With no button clicked the record still carries full, so that is the part the page starts
    // on.
    QTest::newRow("both, row untouched") << "30"
                                         << "40" << -1 << true << "30x40cm"
                                         << "full";
    // Button id 1 gives upper here, and the padded width still yields 30cm.
    QTest::newRow("width alone, upper") << " 30 "
                                        << "" << 1 << false << "30cm"
                                        << "upper";
    // Button id 2 gives lower; a height with no width is dropped from the size entirely.
    QTest::newRow("height alone, lower") << ""
                                         << "40" << 2 << true << ""
                                         << "lower";
}

// Sets every field through setText, clicks the part by group id if the row asks, then reads
// fabric_info(). The padded name and weight come back trimmed, and quality is 2k although no field
// here sets it.
void FabricPageTest::record_from_fields() {
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(int, part);
    QFETCH(bool, lock);
    QFETCH(QString, size);
    QFETCH(QString, replace_part);
    StudioFixture f;
    FabricReplacePage* page = f.page<FabricReplacePage>();
    named<QLineEdit>(page, "fabric_desc_edit")->setText(QStringLiteral("  水洗牛仔 "));
    named<QLineEdit>(page, "fabric_composition_edit")->setText(QStringLiteral("100%棉"));
    named<QLineEdit>(page, "fabric_weight_edit")->setText(QStringLiteral(" 280 "));
    named<QLineEdit>(page, "fabric_width_edit")->setText(width);
    named<QLineEdit>(page, "fabric_height_edit")->setText(height);
    // button(part) looks the button up by its group id, so the row value is an id, not a position
    // in the layout.
    if (part >= 0)
        named<QButtonGroup>(page, "fabric_part_group")->button(part)->click();
    named<QCheckBox>(page, "fabric_lock_color_chk")->setChecked(lock);
    // setText sends no editingFinished, so any trimming seen here happens when the record is
    // built, not through the field's own normalising.
    const QVariantMap info = page->fabric_info();
    QCOMPARE(info.value("name").toString(), QStringLiteral("水洗牛仔"));
    QCOMPARE(info.value("composition").toString(), QStringLiteral("100%棉"));
    QCOMPARE(info.value("weight").toString(), QStringLiteral("280"));
    QCOMPARE(info.value("size").toString(), size);
    QCOMPARE(info.value("replace_part").toString(), replace_part);
    QCOMPARE(info.value("lock_color").toBool(), lock);
    QCOMPARE(info.value("quality").toString(), QStringLiteral("2k"));
}

// A size field is normalised when editing finishes: the page rewrites the text to its first number
// without the unit, so 30 × 40 cm becomes 30 and 12.5 with its unit becomes 12.5.
void FabricPageTest::size_fields_normalise_on_finish() {
    StudioFixture f;
    FabricReplacePage* page = f.page<FabricReplacePage>();
    named<QLineEdit>(page, "fabric_width_edit")->setText(QStringLiteral("30 × 40 cm"));
    // The signal is emitted directly, as leaving the field would emit it.
    emit named<QLineEdit>(page, "fabric_width_edit")->editingFinished();
    named<QLineEdit>(page, "fabric_height_edit")->setText(QStringLiteral("12.5厘米"));
    emit named<QLineEdit>(page, "fabric_height_edit")->editingFinished();
    QCOMPARE(named<QLineEdit>(page, "fabric_width_edit")->text(), QStringLiteral("30"));
    QCOMPARE(named<QLineEdit>(page, "fabric_height_edit")->text(), QStringLiteral("12.5"));
}

// The states build on each other, so each row gets one step further through the checks, and each
// row has its own warning text.
void FabricPageTest::checks_stop_before_any_charge_data() {
    QTest::addColumn<int>("state");  // 0 nothing, 1 style only, 2 both but the fabric without a path
    QTest::addColumn<QString>("text");
    QTest::newRow("no style") << 0 << "请先上传款式图！";
    QTest::newRow("no fabric") << 1 << "请先上传面料图！";
    QTest::newRow("no path") << 2 << "请重新上传图片，确保图片路径正确！";
}

// Whatever is missing, one click on generate must give exactly one warning with the shared title
// and the row's text. It must send nothing to the precharge endpoint and leave the generation slot
// idle, so each of the three checks runs before billing.
void FabricPageTest::checks_stop_before_any_charge() {
    QFETCH(int, state);
    QFETCH(QString, text);
    StudioFixture f;
    FabricReplacePage* page = f.page<FabricReplacePage>();
    if (state >= 1)
        upload(named<DragDropUploadArea>(page, "fabric_style_area"), f.picture("in/style.png"));
    // A pixmap with no path fills the fabric area but leaves its path empty, which is the third
    // check's case.
    if (state >= 2)
        page->update_fabric_area(QPixmap(f.picture("in/fabric.png")));
    // Cleared so that the warning count below covers only the generate click, not anything the
    // setup recorded.
    f.dialogs.clear();
    named<QPushButton>(page, "fabric_generate_btn")->click();
    QCOMPARE(f.dialogs.count("warning"), 1);
    QCOMPARE(f.dialogs.last().title, QStringLiteral("提示"));
    QCOMPARE(f.dialogs.last().text, text);
    QCOMPARE(f.requests_to("/api/billing/precharge").size(), size_t(0));
    QVERIFY(!f.ws().billing.generations.busy());
}

// Re-emitting image_changed for a file already in the history moves that file to the front instead
// of adding it again. Placing a picture without the signal leaves the history alone, and a real
// upload stores a copy with a new path.
void FabricPageTest::upload_moves_existing_entry_to_front() {
    StudioFixture f;
    Services& w = f.ws();
    FabricReplacePage* page = f.page<FabricReplacePage>();
    const QString a = f.picture("user_data/7/style_images/a.png");
    const QString b = f.picture("user_data/7/style_images/b.png");
    // Each insert goes at index 0, so after both inserts the order is b, then a.
    w.library.histories.style_history.insert(0, a);
    w.library.histories.style_history.insert(0, b);
    // Refreshed explicitly because the history was changed directly, not through the page.
    page->update_style_history();
    QCOMPARE(named<TileStrip>(page, "fabric_style_strip")->thumbnail_count(), 2);

    // An area showing a file already in the history (as a strip click leaves it) signals again.
    page->update_style_area(QPixmap(a), a);
    // Emitted with the area's own pixmap, so the page sees a change to the picture it already
    // shows.
    emit named<DragDropUploadArea>(page, "fabric_style_area")
        ->image_changed(named<DragDropUploadArea>(page, "fabric_style_area")->current_pixmap);
    // a moved from second to first and the list still holds two entries, so no duplicate was
    // added.
    QCOMPARE(w.library.histories.style_history.paths(), (QStringList{a, b}));
    QCOMPARE(named<TileStrip>(page, "fabric_style_strip")->thumbnail_count(), 2);

    // A supplier-style placement (no signal) leaves the history alone; a fresh upload adds a copy.
    const QString outside = f.picture("elsewhere/c.png");
    page->update_fabric_area(QPixmap(outside), outside);
    QCOMPARE(w.library.histories.fabric_history.size(), 0);
    upload(named<DragDropUploadArea>(page, "fabric_fabric_area"), outside);
    QCOMPARE(w.library.histories.fabric_history.size(), 1);
    // The stored entry is not the outside path, so the upload went into the history as a copy.
    QVERIFY(w.library.histories.fabric_history.paths().at(0) != outside);
    QCOMPARE(named<TileStrip>(page, "fabric_fabric_strip")->thumbnail_count(), 1);
}

// An upload leaves a copy on disk, shown in the area and in the strip. A right press then offers
// deletion through the queued menu answer. A Yes removes the entry, the tile and the file, and
// empties the area that showed it.
void FabricPageTest::strip_delete_clears_area_showing_it() {
    StudioFixture f;
    Services& w = f.ws();
    FabricReplacePage* page = f.page<FabricReplacePage>();
    upload(named<DragDropUploadArea>(page, "fabric_style_area"), f.picture("in/style.png"));
    const QString copy = named<DragDropUploadArea>(page, "fabric_style_area")->current_image_path;
    QVERIFY(QFileInfo::exists(copy));
    QCOMPARE(named<TileStrip>(page, "fabric_style_strip")->thumbnail_count(), 1);

    // A left press on the tile puts it back into the area without a copy.
    named<DragDropUploadArea>(page, "fabric_style_area")->show_hint();
    press_entry(named<TileStrip>(page, "fabric_style_strip"), 0, Qt::LeftButton);
    QCOMPARE(named<DragDropUploadArea>(page, "fabric_style_area")->current_image_path, copy);
    QCOMPARE(w.library.histories.style_history.size(), 1);

    // Answers are queued before the press: the menu answer picks the delete item and the question
    // answer declines the confirmation.
    f.dialogs.question_answers.enqueue(QMessageBox::No);
    f.dialogs.menu_answers.enqueue(QStringLiteral("✕  删除此历史图片"));
    press_entry(named<TileStrip>(page, "fabric_style_strip"), 0, Qt::RightButton);
    QCOMPARE(w.library.histories.style_history.size(), 1);  // declined
    QVERIFY(QFileInfo::exists(copy));

    f.dialogs.question_answers.enqueue(QMessageBox::Yes);
    f.dialogs.menu_answers.enqueue(QStringLiteral("✕  删除此历史图片"));
    press_entry(named<TileStrip>(page, "fabric_style_strip"), 0, Qt::RightButton);
    // The last recorded dialog is the confirmation question asked before deleting.
    QCOMPARE(f.dialogs.last().text, QStringLiteral("确认从历史中删除这张图片吗？"));
    QCOMPARE(w.library.histories.style_history.size(), 0);
    QCOMPARE(named<TileStrip>(page, "fabric_style_strip")->thumbnail_count(), 0);
    // The file is removed from disk because it is the copy in the user's folder; the next case
    // keeps a file that lies outside it.
    QVERIFY(!QFileInfo::exists(copy));
    // The area showed the deleted file, so both its path and its pixmap are now empty.
    QVERIFY(named<DragDropUploadArea>(page, "fabric_style_area")->current_image_path.isEmpty());
    QVERIFY(named<DragDropUploadArea>(page, "fabric_style_area")->current_pixmap.isNull());
}

// An entry whose file lies outside user_data leaves the history on a confirmed delete, but the
// file itself stays and no warning is shown.
void FabricPageTest::strip_delete_keeps_files_outside_user_folder() {
    StudioFixture f;
    Services& w = f.ws();
    FabricReplacePage* page = f.page<FabricReplacePage>();
    const QString outside = f.picture("shared/fabric.png");
    w.library.histories.fabric_history.insert(0, outside);
    page->update_fabric_history();
    f.dialogs.question_answers.enqueue(QMessageBox::Yes);
    f.dialogs.menu_answers.enqueue(QStringLiteral("✕  删除此历史图片"));
    press_entry(named<TileStrip>(page, "fabric_fabric_strip"), 0, Qt::RightButton);
    QCOMPARE(w.library.histories.fabric_history.size(), 0);
    QVERIFY(QFileInfo::exists(outside));
    QCOMPARE(f.dialogs.count("warning"), 0);
}

// Three generated files are listed newest first in a two-column grid. The right-click menu lists
// its items in a fixed order, and each chosen item is checked for its effect, including the add
// item on a missing file. A left click opens the viewer.
void FabricPageTest::result_grid_and_menu() {
    StudioFixture f;
    Services& w = f.ws();
    FabricReplacePage* page = f.page<FabricReplacePage>();
    // Inserted at index 0 one by one, so the history and the grid both read r3, r2, r1.
    for (const char* name : {"r1.png", "r2.png", "r3.png"})
        w.library.histories.generated_history.insert(
            0, f.picture(QStringLiteral("user_data/7/generated_images/") + name));
    page->update_generated_images();
    // Shown before the geometry and preview checks, which need the cells laid out on screen.
    f.host->show();
    auto* results = named<EntryView>(page, "fabric_replace_page_results");
    QCOMPARE(view_paths(results), w.library.histories.generated_history.paths());
    // Two columns, newest first: entry 1 beside entry 0, entry 2 under entry 0.
    const QRect first = laid_out_rect(results, 0), second = laid_out_rect(results, 1),
                third = laid_out_rect(results, 2);
    QCOMPARE(second.top(), first.top());
    QVERIFY(second.left() > first.right());
    QCOMPARE(third.left(), first.left());
    QVERIFY(third.top() > first.bottom());
    // Previews arrive off the GUI thread, for the cells on screen.
    QOVA_TRY_VERIFY(!results->store().find(w.library.histories.generated_history.paths().at(0)).isNull());

    // Queued before the click: this item should put the clicked result into the style area.
    f.dialogs.menu_answers.enqueue(QStringLiteral("⬡  设为款式图"));
    click_entry(results, 1, Qt::RightButton);
    // The menu is the second-to-last call because the result message follows it. Its text has one
    // item per line and a - for each of the three separators.
    QCOMPARE(f.dialogs.calls.at(f.dialogs.calls.size() - 2).text,
             QStringLiteral("⊕  放大查看\n📁  打开文件所在位置\n-\n⬡  设为款式图\n◈  设为面料图\n-\n"
                            "◎  加入生产图库\n-\n✕  删除图片"));
    QCOMPARE(f.dialogs.last().title, QStringLiteral("完成"));
    QCOMPARE(f.dialogs.last().text, QStringLiteral("已设为款式图"));
    // The style area now holds entry 1's own path, not a copy.
    QCOMPARE(named<DragDropUploadArea>(page, "fabric_style_area")->current_image_path,
             w.library.histories.generated_history.paths().at(1));
    QCOMPARE(w.library.histories.style_history.size(), 0);  // no copy, no signal

    f.dialogs.menu_answers.enqueue(QStringLiteral("◎  加入生产图库"));
    click_entry(results, 0, Qt::RightButton);
    QCOMPARE(f.dialogs.last().title, QStringLiteral("已加入生产图库"));
    QVERIFY(f.dialogs.last().text.endsWith(QStringLiteral("\n可在「生产图库」页面完善款式信息")));
    // One row is now in the production library for 7, the same number as in the user_data/7 paths.
    QCOMPARE(f.db->get_production_library(7).size(), 1);

    // The file went away: the add item warns and adds nothing.
    QVERIFY(QFile::remove(view_paths(results).at(2)));
    f.dialogs.menu_answers.enqueue(QStringLiteral("◎  加入生产图库"));
    click_entry(results, 2, Qt::RightButton);
    QCOMPARE(f.dialogs.last().text, QStringLiteral("图片文件不存在，无法加入图库"));
    QCOMPARE(f.db->get_production_library(7).size(), 1);

    // A left click opens the viewer.
    click_entry(results, 0, Qt::LeftButton);
    // The viewer shows up as a run_modal call in the fixture's record.
    QCOMPARE(f.dialogs.last().kind, QStringLiteral("run_modal"));
}

// Deleting a result removes the clicked entry, matched as that entry and not by its path, so a
// file listed twice loses only the clicked listing. A result whose file is already gone is dropped
// without a message.
void FabricPageTest::result_delete_by_identity() {
    StudioFixture f;
    Services& w = f.ws();
    FabricReplacePage* page = f.page<FabricReplacePage>();
    const QString kept = f.picture("user_data/7/generated_images/kept.png");
    const QString twice = f.picture("user_data/7/generated_images/twice.png");
    w.library.histories.generated_history.insert(0, kept);
    w.library.histories.generated_history.insert(0, twice);
    // With twice and kept already listed, index 2 appends, giving twice, kept, twice.
    w.library.histories.generated_history.insert(2, twice);  // the same file listed twice
    page->update_generated_images();
    f.host->show();
    auto* results = named<EntryView>(page, "fabric_replace_page_results");
    QCOMPARE(results->entries()->entry_count(), 3);
    // Copied before the delete so that same_as below can prove entry 0 is still the very same
    // entry.
    const HistoryImage first = w.library.histories.generated_history.images().at(0);

    // The second listing of the file goes; the first entry, the same file, is a different entry.
    f.dialogs.question_answers.enqueue(QMessageBox::Yes);
    f.dialogs.menu_answers.enqueue(QStringLiteral("✕  删除图片"));
    click_entry(results, 2, Qt::RightButton);
    QCOMPARE(f.dialogs.last().text, QStringLiteral("删除后不可恢复，确定要删除这张图片吗？"));
    QCOMPARE(w.library.histories.generated_history.size(), 2);
    QVERIFY(w.library.histories.generated_history.images().at(0).same_as(first));
    QCOMPARE(w.library.histories.generated_history.paths(), (QStringList{twice, kept}));
    // The grid follows the history without any refresh call in this case.
    QCOMPARE(view_paths(results), (QStringList{twice, kept}));

    // A result whose file is already gone leaves the history and the grid without a message.
    QVERIFY(QFile::remove(kept));
    // Cleared so the warning count checks only this delete.
    f.dialogs.clear();
    f.dialogs.question_answers.enqueue(QMessageBox::Yes);
    f.dialogs.menu_answers.enqueue(QStringLiteral("✕  删除图片"));
    // Entry 1 is now kept, whose file was just removed.
    click_entry(results, 1, Qt::RightButton);
    QCOMPARE(w.library.histories.generated_history.paths(), QStringList{twice});
    QCOMPARE(f.dialogs.count("warning"), 0);
}

void FabricPageTest::generate_runs_the_engine_and_fills_the_grid() {
    // The engine without keys answers with placeholders: counted, neither copied nor listed, refunded.
    StudioFixture f;
    Services& w = f.ws();
    FabricReplacePage* page = f.page<FabricReplacePage>();
    upload(named<DragDropUploadArea>(page, "fabric_style_area"), f.picture("in/style.png"));
    upload(named<DragDropUploadArea>(page, "fabric_fabric_area"), f.picture("in/fabric.png"));
    // Count button id 2 is clicked, and the hold checked below is 2.0 with this choice.
    named<QButtonGroup>(page, "count_group")->button(2)->click();
    named<QPushButton>(page, "fabric_generate_btn")->click();
    // The slot is busy right after the click, so the run continues past the click and wait_idle is
    // needed before the request checks.
    QVERIFY(w.billing.generations.busy());
    QVERIFY(wait_idle(w));
    const auto holds = f.requests_to("/api/billing/precharge");
    QCOMPARE(holds.size(), size_t(1));
    QCOMPARE(holds.front().json().toMap().value("scene").toString(), QStringLiteral("面料替换"));
    QCOMPARE(holds.front().json().toMap().value("amount").toDouble(), 2.0);
    const auto finals = f.requests_to("/api/billing/finalize");
    QCOMPARE(finals.size(), size_t(1));
    // The finalize reports failure with a reason built from the scene, the same text that
    // no_real_image_reason gives in the generation tests.
    QCOMPARE(finals.front().json().toMap().value("success").toBool(), false);
    QCOMPARE(finals.front().json().toMap().value("reason").toString(),
             QStringLiteral("面料替换未生成真实图片"));
    QCOMPARE(f.dialogs.last().title, QStringLiteral("AI 未返回真实图片"));
    // Placeholders are not added to the generated history, so the history and the grid stay empty.
    QCOMPARE(w.library.histories.generated_history.size(), 0);
}

// A Q_OBJECT class defined in a .cpp file needs the moc output included after it, as the next line
// does.
QOVA_TEST_MAIN(FabricPageTest)
#include "test_fabric_page.moc"
