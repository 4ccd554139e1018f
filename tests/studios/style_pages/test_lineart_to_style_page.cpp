// The line art to style page: colours and swatches, arguments, outcome texts, prefixed copies and the
// page's own result grid.
#include "named_child.h"
#include "style_pages_support.h"
#include "test_main.h"
#include "ui/studios/style_pages/lineart_to_style_page.h"
#include "ui/widgets/drag_drop_upload_area.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>

namespace {}  // namespace

// Each test builds a fresh fixture, so no page, history or request record carries over from one
// case to the next.
class LineartToStylePageTest : public QObject {
    Q_OBJECT

  private slots:
    void swatches_data();
    void swatches();
    void colour_dialog();
    void arguments_keep_colours_in_every_mode();
    void no_drawing_is_refused();
    void outcome_data();
    void outcome();
    void engine_error_refunds();
    void grid_lists_own_newest_48();
};

// Each row pairs the text typed into the main colour field with the hex shown on its swatch: names
// and short forms become upper-case #RRGGBB, and text that is not a colour, or empty text, falls
// back to #FAFAFA.
void LineartToStylePageTest::swatches_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hex");
    QTest::newRow("default") << "#6750A4"
                             << "#6750A4";
    QTest::newRow("lower case, spaces") << "  #a78bfa "
                                        << "#A78BFA";
    QTest::newRow("colour name") << "red"
                                 << "#FF0000";
    // The three-digit form expands per channel: f becomes FF, so #0f0 gives #00FF00.
    QTest::newRow("short form") << "#0f0"
                                << "#00FF00";
    QTest::newRow("not a colour") << "紫色"
                                  << "#FAFAFA";
    QTest::newRow("empty") << ""
                           << "#FAFAFA";
}

void LineartToStylePageTest::swatches() {
    QFETCH(QString, text);
    QFETCH(QString, hex);
    auto f = make_fixture();
    LineartToStylePage* page = f->page<LineartToStylePage>();
    // The other two swatches keep their defaults, untouched by the main colour field.
    QCOMPARE(named<QPushButton>(page, "l2s_sub_swatch")->text(), QStringLiteral("辅色 #A78BFA"));
    QCOMPARE(named<QPushButton>(page, "l2s_accent_swatch")->text(), QStringLiteral("点缀 #F59E0B"));
    // Setting the text alone updates the swatch, with no editing-finished step.
    named<QLineEdit>(page, "l2s_main_color")->setText(text);
    QCOMPARE(named<QPushButton>(page, "l2s_main_swatch")->text(), QStringLiteral("主色 ") + hex);
    // The swatch's background carries the same hex as its label.
    QVERIFY(named<QPushButton>(page, "l2s_main_swatch")
                ->styleSheet()
                .contains(QStringLiteral("background: ") + hex));
}

void LineartToStylePageTest::colour_dialog() {
    auto f = make_fixture();
    LineartToStylePage* page = f->page<LineartToStylePage>();
    // Not a colour: the dialog starts at the default; cancelling changes nothing.
    named<QLineEdit>(page, "l2s_accent_color")->setText(QStringLiteral("abc?"));
    // The dialog starts at #6750A4 for unreadable text, not at the swatch's #FAFAFA fallback.
    QCOMPARE(lineart_to_style::pick_start(named<QLineEdit>(page, "l2s_accent_color")->text()),
             QColor("#6750A4"));
    // With no answer queued, the recorded colour dialog counts as cancelled, so the field keeps
    // its text.
    named<QPushButton>(page, "l2s_accent_swatch")->click();
    QCOMPARE(f->dialogs.last().kind, QStringLiteral("color"));
    QCOMPARE(f->dialogs.last().title, QStringLiteral("选择颜色"));
    QCOMPARE(named<QLineEdit>(page, "l2s_accent_color")->text(), QStringLiteral("abc?"));

    // The queued colour is consumed by the next colour dialog.
    f->dialogs.color_answers.enqueue(QColor(18, 171, 205));
    named<QPushButton>(page, "l2s_accent_swatch")->click();
    // The picked colour is written as upper-case hex: 18, 171, 205 become 12, AB, CD.
    QCOMPARE(named<QLineEdit>(page, "l2s_accent_color")->text(), QStringLiteral("#12ABCD"));
    QCOMPARE(named<QPushButton>(page, "l2s_accent_swatch")->text(), QStringLiteral("点缀 #12ABCD"));
}

