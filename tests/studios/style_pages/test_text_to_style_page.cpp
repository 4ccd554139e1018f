// The text to style page: its arguments, checks, templates, outcome texts and result grid.
#include "entry_views.h"
#include "named_child.h"
#include "style_pages_support.h"
#include "test_main.h"
#include "ui/services/loading_indicators.h"
#include "ui/studios/style_pages/text_to_style_page.h"
#include "waits.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>

#include <atomic>

namespace {

// The page's result view, found by object name; every helper and test below looks at this one
// view.
EntryView* results_of(TextToStylePage* page) {
    return named<EntryView>(page, "text_to_style_page_results");
}

// The hint the view shows while it lists nothing (empty when it does not show one).
QString hint_of(TextToStylePage* page) {
    // The view may have no empty label, so a null label counts as no hint.
    QLabel* label = results_of(page)->empty_label();
    // A hidden label also yields an empty string, so an empty result always means no hint is on
    // screen.
    return label && !label->isHidden() ? label->text() : QString();
}

// How many pixels of the grid's picture outside `keep` differ from its ground (a corner inside the
// margins, where nothing is laid out).
int marks_outside(QWidget* content, const QRect& keep) {
    // Pending layout and paint events are run first, so the grab shows the current state.
    QApplication::processEvents();
    // Converting to RGB32 makes pixel() return plain colours whatever format the grab came in.
    const QImage picture = content->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = picture.devicePixelRatio();
    // The grab is in device pixels and keep is in logical pixels, so keep is scaled; e.g. ratio 2
    // turns a 30×40 rect at (10,20) into 60×80 at (20,40).
    const QRect kept(QPoint(int(keep.left() * ratio), int(keep.top() * ratio)), keep.size() * ratio);
    // The colour at (2,2) is taken as the background every other pixel is compared against.
    const QRgb ground = picture.pixel(2, 2);
    int marks = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            marks += !kept.contains(x, y) && picture.pixel(x, y) != ground;
    return marks;
}

}  // namespace

class TextToStylePageTest : public QObject {
    Q_OBJECT

  private slots:
    void arguments_from_controls_data();
    void arguments_from_controls();
    void blank_description_is_refused();
    void tag_replaces_description();
    void templates();
    void outcome_data();
    void outcome();
    void engine_error_refunds();
    void grid_lists_whole_generated_history_and_menu();
    void a_slow_run_shows_the_spinner_alone_data();
    void a_slow_run_shows_the_spinner_alone();
    void a_paid_run_by_keys_alone();
};

// locks lists checkbox indices to tick; items is the expected lock list, always in shape, neck,
// sleeve, length order whatever order the boxes were ticked in; the theme is passed trimmed even
// when series mode hides its input.
void TextToStylePageTest::arguments_from_controls_data() {
    QTest::addColumn<bool>("series");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QList<int>>("locks");  // 0 shape, 1 neck, 2 sleeve, 3 length
    QTest::addColumn<QStringList>("items");
    QTest::newRow("series off, hidden theme still passed")
        << false << " 都市通勤 " << QList<int>{} << QStringList{};
    QTest::newRow("series on, empty theme") << true << "" << QList<int>{0} << QStringList{"版型"};
    QTest::newRow("sleeve and shape in fixed order")
        << true << "x" << QList<int>{2, 0} << QStringList{"版型", "袖型"};
    QTest::newRow("all four") << false << "" << QList<int>{3, 2, 1, 0}
                              << QStringList{"版型", "领型", "袖型", "衣长"};
}

