// The style to line art page: arguments, checks, the generated-history strip, the quality verdict and
// the line-art library item.
#include "named_child.h"
#include "style_pages_support.h"
#include "test_main.h"
#include "ui/studios/kit/history_strip.h"
#include "ui/studios/style_pages/style_lineart_page.h"
#include "ui/widgets/drag_drop_upload_area.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QChildEvent>
#include <QPushButton>

namespace {
// Collects the text of every label inside a result slot except its image label, in findChildren
// order, so a test can compare the caption and verdict lines of a slot as one list.
QStringList slot_labels(ResultSlot* slot) {
    QStringList out;
    for (QLabel* label : slot->findChildren<QLabel*>()) {
        // The image label is excluded because it shows the picture, and its text is not part of
        // what the tests compare.
        if (label != named<QLabel>(slot, "result_slot_image"))
            out << label->text();
    }
    return out;
}

// Counts the widgets put under a parent from now on, to tell how often a grid was rebuilt.
class WidgetsAdded : public QObject {
  public:
    // The filter is installed here, so only children added after construction are counted; widgets
    // the parent already holds are ignored.
    explicit WidgetsAdded(QWidget* parent) : parent_(parent) { parent->installEventFilter(this); }
    // Removes the filter when the counter goes out of scope, so the parent no longer calls into
    // it; the parent must outlive the counter.
    ~WidgetsAdded() override { parent_->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        // Only widget children are counted, because ChildAdded also fires for non-widget objects,
        // which would make one rebuild look like more.
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->isWidgetType())
            ++count;
        // Returning false passes every event on to the parent unchanged, so counting never alters
        // how the grid behaves.
        return false;
    }
    // Number of widget children added to the watched parent since construction.
    int count = 0;

  private:
    QWidget* parent_;
};
}  // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name without that suffix.
class StyleLineartPageTest : public QObject {
    Q_OBJECT

  private slots:
    void arguments_from_options_data();
    void arguments_from_options();
    void checks_stop_before_any_charge_data();
    void checks_stop_before_any_charge();
    void upload_joins_generated_history_once();
    void strip_shows_twenty_and_click_sets_area();
    void verdict_data();
    void verdict();
    void engine_error_keeps_record();
    void lineart_library_and_delete();
};

// Each row gives a mode button id and a note button id to click, or -1 to keep the page's built-in
// choice, and the body part and annotation flag that arguments() should then report; e.g. "lower
// with notes" clicks mode 2 and note 1 and expects "lower" with annotations on.
void StyleLineartPageTest::arguments_from_options_data() {
    QTest::addColumn<int>("range");  // -1: as built
    QTest::addColumn<int>("note");
    QTest::addColumn<QString>("body_part");
    QTest::addColumn<bool>("annotations");
    QTest::newRow("as built") << -1 << -1 << "full" << false;
    QTest::newRow("lower with notes") << 2 << 1 << "lower" << true;
    QTest::newRow("upper without notes") << 1 << 0 << "upper" << false;
}

void StyleLineartPageTest::arguments_from_options() {
    QFETCH(int, range);
    QFETCH(int, note);
    QFETCH(QString, body_part);
    QFETCH(bool, annotations);
    auto f = make_fixture();
    StyleLineartPage* page = f->page<StyleLineartPage>();
    // Buttons are reached by their id in the group, so each row's number is an id, not a position.
    if (range >= 0)
        named<QButtonGroup>(page, "lineart_mode_group")->button(range)->click();
    if (note >= 0)
        named<QButtonGroup>(page, "lineart_note_group")->button(note)->click();
    // The last quality button is clicked in every row, and arguments() must report it as "4k".
    named<QButtonGroup>(page, "lineart_quality_group")->buttons().last()->click();
    // arguments() only reads the current controls; nothing is generated or charged here.
    const style_lineart::Arguments a = page->arguments();
    QCOMPARE(a.body_part, body_part);
    QCOMPARE(a.with_annotations, annotations);
    QCOMPARE(a.quality, QStringLiteral("4k"));
}

// Two ways the check can refuse: no picture at all, or a picture shown with an empty path; each
// raises its own notice.
void StyleLineartPageTest::checks_stop_before_any_charge_data() {
    QTest::addColumn<bool>("picture");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << false << "请先上传款式图！";
    QTest::newRow("no path") << true << "请重新上传图片！";
}