void LineartToStylePageTest::arguments_keep_colours_in_every_mode() {
    auto f = make_fixture();
    LineartToStylePage* page = f->page<LineartToStylePage>();
    // The defaults before any choice is made.
    lineart_to_style::Arguments a = page->arguments();
    QCOMPARE(a.color_mode, QStringLiteral("auto"));
    QCOMPARE(a.palette, QStringLiteral("minimal_luxury"));
    QCOMPARE(a.quality, QStringLiteral("2k"));

    // Button 1 of the mode group and button 2 of the palette group map to bw and neo_chinese.
    named<QButtonGroup>(page, "l2s_color_mode_group")->button(1)->click();
    named<QButtonGroup>(page, "l2s_palette_group")->button(2)->click();
    named<QLineEdit>(page, "l2s_main_color")->setText(QStringLiteral(" red "));
    a = page->arguments();
    QCOMPARE(a.color_mode, QStringLiteral("bw"));
    QCOMPARE(a.palette, QStringLiteral("neo_chinese"));
    QCOMPARE(a.main_color, QStringLiteral("red"));  // as typed, not as the swatch shows it
    // The colours left untouched pass on their default hex values, even in bw mode.
    QCOMPARE(a.sub_color, QStringLiteral("#A78BFA"));
    QCOMPARE(a.accent_color, QStringLiteral("#F59E0B"));
}

void LineartToStylePageTest::no_drawing_is_refused() {
    auto f = make_fixture();
    LineartToStylePage* page = f->page<LineartToStylePage>();
    // A picture without a file counts as none.
    named<DragDropUploadArea>(page, "lineart_to_style_area")
        ->show_image(QPixmap(f->picture("in/l.png")), QString(), true, true);
    ScriptedWorker<lineart_to_style::Arguments> worker;
    page->make_worker = worker.factory(f->ws());
    named<QPushButton>(page, "l2s_generate_btn")->click();
    // The refusal comes before billing: one hint dialog, no hold on the account and no worker
    // made.
    QCOMPARE(f->dialogs.calls.size(), 1);
    QCOMPARE(f->dialogs.last().title, QStringLiteral("提示"));
    QCOMPARE(f->dialogs.last().text, QStringLiteral("请先上传线稿图"));
    QCOMPARE(f->requests_to("/api/billing/precharge").size(), size_t(0));
    QVERIFY(worker.made.isEmpty());
}

void LineartToStylePageTest::outcome_data() {
    QTest::addColumn<QString>("returned");  // a file name under generated_images, or empty for none
    QTest::addColumn<bool>("settled");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // A real file is billed and settled; a file named mock_... counts as a placeholder, so the run
    // is not settled and nothing is charged; with no file at all, nothing is charged either.
    QTest::newRow("real JPEG") << "e.jpg" << true << "完成"
                               << "线稿转款式图已生成（1 张真实图）。";
    QTest::newRow("placeholder") << "mock_e.png" << false << "AI 未返回真实图片"
                                 << "未生成真实图片（仅占位图），本次不扣费。";
    QTest::newRow("nothing") << "" << false << "提示"
                             << "未返回可用图片，本次不扣费。";
}

void LineartToStylePageTest::outcome() {
    QFETCH(QString, returned);
    QFETCH(bool, settled);
    QFETCH(QString, title);
    QFETCH(QString, text);
    auto f = make_fixture();
    Services& w = f->ws();
    LineartToStylePage* page = f->page<LineartToStylePage>();
    named<DragDropUploadArea>(page, "lineart_to_style_area")
        ->show_image(QPixmap(f->picture("in/l.png")), f->runtime.path("in/l.png"));
    const QString drawing = named<DragDropUploadArea>(page, "lineart_to_style_area")->current_image_path;
    // The upload is copied into the line art folder, and that copy is the path the worker
    // receives.
    QVERIFY(drawing.startsWith(w.library.folders.lineart_images_dir));
    QVERIFY(w.library.histories.lineart_history.isEmpty());  // an upload joins no history
    QVERIFY(w.library.histories.generated_history.isEmpty());

    ScriptedWorker<lineart_to_style::Arguments> worker;
    // An empty row leaves the worker with no paths, so it returns an empty result.
    if (!returned.isEmpty())
        worker.paths << f->picture(QStringLiteral("generated_images/") + returned);
    page->make_worker = worker.factory(w);
    named<QPushButton>(page, "l2s_generate_btn")->click();
    QVERIFY(wait_idle(w));

    QCOMPARE(worker.made.size(), 1);
    QCOMPARE(worker.made.first().lineart_path, drawing);
    // Exactly one hold is placed, for 1.0 under the page's scene name.
    const QVariantMap hold = only_request(*f, "/api/billing/precharge");
    QCOMPARE(hold.value("scene").toString(), QStringLiteral("线稿转款式图"));
    QCOMPARE(hold.value("amount").toDouble(), 1.0);
    const QVariantMap fin = only_request(*f, "/api/billing/finalize");
    // The hold is always finalized; success follows whether a real picture came back, and an
    // unsettled run carries the reason.
    QCOMPARE(fin.value("success").toBool(), settled);
    if (!settled)
        QCOMPARE(fin.value("reason").toString(), QStringLiteral("线稿转款式图未生成真实图片"));
    QCOMPARE(f->dialogs.calls.size(), 1);
    QCOMPARE(f->dialogs.last().title, title);
    QCOMPARE(f->dialogs.last().text, text);

    // A placeholder still joins the history and the grid, even though it is not charged.
    const int usable = returned.isEmpty() ? 0 : 1;
    QCOMPARE(w.library.histories.generated_history.size(), usable);
    QCOMPARE(result_slots(named_layout<QGridLayout>(page, "lineart_to_style_page_result_frame")).size(),
             usable);
    if (usable) {
        // Always a PNG under the prefix, placeholders too.
        const QString copy = w.library.histories.generated_history.paths().first();
        QVERIFY(copy.startsWith(w.library.folders.generated_images_dir));
        // The copy's name is l2s_, eight digits, six digits, a 36-character id and .png.
        QVERIFY(QFileInfo(copy).fileName().contains(
            QRegularExpression("^l2s_\\d{8}_\\d{6}_[0-9a-f-]{36}\\.png$")));
        // The returned JPEG is saved again as a PNG.
        QCOMPARE(QImageReader(copy).format(), QByteArray("png"));
    }
}