void TextToStylePageTest::arguments_from_controls() {
    QFETCH(bool, series);
    QFETCH(QString, theme);
    QFETCH(QList<int>, locks);
    QFETCH(QStringList, items);
    auto f = make_fixture();
    TextToStylePage* page = f->page<TextToStylePage>();
    // Leading spaces and a trailing newline, which arguments() must trim off the description.
    named<QPlainTextEdit>(page, "t2s_prompt_input")->setPlainText(QStringLiteral("  黑色风衣 \n"));
    named<QCheckBox>(page, "t2s_series_mode_chk")->setChecked(series);
    named<QLineEdit>(page, "t2s_series_theme_input")->setText(theme);
    QCheckBox* boxes[] = {
        named<QCheckBox>(page, "t2s_lock_shape_chk"), named<QCheckBox>(page, "t2s_lock_neck_chk"),
        named<QCheckBox>(page, "t2s_lock_sleeve_chk"), named<QCheckBox>(page, "t2s_lock_length_chk")};
    for (int i : locks)
        boxes[i]->setChecked(true);
    // Count button id 3 gives a count of 3.
    named<QButtonGroup>(page, "t2s_count_group")->button(3)->click();
    const text_to_style::Arguments a = page->arguments();
    QCOMPARE(a.description, QStringLiteral("黑色风衣"));
    QCOMPARE(a.count, 3);
    QCOMPARE(a.series_mode, series);
    QCOMPARE(a.series_theme, theme.trimmed());
    QCOMPARE(a.lock_items, items);
    // With no quality chosen, arguments() reports "2k".
    QCOMPARE(a.quality, QStringLiteral("2k"));
    // The theme input is visible only while series mode is checked.
    QCOMPARE(named<QLineEdit>(page, "t2s_series_theme_input")->isVisibleTo(page), series);
}

void TextToStylePageTest::blank_description_is_refused() {
    auto f = make_fixture();
    // The host is shown so that focus can move to the prompt and be checked.
    f->host->show();
    TextToStylePage* page = f->page<TextToStylePage>();
    // Text made only of spaces and newlines counts as blank.
    named<QPlainTextEdit>(page, "t2s_prompt_input")->setPlainText(QStringLiteral("   \n "));
    ScriptedWorker<text_to_style::Arguments> worker;
    page->make_worker = worker.factory(f->ws());
    named<QPushButton>(page, "t2s_generate_btn")->click();
    QCOMPARE(f->dialogs.last().kind, QStringLiteral("warning"));
    QCOMPARE(f->dialogs.last().title, QStringLiteral("提示"));
    QCOMPARE(f->dialogs.last().text, QStringLiteral("请输入款式描述！"));
    // The refusal also puts focus back into the prompt.
    QCOMPARE(f->host->focusWidget(), static_cast<QWidget*>(named<QPlainTextEdit>(page, "t2s_prompt_input")));
    QCOMPARE(f->requests_to("/api/billing/precharge").size(), size_t(0));
    QVERIFY(worker.made.isEmpty());
}

void TextToStylePageTest::tag_replaces_description() {
    auto f = make_fixture();
    TextToStylePage* page = f->page<TextToStylePage>();
    named<QPlainTextEdit>(page, "t2s_prompt_input")->setPlainText(QStringLiteral("旧的描述"));
    // The example tags, in the row's order.
    const QList<QPushButton*> tags = page->findChildren<QPushButton*>(QStringLiteral("t2s_tag_btn"));
    QCOMPARE(tags.size(), 4);
    QCOMPARE(tags.at(2)->text(), QStringLiteral("连衣裙"));
    tags.at(2)->click();
    // The tag's text replaces the whole description instead of being appended to it.
    QCOMPARE(named<QPlainTextEdit>(page, "t2s_prompt_input")->toPlainText(),
             QStringLiteral("碎花雪纺连衣裙，V领，收腰，飘逸浪漫风格"));
}