void StyleLineartPageTest::checks_stop_before_any_charge() {
    QFETCH(bool, picture);
    QFETCH(QString, text);
    auto f = make_fixture();
    StyleLineartPage* page = f->page<StyleLineartPage>();
    // The pixmap is shown with an empty path string, so the area holds an image but no file behind
    // it.
    if (picture)
        named<DragDropUploadArea>(page, "lineart_style_area")
            ->show_image(QPixmap(f->picture("in/a.png")), QString(), true, true);
    ScriptedWorker<style_lineart::Arguments> worker;
    // Any worker the page asks for comes from this factory and is recorded in worker.made, so the
    // last line can prove none was made.
    page->make_worker = worker.factory(f->ws());
    named<QPushButton>(page, "lineart_generate_btn")->click();
    // Exactly one dialog appears: the check shows its notice and stops there.
    QCOMPARE(f->dialogs.calls.size(), 1);
    QCOMPARE(f->dialogs.last().title, QStringLiteral("提示"));
    QCOMPARE(f->dialogs.last().text, text);
    // No precharge request was sent, so the check runs before any billing hold.
    QCOMPARE(f->requests_to("/api/billing/precharge").size(), size_t(0));
    QVERIFY(worker.made.isEmpty());
}

void StyleLineartPageTest::upload_joins_generated_history_once() {
    auto f = make_fixture();
    Services& w = f->ws();
    StyleLineartPage* page = f->page<StyleLineartPage>();
    named<DragDropUploadArea>(page, "lineart_style_area")
        ->show_image(QPixmap(f->picture("in/style.png")), f->runtime.path("in/style.png"));
    const QString copy = named<DragDropUploadArea>(page, "lineart_style_area")->current_image_path;
    // The area now points at the copy, not at the runtime file that was shown.
    QVERIFY(copy.startsWith(w.library.folders.style_images_dir));
    // The copy, and only the copy, is recorded in the generated history, and the strip shows it as
    // one thumbnail.
    QCOMPARE(w.library.histories.generated_history.paths(), QStringList{copy});
    QCOMPARE(named<HistoryStrip>(page, "lineart_history_strip")->thumbnail_count(), 1);

    // The same file signalling again is not added a second time.
    emit named<DragDropUploadArea>(page, "lineart_style_area")
        ->image_changed(named<DragDropUploadArea>(page, "lineart_style_area")->current_pixmap);
    // Re-emitting image_changed for the file already recorded leaves the history at one entry.
    QCOMPARE(w.library.histories.generated_history.size(), 1);
}

void StyleLineartPageTest::strip_shows_twenty_and_click_sets_area() {
    auto f = make_fixture();
    Services& w = f->ws();
    StyleLineartPage* page = f->page<StyleLineartPage>();
    const QString one = f->picture("user_data/7/generated_images/one.png");
    // Each insert goes to the front, so after the loop the 24 entries share one path and the next
    // insert becomes index 0.
    for (int i = 0; i < 24; ++i)
        w.library.histories.generated_history.insert(0, one);
    const QString newest = f->picture("user_data/7/generated_images/newest.png", QSize(30, 30));
    w.library.histories.generated_history.insert(0, newest);
    // Opening the page builds the strip from a history of 25 entries.
    f->open<StyleLineartPage>();
    // The strip holds at most twenty thumbnails, even though the history holds 25.
    QCOMPARE(named<HistoryStrip>(page, "lineart_history_strip")->thumbnail_count(), 20);

    // Thumbnail 0 is the newest entry, because the newest path was inserted at the front last.
    click_slot(named<HistoryStrip>(page, "lineart_history_strip")->thumbnail(0), Qt::LeftButton);
    // The area takes the history file's own path, so choosing from the strip does not copy the
    // file into the style folder.
    QCOMPARE(named<DragDropUploadArea>(page, "lineart_style_area")->current_image_path, newest);
    // Still 25: choosing from the strip does not add the file to the generated history again.
    QCOMPARE(w.library.histories.generated_history.size(), 25);  // no copy, no signal
    QCOMPARE(w.library.histories.style_history.size(), 0);
}

