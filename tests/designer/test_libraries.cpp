// The production library (cards, detail dialog, numbers, deletion) and the two twin library pages
// (line art, patterns), over a real store with the dialogs answered by a script.
#include "entry_views.h"
#include "main_window_fixture.h"
#include "named_child.h"
#include "scripted_dialogs.h"
#include "test_main.h"
#include "waits.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <functional>

namespace {

const QColor kMiddle(0, 200, 0);
const QColor kEdge(220, 0, 0);

// A picture whose outer fifth on each end of its long side is red and the rest green.
QString banded_picture(const DesignerFixture& fx, const QString& name, const QSize& size) {
    // Each band is a fifth of the long side, so a 400x1000 picture is red in rows 0 to 199 and 800
    // to 999. Scaled to cover 200x240 (factor 0.5, giving 200x500) and cut from the centre, it
    // keeps original rows 260 to 740. For 1000x400 (factor 0.6, giving 600x240) it keeps columns
    // 333 to 667. Either way any red on the card means the picture was not cropped around its
    // middle.
    QImage image(size, QImage::Format_RGB32);
    image.fill(kMiddle);
    QPainter p(&image);
    // A square size takes the else branch and gets its bands on the left and right.
    if (size.height() > size.width()) {
        p.fillRect(0, 0, size.width(), size.height() / 5, kEdge);
        p.fillRect(0, size.height() * 4 / 5, size.width(), size.height() / 5, kEdge);
    } else {
        p.fillRect(0, 0, size.width() / 5, size.height(), kEdge);
        p.fillRect(size.width() * 4 / 5, 0, size.width() / 5, size.height(), kEdge);
    }
    // The painter is ended before the image is saved, so every fill is in the saved file.
    p.end();
    // The file lives under the fixture's runtime directory, and the returned full path is what
    // gets stored in the library.
    const QString path = fx.runtime.path(name);
    image.save(path);
    return path;
}

// A small solid picture that really exists on disk. The tests use it to check that deleting an
// entry never deletes its file.
QString plain_picture(const DesignerFixture& fx, const QString& name) {
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString path = fx.runtime.path(name);
    image.save(path);
    return path;
}

// Writes straight into the suppliers table, bypassing the app. The email is derived from the user
// name so that two suppliers never share one.
void add_supplier(Database& db, const char* username, const char* company) {
    auto conn = db.get_connection();
    SQLite::Statement q(*conn,
                        "INSERT INTO suppliers (username, email, password_hash, company_name) VALUES (?, ?, "
                        "'x', ?)");
    q.bind(1, username);
    q.bind(2, std::string(username) + "@test");
    q.bind(3, company);
    q.exec();
}

// The cards of a library view in order with their rows and columns, read from where they are laid out.
struct Cell {
    // Row and column are ranks among the distinct tops and lefts, not pixel positions.
    int entry;
    int row;
    int column;
};
// Tops and lefts are gathered once, without duplicates, and sorted. Each card's row is then the
// index of its top in that list, so tops 12, 12, 12, 344 give rows 0, 0, 0, 1. An empty view gives
// an empty list.
QList<Cell> cells(EntryView* view) {
    QList<Cell> out;
    QList<int> tops, lefts;
    for (int i = 0; i < view->entries()->entry_count(); ++i) {
        const QRect rect = laid_out_rect(view, i);
        if (!tops.contains(rect.top()))
            tops << rect.top();
        if (!lefts.contains(rect.left()))
            lefts << rect.left();
    }
    std::sort(tops.begin(), tops.end());
    std::sort(lefts.begin(), lefts.end());
    for (int i = 0; i < view->entries()->entry_count(); ++i) {
        // The second pass reads entry_rect, and its values are looked up among the positions
        // collected in the first pass.
        const QRect rect = view->entry_rect(i);
        out << Cell{i, int(tops.indexOf(rect.top())), int(lefts.indexOf(rect.left()))};
    }
    return out;
}

// Finds the grid by object name, through named<>.
EntryView* grid_of(const MainWindow* w, const QString& name) {
    return named<EntryView>(w, name);
}

// What a card writes: its number line, and the line under it ("<none>" without one).
QString number_of(EntryView* view, int entry) {
    // Returns the text exactly as the card holds it, so the production page's number prefix is
    // part of it.
    return view->entries()->entry(entry).number;
}
QString name_of(EntryView* view, int entry) {
    // An empty name line is mapped to a literal so that tests can compare "no line" with a string.
    const QString name = view->entries()->entry(entry).name;
    return name.isEmpty() ? QStringLiteral("<none>") : name;
}

// The window on screen, so its views ask for the previews of the cards shown, and the card's picture once
// it has come (null when it never does).
QPixmap picture_of(MainWindow* w, EntryView* view, int entry) {
    // Only shown once. Later calls reuse the already exposed window.
    if (!w->isVisible()) {
        w->show();
        QTest::qWaitForWindowExposed(w);
    }
    // Called for its layout of this card before the delegate is asked for a picture; its result is
    // not needed.
    laid_out_rect(view, entry);
    QPixmap shown;
    const ViewEntry card = view->entries()->entry(entry);
    // Polls until the delegate returns a picture or the store reports the card's path as failed,
    // for at most kWaitMs. A timeout also returns a null pixmap.
    QTest::qWaitFor(
        [&] {
            shown = view->delegate()->picture(card, view);
            return !shown.isNull() || view->store().failed(card.path);
        },
        qova_test::kWaitMs);
    return shown;
}

QVariantMap entry_with(const Database& db, qint64 user_id, qint64 id) {
    // Scans the user's whole production library for the id. It returns an empty map when no row
    // matches, and that map is also what gets passed to the detail dialog.
    for (const QVariant& row : db.get_production_library(user_id))
        if (row.toMap().value("id").toLongLong() == id)
            return row.toMap();
    return {};
}

}  // namespace