void TextToStylePageTest::templates() {
    auto f = make_fixture();
    TextToStylePage* page = f->page<TextToStylePage>();
    DialogRecorder& d = f->dialogs;
    // With no saved template the combo holds a single entry that names none.
    QCOMPARE(named<QComboBox>(page, "t2s_profile_combo")->count(), 1);
    QCOMPARE(named<QComboBox>(page, "t2s_profile_combo")->currentText(), QStringLiteral("暂无模板"));

    // Nothing to apply or delete while the list shows the stand-in.
    named<QPushButton>(page, "t2s_apply_profile_btn")->click();
    QCOMPARE(d.last().kind, QStringLiteral("information"));
    QCOMPARE(d.last().text, QStringLiteral("暂无可应用模板，请先保存。"));
    named<QPushButton>(page, "t2s_delete_profile_btn")->click();
    QCOMPARE(d.last().text, QStringLiteral("没有可删除模板。"));
    // Neither refusal asks a question, so nothing is offered for confirmation.
    QCOMPARE(d.count("question"), 0);

    named<QLineEdit>(page, "t2s_profile_name_input")->setText(QStringLiteral("  "));
    named<QPushButton>(page, "t2s_save_profile_btn")->click();
    QCOMPARE(d.last().kind, QStringLiteral("warning"));
    QCOMPARE(d.last().text, QStringLiteral("请先输入模板名称。"));
    // A name of only spaces is refused and nothing is stored.
    QVERIFY(page->t2s_profiles.isEmpty());

    // Save two; character-code order puts the capital first.
    named<QCheckBox>(page, "t2s_series_mode_chk")->setChecked(true);
    named<QLineEdit>(page, "t2s_series_theme_input")->setText(QStringLiteral(" 极简 "));
    named<QCheckBox>(page, "t2s_lock_neck_chk")->setChecked(true);
    named<QLineEdit>(page, "t2s_profile_name_input")->setText(QStringLiteral(" commute "));
    named<QPushButton>(page, "t2s_save_profile_btn")->click();
    QCOMPARE(d.last().title, QStringLiteral("已保存"));
    // The saved name is trimmed, while the input keeps the text as typed.
    QCOMPARE(d.last().text, QStringLiteral("模板「commute」已保存。"));
    QCOMPARE(named<QLineEdit>(page, "t2s_profile_name_input")->text(), QStringLiteral(" commute "));
    named<QCheckBox>(page, "t2s_series_mode_chk")->setChecked(false);
    named<QLineEdit>(page, "t2s_profile_name_input")->setText(QStringLiteral("Zeta"));
    named<QPushButton>(page, "t2s_save_profile_btn")->click();
    QCOMPARE(named<QComboBox>(page, "t2s_profile_combo")->count(), 2);
    // Ordering is by character code, so "Zeta" (capital Z) comes before "commute", and the combo
    // selects the template just saved.
    QCOMPARE(named<QComboBox>(page, "t2s_profile_combo")->itemText(0), QStringLiteral("Zeta"));
    QCOMPARE(named<QComboBox>(page, "t2s_profile_combo")->itemText(1), QStringLiteral("commute"));
    QCOMPARE(named<QComboBox>(page, "t2s_profile_combo")->currentText(), QStringLiteral("Zeta"));
    const QVariantMap commute = page->t2s_profiles.value(QStringLiteral("commute"));
    // A template stores six option values; the theme is stored trimmed.
    QCOMPARE(commute.size(), 6);
    QCOMPARE(commute.value("series_theme").toString(), QStringLiteral("极简"));
    QCOMPARE(commute.value("lock_neck").toBool(), true);

    // Same name again replaces without asking.
    named<QCheckBox>(page, "t2s_lock_length_chk")->setChecked(true);
    // The name input still reads "Zeta", so this save overwrites that template without a question.
    named<QPushButton>(page, "t2s_save_profile_btn")->click();
    QCOMPARE(page->t2s_profiles.size(), 2);
    // The overwritten template now holds the length lock ticked just before.
    QVERIFY(page->t2s_profiles.value("Zeta").value("lock_length").toBool());

    // Apply "commute": options follow; description and count stay.
    named<QPlainTextEdit>(page, "t2s_prompt_input")->setPlainText(QStringLiteral("保留"));
    // Description and count are set before applying so the test can show that applying leaves them
    // alone.
    named<QButtonGroup>(page, "t2s_count_group")->button(4)->click();
    // Index 1 is "commute" in the sorted combo.
    named<QComboBox>(page, "t2s_profile_combo")->setCurrentIndex(1);
    named<QPushButton>(page, "t2s_apply_profile_btn")->click();
    QCOMPARE(d.last().title, QStringLiteral("已应用"));
    QCOMPARE(d.last().text, QStringLiteral("已应用模板「commute」。"));
    QVERIFY(named<QCheckBox>(page, "t2s_series_mode_chk")->isChecked());
    // Applying series mode also shows the theme input, as a click on the box would.
    QVERIFY(named<QLineEdit>(page, "t2s_series_theme_input")->isVisibleTo(page));
    QCOMPARE(named<QLineEdit>(page, "t2s_series_theme_input")->text(), QStringLiteral("极简"));
    QVERIFY(named<QCheckBox>(page, "t2s_lock_neck_chk")->isChecked());
    // The length lock is unticked because "commute" was saved without it.
    QVERIFY(!named<QCheckBox>(page, "t2s_lock_length_chk")->isChecked());
    QCOMPARE(named<QPlainTextEdit>(page, "t2s_prompt_input")->toPlainText(), QStringLiteral("保留"));
    QCOMPARE(named<QButtonGroup>(page, "t2s_count_group")->checkedId(), 4);

    // Delete: No keeps it, Yes removes it.
    d.question_answers.enqueue(QMessageBox::No);
    named<QPushButton>(page, "t2s_delete_profile_btn")->click();
    QCOMPARE(d.last().text, QStringLiteral("确定删除模板「commute」吗？"));
    QCOMPARE(page->t2s_profiles.size(), 2);
    d.question_answers.enqueue(QMessageBox::Yes);
    named<QPushButton>(page, "t2s_delete_profile_btn")->click();
    QCOMPARE(page->t2s_profiles.keys(), QStringList{"Zeta"});
    QCOMPARE(named<QComboBox>(page, "t2s_profile_combo")->count(), 1);
    // After the delete the combo lists only the remaining template and selects it.
    QCOMPARE(named<QComboBox>(page, "t2s_profile_combo")->currentText(), QStringLiteral("Zeta"));
}