// Rows give the quality record the worker returns (passed, reasons), whether its file is a mock_
// placeholder, and the expected dialog title, text and slot label; with four reasons only the
// first three appear, joined by semicolons, and with none a fixed line asking for manual review is
// used.
void StyleLineartPageTest::verdict_data() {
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QStringList>("reasons");
    QTest::addColumn<bool>("placeholder");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");
    QTest::newRow("passed") << true << QStringList{} << false << "完成"
                            << "成功生成 1 张工业线稿（质检通过）！"
                            << "质检通过";
    QTest::newRow("failed twice, four reasons")
        << false << QStringList{"线条断裂", "灰度过多", "背景不净", "比例失调"} << false << "完成（需复核）"
        << "成功生成 1 张工业线稿，但质检提示：线条断裂；灰度过多；背景不净"
        << "需复核";
    QTest::newRow("failed without reasons") << false << QStringList{} << false << "完成（需复核）"
                                            << "成功生成 1 张工业线稿，但质检提示：请手动复核线稿细节"
                                            << "需复核";
    // A placeholder counts as zero pictures in the text, yet the verdict still reads as passed.
    QTest::newRow("placeholder only") << true << QStringList{} << true << "完成"
                                      << "成功生成 0 张工业线稿（质检通过）！"
                                      << "质检通过";
}

void StyleLineartPageTest::verdict() {
    QFETCH(bool, passed);
    QFETCH(QStringList, reasons);
    QFETCH(bool, placeholder);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, label);
    auto f = make_fixture();
    Services& w = f->ws();
    StyleLineartPage* page = f->page<StyleLineartPage>();
    // An earlier drawing already in the history, so the grid starts with one slot and the test can
    // see the new verdict reach it too.
    w.library.histories.lineart_history.insert(0, f->picture("user_data/7/lineart_images/old.png"));
    named<DragDropUploadArea>(page, "lineart_style_area")
        ->show_image(QPixmap(f->picture("in/style.png")), f->runtime.path("in/style.png"));
    // The upload's own dialogs are cleared, so the count checked later covers only the run.
    f->dialogs.clear();

    ScriptedWorker<style_lineart::Arguments> worker;
    // A file named mock_ is the placeholder case: the run brings no real picture and the finalize
    // call reports failure.
    worker.paths << f->picture(placeholder ? "generated_images/mock_l.png" : "generated_images/l.png");
    // The quality record the worker hands back for this run; passed and reasons decide the verdict
    // text and label.
    worker.quality = QualityRecord{passed, reasons, passed ? "first" : "retry"};
    page->make_worker = worker.factory(w);
    // Note button id 1 turns annotations on, which the worker's arguments must carry.
    named<QButtonGroup>(page, "lineart_note_group")->button(1)->click();
    // On screen, so the page follows the history's changes too.
    f->host->show();
    page->show();
    QVERIFY(page->isVisible());
    named<QPushButton>(page, "lineart_generate_btn")->click();
    // Counting starts after the click and before the wait, so it covers the widgets the run's end
    // puts into the grid's parent.
    WidgetsAdded added(named_layout<QGridLayout>(page, "style_lineart_page_result_frame")->parentWidget());
    // Waits until the run and its billing calls have finished; the test fails if they never do.
    QVERIFY(wait_idle(w));

    QCOMPARE(worker.made.size(), 1);
    // The run's end rebuilds the grid once: one slot per entry, made once.
    QCOMPARE(added.count, 2);
    QCOMPARE(worker.made.first().with_annotations, true);
    // The worker was given the path of the copy held by the area, not the runtime file that was
    // uploaded.
    QCOMPARE(worker.made.first().style_path,
             named<DragDropUploadArea>(page, "lineart_style_area")->current_image_path);
    const QVariantMap hold = only_request(*f, "/api/billing/precharge");
    QCOMPARE(hold.value("scene").toString(), QStringLiteral("款式图转线稿"));
    // The hold is for one unit, the single drawing this page makes per run.
    QCOMPARE(hold.value("amount").toDouble(), 1.0);
    const QVariantMap fin = only_request(*f, "/api/billing/finalize");
    // A run that brought only a placeholder is finalized as unsuccessful, with its own reason
    // text.
    QCOMPARE(fin.value("success").toBool(), !placeholder);
    if (placeholder)
        QCOMPARE(fin.value("reason").toString(), QStringLiteral("款式图转线稿未生成真实图片"));

    QCOMPARE(page->quality().passed, passed);
    // The new drawing is at the front of the line-art history, copied into the library's line-art
    // folder, and the old entry stays.
    QCOMPARE(w.library.histories.lineart_history.size(), 2);
    QVERIFY(
        w.library.histories.lineart_history.paths().first().startsWith(w.library.folders.lineart_images_dir));
    QCOMPARE(f->dialogs.calls.size(), 1);
    QCOMPARE(f->dialogs.last().title, title);
    QCOMPARE(f->dialogs.last().text, text);
    // Every slot, the old one too, carries the page's one verdict.
    const QList<ResultSlot*> grid =
        result_slots(named_layout<QGridLayout>(page, "style_lineart_page_result_frame"));
    QCOMPARE(grid.size(), 2);
    for (ResultSlot* slot : grid)
        QCOMPARE(slot_labels(slot), (QStringList{"正反面合成线稿", label}));
}