class LibrariesTest : public QObject {
    Q_OBJECT

  private slots:
    void production_grid_data() {
        QTest::addColumn<int>("entries");
        // Seven cards fill rows 0 and 1 with three each and put the last card alone in row 2.
        QTest::newRow("none") << 0;
        QTest::newRow("seven") << 7;
    }
    void production_grid() {
        QFETCH(int, entries);
        DesignerFixture fx;
        QStringList numbers;
        for (int i = 0; i < entries; ++i)
            numbers.prepend(fx.db->add_to_production_library(7, QString()).second);
        // Records every dialog. The test expects none to open while the page is filled.
        DialogRecorder dialogs;
        auto w = fx.window();
        w->switch_page(QStringLiteral("library"));

        // The empty label and the grid are shown exclusively: one is hidden exactly when the other
        // is visible.
        QCOMPARE(named<QLabel>(w.get(), "library_empty_label")->isHidden(), entries > 0);
        QCOMPARE(named<QLabel>(w.get(), "library_empty_label")->text(),
                 QStringLiteral("暂无图片\n\n右键生成图片选择「加入生产图库」即可添加"));
        EntryView* view = grid_of(w.get(), "library_grid");
        QCOMPARE(view->isHidden(), entries == 0);
        // The window is shown before cells() reads positions, so the cards are laid out in the
        // real widget.
        w->show();
        const QList<Cell> grid = cells(view);
        QCOMPARE(grid.size(), entries);
        for (int i = 0; i < grid.size(); ++i) {
            // Three cards to a row, so card 4 sits in row 1, column 1.
            QCOMPARE(grid[i].row, i / 3);
            QCOMPARE(grid[i].column, i % 3);
            QCOMPARE(number_of(view, i), QStringLiteral("货号：") + numbers[i]);
        }
        // A second visit reads the library again rather than adding to it.
        w->switch_page(QStringLiteral("library"));
        QCOMPARE(cells(view).size(), entries);
        QCOMPARE(dialogs.calls.size(), 0);
    }

    void production_card_lines() {
        DesignerFixture fx;
        // Added first with a colour number and a relative file that does not exist. Being older,
        // it becomes card 1.
        fx.db->add_to_production_library(7, QStringLiteral("gone.png"), {}, {}, {}, QStringLiteral("C-12"));
        fx.db->add_to_production_library(7, QString());
        auto w = fx.window();
        w->switch_page(QStringLiteral("library"));
        EntryView* view = grid_of(w.get(), "library_grid");
        w->show();
        const QList<Cell> grid = cells(view);
        QCOMPARE(grid.size(), 2);
        // Card 0 is the newer entry, which has no colour line.
        QCOMPARE(name_of(view, 0), QStringLiteral("<none>"));
        QCOMPARE(name_of(view, 1), QStringLiteral("色号：C-12"));
        QCOMPARE(view->delegate()->look().missing_text, QStringLiteral("图片缺失"));
        for (const Cell& c : grid) {
            // Both cards have the same size whether or not they carry a second line.
            QCOMPARE(view->entry_rect(c.entry).size(), QSize(200, 320));
            // No picture to show: the card says so.
            QVERIFY(picture_of(w.get(), view, c.entry).isNull());
        }
    }