// Each item is one returned file: r a real picture, m a mock_ placeholder, x a path with no file;
// e.g. "three real, one placeholder" asks for four, settles, and reports one placeholder in its
// dialog.
void TextToStylePageTest::outcome_data() {
    QTest::addColumn<QStringList>("returned");  // r: real, m: placeholder, x: missing file
    QTest::addColumn<bool>("settled");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("two real") << QStringList{"r", "r"} << true << "成功"
                              << "成功生成 2 张图片！";
    QTest::newRow("three real, one placeholder")
        << QStringList{"r", "m", "r", "r"} << true << "AI 未返回真实图片"
        << "未返回真实图片，展示了 1 张占位图。请检查网络、模型服务返回与管理员配置。";
    QTest::newRow("only placeholders")
        << QStringList{"m", "m"} << false << "AI 未返回真实图片"
        << "未返回真实图片，展示了 2 张占位图。请检查网络、模型服务返回与管理员配置。";
    QTest::newRow("nothing usable") << QStringList{"x"} << false << ""
                                    << "";
}

void TextToStylePageTest::outcome() {
    QFETCH(QStringList, returned);
    QFETCH(bool, settled);
    QFETCH(QString, title);
    QFETCH(QString, text);
    auto f = make_fixture();
    Services& w = f->ws();
    TextToStylePage* page = f->page<TextToStylePage>();
    ScriptedWorker<text_to_style::Arguments> worker;
    int n = 0;
    for (const QString& kind : returned) {
        // Placeholders are named mock_N and the rest eN, with N the position in the returned list.
        const QString name = (kind == "m" ? QStringLiteral("mock_%1.png") : QStringLiteral("e%1.png")).arg(n);
        const QString path = f->runtime.path(QStringLiteral("generated_images/") + name);
        // Sizes tell the copies apart.
        worker.paths << (kind == "x" ? path : f->picture(path, QSize(40 + n, 60)));
        ++n;
    }
    page->make_worker = worker.factory(w);
    named<QPlainTextEdit>(page, "t2s_prompt_input")->setPlainText(QStringLiteral("白色T恤"));
    // The count button's id equals the number of returned paths, so the hold's amount matches the
    // row.
    named<QButtonGroup>(page, "t2s_count_group")->button(returned.size())->click();
    named<QPushButton>(page, "t2s_generate_btn")->click();
    // The generation service is busy right after the click, so the run goes on after click() has
    // returned.
    QVERIFY(w.billing.generations.busy());
    QVERIFY(wait_idle(w));

    QCOMPARE(worker.made.size(), 1);
    QCOMPARE(worker.made.first().count, returned.size());
    const QVariantMap hold = only_request(*f, "/api/billing/precharge");
    QCOMPARE(hold.value("scene").toString(), QStringLiteral("文本生款式图"));
    // One unit is held per picture requested.
    QCOMPARE(hold.value("amount").toDouble(), double(returned.size()));
    const QVariantMap fin = only_request(*f, "/api/billing/finalize");
    // The run settles only when at least one real picture came back; a placeholder-only run is
    // finalized as failed.
    QCOMPARE(fin.value("success").toBool(), settled);
    if (!settled)
        QCOMPARE(fin.value("reason").toString(), QStringLiteral("文本生款式图未生成真实图片"));

    // Placeholders are copied and listed too; the last returned ends first.
    const int usable = returned.size() - returned.count("x");
    QCOMPARE(w.library.histories.generated_history.size(), usable);
    QCOMPARE(results_of(page)->entries()->entry_count(), usable);
    if (usable > 0) {
        const QString first = QFileInfo(w.library.histories.generated_history.paths().first()).absolutePath();
        // Copies go into the generated images folder, named as an eight-digit date, a six-digit
        // time and a 36-character id.
        QCOMPARE(first, QFileInfo(w.library.folders.generated_images_dir).absoluteFilePath());
        QVERIFY(QFileInfo(w.library.histories.generated_history.paths().first())
                    .fileName()
                    .contains(QRegularExpression("^\\d{8}_\\d{6}_[0-9a-f-]{36}\\.png$")));
        // The front entry has the size of the last returned file, so the last returned ends first.
        QCOMPARE(QImage(w.library.histories.generated_history.paths().first()).size(),
                 QImage(worker.paths.last()).size());
    } else {
        // With nothing usable the view shows its empty-state hint.
        QCOMPARE(hint_of(page), QStringLiteral("输入描述后点击「开始生成」\n生成的图片将展示在这里"));
    }
    if (title.isEmpty()) {
        // A run that yields nothing usable shows no dialog at all.
        QCOMPARE(f->dialogs.calls.size(), 0);
    } else {
        QCOMPARE(f->dialogs.calls.size(), 1);
        QCOMPARE(f->dialogs.last().title, title);
        QCOMPARE(f->dialogs.last().text, text);
    }
}