void StyleLineartPageTest::engine_error_keeps_record() {
    auto f = make_fixture();
    Services& w = f->ws();
    StyleLineartPage* page = f->page<StyleLineartPage>();
    named<DragDropUploadArea>(page, "lineart_style_area")
        ->show_image(QPixmap(f->picture("in/style.png")), f->runtime.path("in/style.png"));
    ScriptedWorker<style_lineart::Arguments> worker;
    page->make_worker = worker.factory(w);
    // An earlier run leaves its verdict.
    worker.paths << f->picture("generated_images/l.png");
    // The first run fails quality with one reason, so that verdict is on record when the second
    // run errors.
    worker.quality = QualityRecord{false, {"旧"}, "retry"};
    named<QPushButton>(page, "lineart_generate_btn")->click();
    QVERIFY(wait_idle(w));

    worker.paths.clear();
    worker.quality.reset();
    // The second run returns no paths and no quality record, only an engine error.
    worker.error = QStringLiteral("图片无法读取");
    named<QPushButton>(page, "lineart_generate_btn")->click();
    QVERIFY(wait_idle(w));
    const auto finals = f->requests_to("/api/billing/finalize");
    // Both runs end with a finalize call; the second carries the engine error in its reason.
    QCOMPARE(finals.size(), size_t(2));
    QCOMPARE(finals.back().json().toMap().value("reason").toString(),
             QStringLiteral("款式图转线稿失败：图片无法读取"));
    QCOMPARE(f->dialogs.last().text, QStringLiteral("生成失败：图片无法读取"));
    QCOMPARE(page->quality().passed, false);
    // The engine error does not replace the verdict: the first run's failed record and its reason
    // stay.
    QCOMPARE(page->quality().reasons, QStringList{"旧"});
    // The grid is rebuilt by hand so its labels show the verdict as it stands now.
    page->_refresh_lineart_results();
    QList<ResultSlot*> grid =
        result_slots(named_layout<QGridLayout>(page, "style_lineart_page_result_frame"));
    // One slot: the failed run added nothing to the line-art history.
    QCOMPARE(grid.size(), 1);
    QCOMPARE(slot_labels(grid.first()).last(), QStringLiteral("需复核"));

    // A sign-in forgets it: the next rebuild shows the default verdict.
    page->signed_in();
    // After sign-in the verdict is back to passed with no reasons.
    QCOMPARE(page->quality().passed, true);
    QVERIFY(page->quality().reasons.isEmpty());
    page->_refresh_lineart_results();
    grid = result_slots(named_layout<QGridLayout>(page, "style_lineart_page_result_frame"));
    QCOMPARE(grid.size(), 1);
    QCOMPARE(slot_labels(grid.first()).last(), QStringLiteral("质检通过"));
}

