// The page kit's generation foot and result menus, on a bare page of the window's services.
#include "studio_fixture.h"
#include "test_main.h"
#include "ui/services/loading_indicators.h"
#include "ui/services/quality_selector.h"
#include "ui/studios/kit/page_controls.h"
#include "ui/studios/kit/result_grid.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The texts of the section labels in the column, top to bottom.
QStringList section_titles(QVBoxLayout* column) {
    QStringList out;
    for (int i = 0; i < column->count(); ++i) {
        // Spacers, nested layouts and widgets other than labels cast to null and are skipped, so
        // only section labels are listed.
        if (auto* label = qobject_cast<QLabel*>(column->itemAt(i)->widget()))
            out << label->text();
    }
    return out;
}

// Returns the first button in the group whose text matches exactly, or nullptr when none does.
// Callers check the result with QVERIFY before clicking.
QAbstractButton* button_with_text(QButtonGroup* group, const QString& text) {
    for (QAbstractButton* button : group->buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

}  // namespace

// Each slot ending in _data supplies rows to the slot of the same name. Every test builds its own
// StudioFixture and widgets, so no state passes between tests.
class PageKitTest : public QObject {
    Q_OBJECT
  private slots:
    void generation_foot_data();
    void generation_foot();
    void result_menu_data();
    void result_menu();
    void a_rebuild_keeps_the_loading_slot();
};

void PageKitTest::generation_foot_data() {
    // The columns are whether the foot gets a count row, whether quality comes before it, and the
    // section titles expected from top to bottom.
    QTest::addColumn<bool>("with_counts");
    QTest::addColumn<bool>("quality_first");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("count row above the quality selector")
        << true << false << QStringList{QStringLiteral("生成数量"), QStringLiteral("生成清晰度")};
    QTest::newRow("quality selector first")
        << true << true << QStringList{QStringLiteral("生成清晰度"), QStringLiteral("生成数量")};
    // Without a count row only the quality title appears, so quality_first has nothing to reorder.
    QTest::newRow("no count row") << false << false << QStringList{QStringLiteral("生成清晰度")};
}

// What the user picks in the foot is what the generate callback reads back.
void PageKitTest::generation_foot() {
    QFETCH(bool, with_counts);
    QFETCH(bool, quality_first);
    QFETCH(QStringList, titles);
    StudioFixture f;
    QWidget page;
    page.setObjectName(QStringLiteral("kit_page"));
    // make_scroll_column returns the scroll area for the page layout and hands the inner column
    // back through the out-parameter. The foot's sections go into that column.
    auto* outer = new QVBoxLayout(&page);
    QVBoxLayout* column = nullptr;
    outer->addWidget(page_controls::make_scroll_column(&page, &column, 10));

    // add_generation_foot fills these pointers. The callback captures them by reference, so it
    // reads the groups as they are after the call returns.
    QButtonGroup* quality_group = nullptr;
    QButtonGroup* count_group = nullptr;
    int count_seen = 0;
    QString quality_seen;
    int clicks = 0;
    page_controls::FootOptions options;
    options.quality_first = quality_first;
    QPushButton* generate = page_controls::add_generation_foot(
        &page, column, QStringLiteral("开始生成"), QStringLiteral("kit_generate_btn"),
        [&] {
            ++clicks;
            count_seen = page_controls::selected_count(count_group);
            quality_seen = designer::_selected_quality(quality_group);
        },
        &quality_group, &count_group, with_counts ? QSize(72, 48) : QSize(), options);
    // Showing the page gives the buttons real geometry, so the simulated clicks reach them.
    page.resize(600, 800);
    page.show();

    QVERIFY(generate);
    QCOMPARE(generate->objectName(), QStringLiteral("kit_generate_btn"));
    QCOMPARE(generate->text(), QStringLiteral("开始生成"));
    QCOMPARE(section_titles(column), titles);
    QVERIFY(quality_group);
    QCOMPARE(count_group != nullptr, with_counts);

    // A choice other than the defaults on both rows.
    int expected_count = 1;
    // expected_count starts at 1 because, with no count row, the callback reads a null group and
    // selected_count is expected to give 1.
    if (with_counts) {
        // The button labelled 3 is not the default, so the callback reporting 3 proves the click
        // registered.
        QAbstractButton* three = button_with_text(count_group, QStringLiteral("3"));
        QVERIFY(three);
        QTest::mouseClick(three, Qt::LeftButton);
        expected_count = 3;
    }
    QVERIFY(quality_group->buttons().size() > 1);
    // The last quality button starts unchecked, so clicking it changes the selection. Its
    // quality_key property is what the callback should read.
    QAbstractButton* last_quality = quality_group->buttons().last();
    QVERIFY(!last_quality->isChecked());
    QTest::mouseClick(last_quality, Qt::LeftButton);
    const QString expected_quality = last_quality->property("quality_key").toString();
    QVERIFY(!expected_quality.isEmpty());

    // One click on generate must run the callback exactly once, with both current choices read.
    QTest::mouseClick(generate, Qt::LeftButton);
    QCOMPARE(clicks, 1);
    QCOMPARE(count_seen, expected_count);
    QCOMPARE(quality_seen, expected_quality);
}

void PageKitTest::result_menu_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("delete confirmed") << true;
    QTest::newRow("delete refused") << false;
}