void TextToStylePageTest::engine_error_refunds() {
    auto f = make_fixture();
    Services& w = f->ws();
    TextToStylePage* page = f->page<TextToStylePage>();
    ScriptedWorker<text_to_style::Arguments> worker;
    // The worker fails with this error and returns no pictures.
    worker.error = QStringLiteral("缺少描述");
    page->make_worker = worker.factory(w);
    named<QPlainTextEdit>(page, "t2s_prompt_input")->setPlainText(QStringLiteral("白色T恤"));
    named<QPushButton>(page, "t2s_generate_btn")->click();
    QVERIFY(wait_idle(w));
    const QVariantMap fin = only_request(*f, "/api/billing/finalize");
    QCOMPARE(fin.value("success").toBool(), false);
    // The hold is finalized as failed, with the engine's error after the page's failure prefix.
    QCOMPARE(fin.value("reason").toString(), QStringLiteral("文本生款式图失败：缺少描述"));
    QCOMPARE(f->dialogs.last().kind, QStringLiteral("critical"));
    QCOMPARE(f->dialogs.last().title, QStringLiteral("错误"));
    QCOMPARE(f->dialogs.last().text, QStringLiteral("生成失败：缺少描述"));
    // Nothing reached the history from the failed run.
    QVERIFY(w.library.histories.generated_history.isEmpty());
}

void TextToStylePageTest::grid_lists_whole_generated_history_and_menu() {
    auto f = make_fixture();
    Services& w = f->ws();
    TextToStylePage* page = f->page<TextToStylePage>();
    // Built before the histories: the hint, and opening the page does not rebuild it.
    w.library.histories.generated_history.insert(0, f->picture("user_data/7/generated_images/fabric.png"));
    f->open<TextToStylePage>();
    QCOMPARE(results_of(page)->entries()->entry_count(), 0);
    QCOMPARE(hint_of(page), QStringLiteral("输入描述后点击「开始生成」\n生成的图片将展示在这里"));

    w.library.histories.generated_history.insert(0, f->picture("user_data/7/generated_images/print.png"));
    // The explicit rebuild lists both entries.
    page->_refresh_t2s_results();
    EntryView* grid = results_of(page);
    f->host->show();
    // The view lists the whole history in the history's order, newest first.
    QCOMPARE(view_paths(grid), w.library.histories.generated_history.paths());
    QCOMPARE(hint_of(page), QString());

    f->dialogs.menu_answers.enqueue(QStringLiteral("◎  加入生产图库"));
    // Entry 1 is the older picture, inserted first.
    click_entry(grid, 1, Qt::RightButton);
    QCOMPARE(f->dialogs.calls.at(f->dialogs.calls.size() - 2).text,
             QStringLiteral("📁  打开文件所在位置\n-\n◎  加入生产图库\n-\n✕  删除图片"));
    QCOMPARE(f->dialogs.last().title, QStringLiteral("已加入生产图库"));
    // The production library of user 7 now holds that picture.
    QCOMPARE(f->db->get_production_library(7).size(), 1);

    // Entry 0 is the newest picture, the one deleted next.
    const QString gone = view_paths(grid).at(0);
    f->dialogs.question_answers.enqueue(QMessageBox::Yes);
    f->dialogs.menu_answers.enqueue(QStringLiteral("✕  删除图片"));
    click_entry(grid, 0, Qt::RightButton);
    QCOMPARE(f->dialogs.last().text, QStringLiteral("删除后不可恢复，确定吗？"));
    QVERIFY(!QFileInfo::exists(gone));
    QCOMPARE(w.library.histories.generated_history.size(), 1);
    // The view drops the deleted entry as well as the history.
    QCOMPARE(grid->entries()->entry_count(), 1);

    click_entry(grid, 0, Qt::LeftButton);
    // A left click opens the picture in a modal dialog, which the recorder logs as run_modal.
    QCOMPARE(f->dialogs.last().kind, QStringLiteral("run_modal"));
}