void StyleLineartPageTest::lineart_library_and_delete() {
    auto f = make_fixture();
    Services& w = f->ws();
    StyleLineartPage* page = f->page<StyleLineartPage>();
    // Before any drawing exists the grid shows its empty-state hint.
    QCOMPARE(empty_hint(named_layout<QGridLayout>(page, "style_lineart_page_result_frame")),
             QStringLiteral("上传款式图后点击「开始生成工业线稿」\n生成结果将展示在这里"));
    const QString drawing = f->picture("user_data/7/lineart_images/d.png");
    w.library.histories.lineart_history.insert(0, drawing);
    // Inserting into the history does not rebuild the grid here, so the rebuild is called
    // directly.
    page->_refresh_lineart_results();
    QList<ResultSlot*> grid =
        result_slots(named_layout<QGridLayout>(page, "style_lineart_page_result_frame"));
    QCOMPARE(grid.size(), 1);
    // With no run yet the page's default verdict is passed, and the slot shows that label.
    QCOMPARE(slot_labels(grid.first()).last(), QStringLiteral("质检通过"));  // no request yet

    // With the area empty the row's source is empty.
    f->dialogs.menu_answers.enqueue(QStringLiteral("⌘  加入线稿库"));
    click_slot(grid.first(), Qt::RightButton);
    // The second-to-last call is the menu, its items joined by newlines with "-" as separators;
    // the last call is the confirmation.
    QCOMPARE(f->dialogs.calls.at(f->dialogs.calls.size() - 2).text,
             QStringLiteral("📁  打开文件所在位置\n-\n⌘  加入线稿库\n-\n✕  删除图片"));
    QCOMPARE(f->dialogs.last().title, QStringLiteral("已加入线稿库"));
    QVERIFY(f->dialogs.last().text.startsWith(QStringLiteral("线稿编号：")));
    // User 7 is the signed-in user whose folder the drawing sits in.
    QVariantList rows = f->db->get_lineart_library(7);
    QCOMPARE(rows.size(), 1);
    // With the style area empty, the new row's source image path is an empty string.
    QCOMPARE(rows.first().toMap().value("source_image_path").toString(), QString());

    // With a picture in the area, its file is the source.
    named<DragDropUploadArea>(page, "lineart_style_area")
        ->show_image(QPixmap(f->picture("in/s.png")), f->runtime.path("in/s.png"));
    const QString source = named<DragDropUploadArea>(page, "lineart_style_area")->current_image_path;
    f->dialogs.menu_answers.enqueue(QStringLiteral("⌘  加入线稿库"));
    // The same slot is added a second time; the library keeps both rows rather than merging them.
    click_slot(grid.first(), Qt::RightButton);
    rows = f->db->get_lineart_library(7);
    QCOMPARE(rows.size(), 2);
    QStringList sources;
    for (const QVariant& r : rows)
        sources << r.toMap().value("source_image_path").toString();
    // The second row records the area's current file as its source.
    QVERIFY(sources.contains(source));

    // Yes answers the delete confirmation, which the page asks after the menu choice.
    f->dialogs.question_answers.enqueue(QMessageBox::Yes);
    f->dialogs.menu_answers.enqueue(QStringLiteral("✕  删除图片"));
    click_slot(grid.first(), Qt::RightButton);
    QCOMPARE(f->dialogs.last().text, QStringLiteral("删除后不可恢复，确定吗？"));
    QVERIFY(w.library.histories.lineart_history.isEmpty());
    // Deleting removes the file from disk as well as its history entry.
    QVERIFY(!QFileInfo::exists(drawing));
    // With the history empty again, the grid goes back to its hint.
    QVERIFY(!empty_hint(named_layout<QGridLayout>(page, "style_lineart_page_result_frame")).isEmpty());

    // A drawing whose file is gone cannot join the library.
    const QString later = f->picture("user_data/7/lineart_images/later.png");
    w.library.histories.lineart_history.insert(0, later);
    page->_refresh_lineart_results();
    // The file is removed after the rebuild, so the slot is still listed but its file is gone.
    QVERIFY(QFile::remove(later));
    f->dialogs.menu_answers.enqueue(QStringLiteral("⌘  加入线稿库"));
    grid = result_slots(named_layout<QGridLayout>(page, "style_lineart_page_result_frame"));
    QCOMPARE(grid.size(), 1);
    click_slot(grid.first(), Qt::RightButton);
    QCOMPARE(f->dialogs.last().text, QStringLiteral("图片文件不存在，无法加入线稿库"));
    // Still two rows: the missing file was refused and nothing was written.
    QCOMPARE(f->db->get_lineart_library(7).size(), 2);
}

QOVA_TEST_MAIN(StyleLineartPageTest)
#include "test_style_lineart_page.moc"