    void production_card_picture_covers_the_area_data() {
        QTest::addColumn<QSize>("size");
        // The data rows give one tall and one wide picture, so both crop directions of the banded
        // picture are checked.
        QTest::newRow("portrait, clipped top and bottom") << QSize(400, 1000);
        QTest::newRow("landscape, middle cut out") << QSize(1000, 400);
    }
    void production_card_picture_covers_the_area() {
        QFETCH(QSize, size);
        DesignerFixture fx;
        fx.db->add_to_production_library(7, banded_picture(fx, "banded.png", size));
        auto w = fx.window();
        w->switch_page(QStringLiteral("library"));
        EntryView* view = grid_of(w.get(), "library_grid");
        QCOMPARE(view->entries()->entry_count(), 1);
        const QImage shown = picture_of(w.get(), view, 0).toImage();
        // The picture area is the 200x240 part of the 200x320 card.
        QCOMPARE(shown.size(), QSize(200, 240));
        // Below the rounded corners, across the whole width and height only the green middle shows.
        for (const QPoint& p :
             {QPoint(1, 30), QPoint(198, 30), QPoint(100, 120), QPoint(1, 238), QPoint(198, 238)}) {
            // Points at x 1 and 198 lie where a wide picture's red bands would land, and y 238
            // where a tall one's would. Alpha 255 rules out a transparent gap there.
            const QColor c = shown.pixelColor(p);
            QVERIFY2(
                c.green() > 150 && c.red() < 60 && c.alpha() == 255,
                qPrintable(QStringLiteral("%1,%2: %3").arg(p.x()).arg(p.y()).arg(c.name(QColor::HexArgb))));
        }
    }

    void detail_dialog_fields() {
        DesignerFixture fx;
        add_supplier(*fx.db, "s1", "Old Co");
        add_supplier(*fx.db, "s2", "New Co");
        // This entry's supplier matches a registered company. The next entry's supplier matches
        // none.
        const auto known = fx.db->add_to_production_library(7, QString(), "F1", "Old Co", "FB", "C1", "N1");
        const auto typed = fx.db->add_to_production_library(7, QString(), {}, "Someone Else");
        ScriptedDialogs dialogs;
        auto w = fx.window();
        QStringList choices;
        QString shown_supplier, shown_title, item_no;
        // Starts at -2 so that a dialog that never ran differs from a combo box with no current
        // item (-1).
        int supplier_index = -2;
        // Reads the dialog's widgets and returns Rejected, so nothing is saved between the two
        // openings.
        dialogs.on_modal = [&](QDialog* d) {
            shown_title = d->windowTitle();
            auto* box = d->findChild<QComboBox*>("detail_supplier_combo");
            choices.clear();
            for (int i = 0; i < box->count(); ++i)
                choices << box->itemText(i);
            shown_supplier = box->currentText();
            supplier_index = box->currentIndex();
            item_no = d->findChild<QLineEdit*>("detail_item_no_input")->text();
            return int(QDialog::Rejected);
        };
        // Opened with the same row the page reads from the store, not through a card click.
        w->_open_library_detail(entry_with(*fx.db, 7, known.first));
        QCOMPARE(shown_title, QStringLiteral("生产详情 - ") + known.second);
        QCOMPARE(item_no, known.second);
        // An empty first choice, then the registered companies in name order rather than in the
        // order they were added.
        QCOMPARE(choices, (QStringList{"", "New Co", "Old Co"}));
        QCOMPARE(shown_supplier, QStringLiteral("Old Co"));
        // Index 2 shows that the known supplier was selected from the list rather than only typed
        // in.
        QCOMPARE(supplier_index, 2);

        w->_open_library_detail(entry_with(*fx.db, 7, typed.first));
        // A supplier that is not registered still appears as the combo box's current text.
        QCOMPARE(shown_supplier, QStringLiteral("Someone Else"));
    }