// Keys only, from the page's first control: Tab to the description and type it, Tab to the count and
// choose two by an arrow and Space, Tab to the button and start it by Space. The run is paid for and settled,
// and its pictures join the history as a click's would.
void TextToStylePageTest::a_paid_run_by_keys_alone() {
    auto f = make_fixture();
    Services& w = f->ws();
    TextToStylePage* page = f->page<TextToStylePage>();
    f->host->show();
    QApplication::setActiveWindow(f->host.get());
    // The host must be the active window, or key presses would not move focus between its widgets.
    QVERIFY(QTest::qWaitForWindowActive(f->host.get()));
    ScriptedWorker<text_to_style::Arguments> worker;
    for (int n = 0; n < 2; ++n)
        worker.paths << f->picture(f->runtime.path(QStringLiteral("generated_images/e%1.png").arg(n)));
    page->make_worker = worker.factory(w);

    // Presses Tab on the focused widget until the predicate holds, at most 100 times, so a broken
    // tab order fails the test instead of looping.
    const auto tab_to = [&](const std::function<bool(QWidget*)>& wanted) {
        for (int i = 0; i < 100; ++i) {
            QWidget* at = QApplication::focusWidget();
            if (at && wanted(at))
                return true;
            // With nothing focused, the key goes to the page.
            QTest::keyClick(at ? at : page, Qt::Key_Tab);
        }
        return false;
    };
    // The walk starts at the page's back button.
    named<QPushButton>(page, "text_to_style_page_back_btn")->setFocus(Qt::TabFocusReason);
    auto* prompt = named<QPlainTextEdit>(page, "t2s_prompt_input");
    QVERIFY(tab_to([prompt](QWidget* at) { return at == prompt; }));
    // Chinese comes in through the input method, as it does from a keyboard.
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("白色T恤"));
    QApplication::sendEvent(prompt, &typed);
    // Tab reaches the group at its checked choice; the arrows move along it.
    QButtonGroup* counts = named<QButtonGroup>(page, "t2s_count_group");
    QAbstractButton* two = counts->button(2);
    QVERIFY(tab_to(
        [counts](QWidget* at) { return counts->buttons().contains(qobject_cast<QAbstractButton*>(at)); }));
    // Tab lands on the checked count button, id 1.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(counts->button(1)));
    // The right arrow moves focus along the group to id 2 without checking it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(two));
    // Space checks the focused button.
    QTest::keyClick(two, Qt::Key_Space);
    QVERIFY(two->isChecked());
    auto* generate = named<QPushButton>(page, "t2s_generate_btn");
    QVERIFY(tab_to([generate](QWidget* at) { return at == generate; }));
    QTest::keyClick(generate, Qt::Key_Space);
    QVERIFY(wait_idle(w));

    QCOMPARE(worker.made.size(), 1);
    QCOMPARE(worker.made.first().description, QStringLiteral("白色T恤"));
    QCOMPARE(worker.made.first().count, 2);
    // Two units are held, one per picture chosen by keys.
    QCOMPARE(only_request(*f, "/api/billing/precharge").value("amount").toDouble(), 2.0);
    QVERIFY(only_request(*f, "/api/billing/finalize").value("success").toBool());
    // Both returned pictures joined the history.
    QCOMPARE(w.library.histories.generated_history.size(), 2);
}