void LineartToStylePageTest::engine_error_refunds() {
    auto f = make_fixture();
    Services& w = f->ws();
    LineartToStylePage* page = f->page<LineartToStylePage>();
    named<DragDropUploadArea>(page, "lineart_to_style_area")
        ->show_image(QPixmap(f->picture("in/l.png")), f->runtime.path("in/l.png"));
    ScriptedWorker<lineart_to_style::Arguments> worker;
    // The worker throws this message instead of returning paths.
    worker.error = QStringLiteral("线稿无法读取");
    page->make_worker = worker.factory(w);
    named<QPushButton>(page, "l2s_generate_btn")->click();
    QVERIFY(wait_idle(w));
    // The refund reason is the scene's failure prefix followed by the engine's message.
    QCOMPARE(only_request(*f, "/api/billing/finalize").value("reason").toString(),
             QStringLiteral("线稿转款式图失败：线稿无法读取"));
    QCOMPARE(f->dialogs.last().kind, QStringLiteral("critical"));
    QCOMPARE(f->dialogs.last().text, QStringLiteral("生成失败：线稿无法读取"));
}

void LineartToStylePageTest::grid_lists_own_newest_48() {
    auto f = make_fixture();
    Services& w = f->ws();
    LineartToStylePage* page = f->page<LineartToStylePage>();
    // An empty result frame holds no widgets at all, not even a hint label.
    QCOMPARE(named_layout<QGridLayout>(page, "lineart_to_style_page_result_frame")->count(),
             0);  // no empty hint on this page
    const QString own = f->picture("user_data/7/generated_images/l2s_a.png");
    const QString other = f->picture("user_data/7/generated_images/other.png");
    // Sixty entries for the same page-owned file, followed by a file from another page at index
    // 10.
    for (int i = 0; i < 60; ++i)
        w.library.histories.generated_history.insert(0, own);
    w.library.histories.generated_history.insert(10, other);  // another page's result among them
    const QString upper = f->picture("user_data/7/generated_images/L2S_B.png", QSize(20, 20));
    // The L2S_ name in capitals still counts as this page's result; together with the 60 others,
    // 61 entries match and the grid caps them at 48.
    w.library.histories.generated_history.insert(0, upper);
    f->open<LineartToStylePage>();
    QList<ResultSlot*> grid =
        result_slots(named_layout<QGridLayout>(page, "lineart_to_style_page_result_frame"));
    QCOMPARE(grid.size(), 48);
    // The newest entry comes first in the grid.
    QCOMPARE(grid.first()->current_image_path, upper);
    for (ResultSlot* slot : grid)
        QVERIFY(slot->current_image_path != other);

    // A listed file that no longer loads leaves its cell empty; the others keep their cells.
    QFile broken(upper);
    // The file keeps its name but no longer decodes as an image.
    QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a picture");
    broken.close();
    page->_refresh_lineart_to_style_results();
    grid = result_slots(named_layout<QGridLayout>(page, "lineart_to_style_page_result_frame"));
    // The broken entry loses its slot, but its cell at (0, 0) stays empty rather than shifting the
    // others.
    QCOMPARE(grid.size(), 47);
    QVERIFY(named_layout<QGridLayout>(page, "lineart_to_style_page_result_frame")->itemAtPosition(0, 0) ==
            nullptr);
    QVERIFY(named_layout<QGridLayout>(page, "lineart_to_style_page_result_frame")->itemAtPosition(0, 1) !=
            nullptr);

    // Any button opens the viewer; there is no menu.
    QTest::mousePress(grid.first(), Qt::RightButton);
    QCOMPARE(f->dialogs.last().kind, QStringLiteral("run_modal"));
    QCOMPARE(f->dialogs.count("menu"), 0);
}

QOVA_TEST_MAIN(LineartToStylePageTest)
#include "test_lineart_to_style_page.moc"