    void detail_save_data() {
        QTest::addColumn<QString>("typed_no");  // "<own>": the entry's own number unchanged
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stored");
        // The placeholders "<own>" and "<other>" are replaced in detail_save by real numbers once
        // the store has made them.
        QTest::newRow("blanks only") << "   "
                                     << "提示"
                                     << "货号不能为空" << false;
        QTest::newRow("own number unchanged") << "<own>"
                                              << "完成"
                                              << "款式信息已保存" << true;
        QTest::newRow("new number, trimmed") << " A-100 "
                                             << "完成"
                                             << "款式信息已保存" << true;
        QTest::newRow("taken by another account") << "<other>"
                                                  << "货号冲突"
                                                  << "货号 %1 已被使用，请换一个" << false;
    }
    void detail_save() {
        QFETCH(QString, typed_no);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, stored);
        DesignerFixture fx;
        // Another account (99) owns a number. The conflict row shows that numbers are unique
        // across accounts, not only within one.
        const QString other = fx.db->add_to_production_library(99, QString()).second;
        const auto own = fx.db->add_to_production_library(7, QString(), "F1");
        if (typed_no == QLatin1String("<own>"))
            typed_no = own.second;
        if (typed_no == QLatin1String("<other>"))
            typed_no = other;
        text = text.arg(typed_no);
        ScriptedDialogs dialogs;
        auto w = fx.window();
        w->switch_page(QStringLiteral("library"));
        QLineEdit* item_no_input = nullptr;
        bool accepted = false, selected = false;
        // Types the number, a supplier and a colour, then presses save. It records whether the
        // dialog closed as accepted and whether the number field's text was left selected.
        dialogs.on_modal = [&](QDialog* d) {
            item_no_input = d->findChild<QLineEdit*>("detail_item_no_input");
            item_no_input->setText(typed_no);
            d->findChild<QComboBox*>("detail_supplier_combo")->setEditText(QStringLiteral("Typed Mill"));
            d->findChild<QLineEdit*>("detail_color_no_input")->setText(QStringLiteral("C9"));
            d->findChild<QPushButton*>("detail_save_btn")->click();
            accepted = d->result() == QDialog::Accepted;
            selected = item_no_input->selectedText() == typed_no;
            return d->result();
        };
        // Through the card, as the designer opens it.
        EntryView* view = grid_of(w.get(), "library_grid");
        w->show();
        QCOMPARE(cells(view).size(), 1);
        // Opens the dialog with a left click on the card, which is the path the page itself uses.
        click_entry(view, 0, Qt::LeftButton);