QOVA_TEST_MAIN(TextToStylePageTest)
#include "test_text_to_style_page.moc"

void TextToStylePageTest::a_slow_run_shows_the_spinner_alone_data() {
    QTest::addColumn<QString>("outcome");  // "picture", "error", "nothing" (a path with no file)
    QTest::addColumn<bool>("hint_after");
    QTest::newRow("the run brings a picture") << "picture" << false;
    QTest::newRow("the run fails") << "error" << true;
    QTest::newRow("the run brings nothing usable") << "nothing" << true;
}

// While the run is under way the result grid shows its loading slot and nothing else, the empty-state text
// hidden; the text comes back only when the run leaves the grid empty.
void TextToStylePageTest::a_slow_run_shows_the_spinner_alone() {
    QFETCH(QString, outcome);
    QFETCH(bool, hint_after);
    auto f = make_fixture();
    Services& w = f->ws();
    // open() returns the shown page and its grid starts empty.
    TextToStylePage* page = f->open<TextToStylePage>();
    f->host->show();
    QVERIFY(QTest::qWaitForWindowExposed(f->host.get()));
    EntryView* grid = results_of(page);
    QCOMPARE(grid->entries()->rowCount(), 0);
    QVERIFY(grid->empty_label()->isVisible());
    // The visible hint is the view's empty label, found by this object name.
    QCOMPARE(grid->empty_label()->objectName(), QStringLiteral("result_empty_label"));

    // Atomic because the test thread sets it while the engine callback polls it during the run.
    std::atomic<bool> release{false};
    ScriptedWorker<text_to_style::Arguments> worker;
    if (outcome == QLatin1String("error"))
        worker.error = QStringLiteral("服务繁忙");
    else if (outcome == QLatin1String("picture"))
        worker.paths << f->picture(QStringLiteral("generated_images/e0.png"));
    else
        worker.paths << f->runtime.path(QStringLiteral("generated_images/gone.png"));
    // Held until the test has looked; the limit only keeps a lost test from hanging.
    worker.on_engine = [&release](AIModel&) {
        QElapsedTimer held;
        held.start();
        // The engine waits until the test sets release, or until sixty seconds have passed.
        while (!release && held.elapsed() < 60000)
            QThread::msleep(5);
    };
    page->make_worker = worker.factory(w);
    named<QPlainTextEdit>(page, "t2s_prompt_input")->setPlainText(QStringLiteral("白色T恤"));
    named<QPushButton>(page, "t2s_generate_btn")->click();
    // The run is under way as soon as the click returns.
    QVERIFY(w.billing.generations.busy());

    // The loading cell's widget shows once the events have run; the hint hides.
    QVERIFY(QTest::qWaitFor([grid] { return grid->loading_widget() && grid->loading_widget()->isVisible(); },
                            qova_test::kWaitMs));
    QWidget* during = grid->loading_widget();
    QVERIFY(designer::is_loading_widget(during));
    // The loading slot is the view's only row while the run lasts.
    QCOMPARE(grid->entries()->rowCount(), 1);
    QVERIFY(!grid->empty_label()->isVisible());
    // In its cell once the view's layout has run.
    QVERIFY(QTest::qWaitFor(
        [grid, during] {
            const QRect cell = grid->visualRect(grid->entries()->index(0));
            // The cell must be valid and the loading widget placed at its top-left before pixels
            // are checked.
            return cell.isValid() && during->geometry().topLeft() == cell.topLeft();
        },
        qova_test::kWaitMs));
    // Nothing outside the loading widget differs from the background: the hint and any old entries
    // are not drawn.
    QCOMPARE(marks_outside(grid->parentWidget(),
                           QRect(during->mapTo(grid->parentWidget(), QPoint(0, 0)), during->size())),
             0);

    release = true;
    QVERIFY(wait_idle(w));
    QApplication::processEvents();
    // After the run the loading state is gone and its widget removed.
    QVERIFY(!grid->entries()->loading());
    QCOMPARE(grid->loading_widget(), nullptr);
    QCOMPARE(grid->empty_label()->isVisible(), hint_after);
    // An entry is listed only when the run brought a picture; otherwise the hint returns.
    QCOMPARE(grid->entries()->entry_count(), hint_after ? 0 : 1);
}