// The menu lists its items in order with separators, and the chosen delete acts on the entry it was made for.
void PageKitTest::result_menu() {
    QFETCH(bool, confirm);
    StudioFixture f;
    QWidget page;
    // f.picture creates a real file and returns its path. Both files are checked on disk at the
    // end.
    const QString kept = f.picture(f.ws().library.folders.generated_images_dir + QStringLiteral("/kept.png"));
    const QString doomed =
        f.picture(f.ws().library.folders.generated_images_dir + QStringLiteral("/doomed.png"));
    ImageHistory history;
    // Each insert goes to index 0, so doomed ends up first and entry is doomed's entry.
    history.insert(0, kept);
    history.insert(0, doomed);
    const HistoryImage entry = history.images().at(0);

    int rebuilds = 0;
    bool other_ran = false;
    const ResultActions actions(f.ws().session, f.ws().library, &page);
    // The queued answers drive the modal steps in order. The menu answer picks the delete item by
    // its text, then the question answer confirms or refuses.
    f.dialogs.menu_answers << QStringLiteral("✕  删除图片");
    f.dialogs.question_answers << (confirm ? QMessageBox::Yes : QMessageBox::No);
    // Empty braces are separators, recorded as a dash between item texts in the menu text checked
    // below.
    actions.show_result_menu(
        QPoint(),
        {{QStringLiteral("其他"), [&] { other_ran = true; }},
         {},
         actions.open_folder_item(doomed),
         {},
         actions.delete_item(history, entry, doomed, QStringLiteral("真的删除吗？"), [&] { ++rebuilds; })});

    QCOMPARE(f.dialogs.texts(QStringLiteral("menu")),
             QStringList{QStringLiteral("其他\n-\n📁  打开文件所在位置\n-\n✕  删除图片")});
    QCOMPARE(f.dialogs.texts(QStringLiteral("question")), QStringList{QStringLiteral("真的删除吗？")});
    // Only the chosen item's action runs.
    QVERIFY(!other_ran);
    const bool deleted = confirm;
    // The rebuild callback, removal from history and file deletion all happen only on
    // confirmation, and the kept picture stays.
    QCOMPARE(rebuilds, deleted ? 1 : 0);
    QCOMPARE(history.index_of(doomed) < 0, deleted);
    QCOMPARE(QFileInfo::exists(doomed), !deleted);
    QVERIFY(history.index_of(kept) >= 0);
    QVERIFY(QFileInfo::exists(kept));
}

QOVA_TEST_MAIN(PageKitTest)
#include "test_page_kit.moc"

// A page shown again while its run goes on rebuilds its grid: the loading slot stays in front, the entries
// behind it and the empty-state text hidden; when the run ends the grid is as a rebuild makes it.
void PageKitTest::a_rebuild_keeps_the_loading_slot() {
    StudioFixture f;
    QWidget content;
    QGridLayout* grid = result_grid::make_grid(&content);
    const QString hint = QStringLiteral("生成的图片将展示在这里");
    ImageHistory history;
    // A rebuild on an empty history shows the empty-state label, and the loading slot is then put
    // at the front.
    result_grid::rebuild(grid, history, 0, -1, hint);
    designer::_show_grid_loading(grid);

    // Returns the widget in a grid cell, or nullptr for an empty cell.
    const auto at = [grid](int row, int column) {
        QLayoutItem* item = grid->itemAtPosition(row, column);
        return item ? item->widget() : nullptr;
    };
    // A rebuild during loading keeps the loading widget first. A count of 2 means the loading slot
    // plus the hidden empty label.
    result_grid::rebuild(grid, history, 0, -1, hint);
    QVERIFY(designer::is_loading_widget(at(0, 0)));
    QCOMPARE(grid->count(), 2);
    auto* label = content.findChild<QLabel*>(QStringLiteral("result_empty_label"));
    QVERIFY(label && label->isHidden());

    history.insert(0, f.picture(QStringLiteral("user_data/7/generated_images/a.png")));
    // With one entry, the rebuild returns one slot and places it right after the loading widget.
    const QList<ResultSlot*> made = result_grid::rebuild(grid, history, 0, -1, hint);
    QCOMPARE(made.size(), 1);
    QVERIFY(designer::is_loading_widget(at(0, 0)));
    QCOMPARE(at(0, 1), static_cast<QWidget*>(made.first()));

    // Clearing the loading slot moves the entry to the front and leaves it as the grid's only
    // item.
    designer::_clear_grid_loading(grid);
    QCOMPARE(at(0, 0), static_cast<QWidget*>(made.first()));
    QCOMPARE(grid->count(), 1);
}