        // The last message box is the one the save raised: a warning, a conflict notice or a
        // confirmation.
        QCOMPARE(dialogs.last().title, title);
        QCOMPARE(dialogs.last().text, text);
        QCOMPARE(accepted, stored);
        const QVariantMap row = entry_with(*fx.db, 7, own.first);
        // A stored save keeps the trimmed number, so " A-100 " becomes "A-100". A refused save
        // leaves the original number and empty supplier and colour fields.
        QCOMPARE(row.value("item_no").toString(), stored ? typed_no.trimmed() : own.second);
        QCOMPARE(row.value("supplier_name").toString(), stored ? QStringLiteral("Typed Mill") : QString());
        QCOMPARE(row.value("color_no").toString(), stored ? QStringLiteral("C9") : QString());
        // The factory is set when the entry is added and is checked unchanged in every row.
        QCOMPARE(row.value("factory").toString(), QStringLiteral("F1"));
        // Only after a conflict is the number field expected to be selected, ready to be typed
        // over.
        if (title == QStringLiteral("货号冲突"))
            QVERIFY(selected);
        if (stored) {
            // The page shows the saved entry.
            QCOMPARE(cells(view).size(), 1);
            // After saving, the grid is read again and shows the new trimmed number.
            QCOMPARE(number_of(view, 0), QStringLiteral("货号：") + typed_no.trimmed());
        }
    }

    void detail_delete_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void detail_delete() {
        QFETCH(bool, confirm);
        DesignerFixture fx;
        const QString picture = plain_picture(fx, "keep.png");
        fx.db->add_to_production_library(7, picture);
        ScriptedDialogs dialogs;
        // The answer to the confirmation question is queued before anything opens it.
        dialogs.question_answers << (confirm ? QMessageBox::Yes : QMessageBox::No);
        auto w = fx.window();
        w->switch_page(QStringLiteral("library"));
        // The dialog script presses delete inside the detail dialog. The confirmation is then
        // answered from the queue.
        dialogs.on_modal = [&](QDialog* d) {
            d->findChild<QPushButton*>("detail_delete_btn")->click();
            return d->result();
        };
        w->show();
        click_entry(grid_of(w.get(), "library_grid"), 0, Qt::LeftButton);
        QCOMPARE(dialogs.texts("question"), QStringList{"确定从生产图库中删除该条记录吗？"});
        QCOMPARE(fx.db->get_production_library(7).size(), confirm ? 0 : 1);
        // The empty label comes back only when the deletion was confirmed.
        QCOMPARE(named<QLabel>(w.get(), "library_empty_label")->isHidden(), !confirm);
        QCOMPARE(grid_of(w.get(), "library_grid")->entries()->entry_count(), confirm ? 0 : 1);
        // In both cases the picture file stays on disk; only the record goes.
        QVERIFY(QFileInfo::exists(picture));
    }

    void twin_pages_data() {
        QTest::addColumn<QString>("page");
        // The prefix builds the object names "<prefix>_grid" and "<prefix>_empty_label". Line art
        // has an empty missing-picture text.
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("empty_text");
        QTest::addColumn<QString>("missing_text");
        QTest::addColumn<QString>("remove_item");
        QTest::addColumn<QString>("question");
        QTest::newRow("line art") << "lineart_library"
                                  << "lal"
                                  << "线稿库为空。\n在「款式图转线稿」页面生成后右键加入线稿库。"
                                  << ""
                                  << "✕  从线稿库删除"
                                  << "确定从线稿库删除该条记录吗？";
        QTest::newRow("patterns") << "pattern_library"
                                  << "pl"
                                  << "图案库为空。\n在「衣服图案提取」页面生成图案并右键加入图案库。"
                                  << "图片已丢失"
                                  << "✕  从图案库删除"
                                  << "确定从图案库删除该图案？";
    }
    void twin_pages() {
        QFETCH(QString, page);
        QFETCH(QString, prefix);
        QFETCH(QString, empty_text);
        QFETCH(QString, missing_text);
        QFETCH(QString, remove_item);
        QFETCH(QString, question);
        // The prefix alone decides which library's add and get functions the test uses.
        const bool lineart = prefix == QLatin1String("lal");
        DesignerFixture fx;
        auto add = [&](const QString& path) {
            return lineart ? fx.db->add_to_lineart_library(7, path).second
                           : fx.db->add_to_pattern_library(7, path).second;
        };
        // The existing picture is added first, so it ends up last (card 4) behind four entries
        // whose files do not exist.
        const QString picture = plain_picture(fx, "kept.png");
        QStringList numbers;  // newest first
        numbers.prepend(add(picture));
        for (int i = 0; i < 4; ++i)
            numbers.prepend(add(fx.runtime.path(QStringLiteral("missing_%1.png").arg(i))));
        (lineart ? fx.db->add_to_pattern_library(7, picture) : fx.db->add_to_lineart_library(7, picture));

        ScriptedDialogs dialogs;
        auto w = fx.window();
        w->switch_page(page);
        EntryView* const grid = grid_of(w.get(), prefix + "_grid");
        w->show();
        QList<Cell> shown = cells(grid);
        QCOMPARE(shown.size(), 5);
        // Four cards to a row, so cards 0 to 3 fill row 0 and card 4 starts row 1.
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(shown[i].row, i / 4);
            QCOMPARE(shown[i].column, i % 4);
            // The twin pages show the bare number, with no prefix.
            QCOMPARE(number_of(grid, i), numbers[i]);
        }
        // Missing pictures stay listed, with the kind's text; the one that exists shows.
        QVERIFY(picture_of(w.get(), grid, 0).isNull());
        QCOMPARE(grid->delegate()->look().missing_text, missing_text);
        QVERIFY(!picture_of(w.get(), grid, 4).isNull());

        // Opening the folder of a deleted file warns; nothing is removed.
        dialogs.menu_answers << QStringLiteral("📁  打开文件所在位置");
        click_entry(grid, 0, Qt::RightButton);
        QCOMPARE(dialogs.calls[0].kind, QStringLiteral("menu"));
        // The recorded menu text joins the items with newlines, with "-" standing for the
        // separator.
        QCOMPARE(dialogs.calls[0].text, QStringLiteral("📁  打开文件所在位置\n-\n") + remove_item);
        // The warning about the missing file is the last dialog, after the menu itself.
        QCOMPARE(dialogs.last().text, QStringLiteral("图片文件不存在，无法打开所在位置。"));

        // A refused removal keeps the entry; removing every entry leaves the empty text.
        dialogs.clear();
        // This round queues only the menu answer and no yes for the question. The count of 5
        // afterwards shows that the entry stayed.
        dialogs.menu_answers << remove_item;
        click_entry(grid, 0, Qt::RightButton);
        QCOMPARE(dialogs.texts("question"), QStringList{question});
        QCOMPARE(cells(grid).size(), 5);
        // Each round removes card 0 with a yes. The expected count drops from 4 to 0.
        for (int left = 5; left > 0; --left) {
            dialogs.menu_answers << remove_item;
            dialogs.question_answers << QMessageBox::Yes;
            click_entry(grid, 0, Qt::RightButton);
            // Delivers pending posted events before counting, so work queued by the removal has
            // run.
            QCoreApplication::sendPostedEvents();
            QCOMPARE(cells(grid).size(), left - 1);
        }
        QVERIFY(grid->empty_label()->isVisible());
        QCOMPARE(grid->empty_label()->text(), empty_text);
        QCOMPARE(grid->empty_label()->objectName(), prefix + "_empty_label");
        // This library is now empty, the other library still holds its single entry, and the
        // shared file still exists.
        QCOMPARE((lineart ? fx.db->get_lineart_library(7) : fx.db->get_pattern_library(7)).size(), 0);
        QCOMPARE((lineart ? fx.db->get_pattern_library(7) : fx.db->get_lineart_library(7)).size(), 1);
        QVERIFY(QFileInfo::exists(picture));
    }

    void pattern_names() {
        DesignerFixture fx;
        // This entry has an empty name. Being older, it becomes card 1.
        fx.db->add_to_pattern_library(7, QStringLiteral("a.png"), QString());
        fx.db->add_to_pattern_library(7, QStringLiteral("b.png"), QStringLiteral("碎花"));
        auto w = fx.window();
        w->switch_page(QStringLiteral("pattern_library"));
        EntryView* grid = grid_of(w.get(), "pl_grid");
        QCOMPARE(name_of(grid, 0), QStringLiteral("碎花"));
        // Pattern cards let their name line wrap. Production cards keep a fixed size.
        QVERIFY(grid->delegate()->look().name_wraps);
        QCOMPARE(name_of(grid, 1), QStringLiteral("<none>"));
        // A long name wraps: its card grows by the lines it takes.
        fx.db->add_to_pattern_library(7, QStringLiteral("c.png"), QString(30, QChar(0x82B1)));
        // Switching to the page again reads the library anew. The long-named entry becomes card 0.
        w->switch_page(QStringLiteral("pattern_library"));
        w->show();
        // The margin of 10 pixels requires at least one extra line, not only a rounding
        // difference.
        QVERIFY(laid_out_rect(grid, 0).height() > laid_out_rect(grid, 1).height() + 10);
    }

    void left_click_views_an_existing_picture() {
        DesignerFixture fx;
        // The existing file is added first. Being older, it becomes card 1 behind the missing one.
        fx.db->add_to_lineart_library(7, plain_picture(fx, "line.png"));
        fx.db->add_to_lineart_library(7, fx.runtime.path("gone.png"));
        ScriptedDialogs dialogs;
        auto w = fx.window();
        w->switch_page(QStringLiteral("lineart_library"));
        EntryView* grid = grid_of(w.get(), "lal_grid");
        w->show();
        // No dialog of any kind opens for a card whose file is missing.
        click_entry(grid, 0, Qt::LeftButton);  // the missing one: nothing
        QCOMPARE(dialogs.calls.size(), 0);
        click_entry(grid, 1, Qt::LeftButton);
        QCOMPARE(dialogs.count("run_modal"), 1);
        // The viewer runs modally with no parent.
        QCOMPARE(dialogs.last().parent, nullptr);
    }
};

// The .moc include below is needed because LibrariesTest declares Q_OBJECT inside this .cpp file.
QOVA_TEST_MAIN(LibrariesTest)
#include "test_libraries.moc"
