// The style remodel page on a designer window: its checks, the mask mode, the engine call it makes,
// its outcome texts, strips and result grid.
#include "named_child.h"
#include "studio_fixture.h"
#include "test_main.h"
#include "ui/services/generations.h"
#include "ui/studios/kit/history_strip.h"
#include "ui/studios/kit/result_grid.h"
#include "ui/studios/style_remodel/style_remodel_page.h"
#include "ui/widgets/drag_drop_upload_area.h"
#include "ui/widgets/mask_paint_area.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <memory>
#include <mutex>

namespace {

// Gives each test its own fixture, with the style remodel page already built; page() returns the
// fixture's page cast to that type.
struct RemodelFixture : StudioFixture {
    StyleRemodelPage* page() { return StudioFixture::page<StyleRemodelPage>(); }
};

// What the engine was asked, recorded on the worker thread, and the paths it answers with.
struct RemodelEngine {
    // Guards the three fields below, because engine_call runs on the worker thread. Tests read
    // calls only after wait_idle has returned.
    std::mutex lock;
    // One entry per engine invocation, kept in order, so a test can assert there was exactly one
    // call or none at all.
    QList<RemodelCall> calls;
    QStringList answer;
    // When non-empty, the call is still recorded and then throws EngineError with this text
    // instead of returning answer.
    QString failure;

    // The lambda captures the shared_ptr by value, so the recorder stays alive as long as the page
    // keeps its engine_call, even if the test's own pointer goes first.
    void install(StyleRemodelPage* page, const std::shared_ptr<RemodelEngine>& self) {
        page->engine_call = [self](AIModel&, const RemodelCall& call) {
            std::lock_guard<std::mutex> guard(self->lock);
            self->calls.append(call);
            if (!self->failure.isEmpty())
                throw EngineError(self->failure);
            return GenerationResult::from_paths(self->answer);
        };
    }
};

// A press and release at one point with no movement, giving a single brush dot at the centre of
// the shown image. On the 80 by 120 picture from fill, that lands at image pixel (40, 60).
void paint_dot(MaskPaintArea* mask) {
    const QPoint at = mask->drawn_rect().center();
    QTest::mousePress(mask, Qt::LeftButton, {}, at);
    QTest::mouseRelease(mask, Qt::LeftButton, {}, at);
}

// A ready page: an uploaded picture and an instruction.
void fill(RemodelFixture& f, const QString& instruction = QStringLiteral("领口改成V领")) {
    // Uploads an 80 by 120 picture and sets the instruction text. It leaves the mode untouched, so
    // the page stays in whatever mode it was in, auto by default.
    upload(named<DragDropUploadArea>(f.page(), "style_remodel_upload_area"),
           f.picture(QStringLiteral("in/style.png"), QSize(80, 120)));
    named<QPlainTextEdit>(f.page(), "style_remodel_prompt_input")->setPlainText(instruction);
}

// Clicks every button whose mode_key property equals key. An unknown key clicks nothing and fails
// silently.
void choose_mode(StyleRemodelPage* page, const QString& key) {
    for (QAbstractButton* b : named<QButtonGroup>(page, "style_remodel_mode_group")->buttons()) {
        if (b->property("mode_key").toString() == key)
            b->click();
    }
}

}  // namespace

class StyleRemodelPageTest : public QObject {
    Q_OBJECT

  private slots:
    // QtTest runs each slot once per row added by the matching _data slot and hands it the row's
    // values through QFETCH.
    void checks_stop_before_any_charge_data();
    void checks_stop_before_any_charge();
    void mode_switch_shows_painter_and_hides_cursor();
    void engine_receives_the_request_data();
    void engine_receives_the_request();
    void strip_click_discards_the_painting();
    void outcome_texts_and_copies_data();
    void outcome_texts_and_copies();
    void engine_failure_refunds();
    void grid_and_strips_show_the_newest();
    void result_slots_view_and_drag_but_have_no_menu();
    void default_worker_calls_the_engine();
};

// Each row sets up the page one step further than the row before it, and the click must then stop
// with the row's warning text. Rows 2 to 4 fill the page, rows 3 and 4 switch to mask mode, and
// row 4 also paints a dot.
void StyleRemodelPageTest::checks_stop_before_any_charge_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing uploaded") << 0 << "请先上传款式图";
    QTest::newRow("picture without a file") << 1 << "请先上传款式图";
    QTest::newRow("blank instruction") << 2 << "请填写改款描述";
    QTest::newRow("mask mode, nothing painted") << 3 << "请先在蒙版区域涂抹要修改的位置";
    QTest::newRow("mask cannot be written") << 4 << "蒙版保存失败，请重试";
}

// For every row the click must raise exactly one warning titled 提示 and must not check the balance,
// place a precharge, mark the generation service busy or reach the engine.
void StyleRemodelPageTest::checks_stop_before_any_charge() {
    QFETCH(int, state);
    QFETCH(QString, text);
    RemodelFixture f;
    StyleRemodelPage* page = f.page();
    auto engine = std::make_shared<RemodelEngine>();
    engine->install(page, engine);
    // The picture goes onto the area as a pixmap only, not through upload, and the row expects the
    // same text as when nothing was uploaded.
    if (state == 1)
        named<DragDropUploadArea>(page, "style_remodel_upload_area")
            ->show_image(QPixmap(f.picture("in/loose.png")));
    if (state >= 2)
        fill(f, state == 2 ? QStringLiteral("  \n ") : QStringLiteral("袖子改短"));
    if (state >= 3)
        choose_mode(page, QStringLiteral("mask"));
    if (state == 4) {
        paint_dot(named<MaskPaintArea>(page, "style_remodel_mask_area"));
        // A folder where the mask file should go: the write is refused.
        QVERIFY(QDir().mkpath(page->mask_file_path()));
    }
    // Clearing the dialogs makes count("warning") cover only this click. The auth/me snapshot
    // allows for reads the fixture made during setup.
    f.dialogs.clear();
    const size_t balance_reads = f.requests_to("/api/auth/me").size();
    named<QPushButton>(page, "style_remodel_generate_btn")->click();
    QCOMPARE(f.dialogs.count("warning"), 1);
    QCOMPARE(f.dialogs.last().title, QStringLiteral("提示"));
    QCOMPARE(f.dialogs.last().text, text);
    QCOMPARE(f.requests_to("/api/auth/me").size(), balance_reads);  // no balance check
    // No precharge, an idle generation service and an empty call list together show the checks run
    // before any billing starts.
    QCOMPARE(f.requests_to("/api/billing/precharge").size(), size_t(0));
    QVERIFY(!f.ws().billing.generations.busy());
    QVERIFY(engine->calls.isEmpty());
}

void StyleRemodelPageTest::mode_switch_shows_painter_and_hides_cursor() {
    RemodelFixture f;
    StyleRemodelPage* page = f.page();
    // A new page opens in auto mode, with the painter and brush row hidden and an ordinary arrow
    // cursor.
    QCOMPARE(page->mode_key(), QStringLiteral("auto"));
    QVERIFY(named<MaskPaintArea>(page, "style_remodel_mask_area")->isHidden());
    QVERIFY(named<QWidget>(page, "_style_remodel_brush_row_holder")->isHidden());
    QCOMPARE(named<MaskPaintArea>(page, "style_remodel_mask_area")->cursor().shape(), Qt::ArrowCursor);

    choose_mode(page, QStringLiteral("mask"));
    QVERIFY(!named<MaskPaintArea>(page, "style_remodel_mask_area")->isHidden());
    QVERIFY(!named<QWidget>(page, "_style_remodel_brush_row_holder")->isHidden());
    // Mask mode shows the painter and the brush row and swaps the painter's cursor for a blank
    // one.
    QCOMPARE(named<MaskPaintArea>(page, "style_remodel_mask_area")->cursor().shape(), Qt::BlankCursor);

    // The slider drives the brush; the clear button empties the painting.
    named<QSlider>(page, "style_remodel_brush_slider")->setValue(50);
    QCOMPARE(named<MaskPaintArea>(page, "style_remodel_mask_area")->brush_size(), 50);
    // The picture goes in first so the dot is painted over it, and has_mask can then turn true.
    upload(named<DragDropUploadArea>(page, "style_remodel_upload_area"), f.picture("in/style.png"));
    paint_dot(named<MaskPaintArea>(page, "style_remodel_mask_area"));
    QVERIFY(named<MaskPaintArea>(page, "style_remodel_mask_area")->has_mask());
    named<QPushButton>(page, "style_remodel_clear_mask_btn")->click();
    QVERIFY(!named<MaskPaintArea>(page, "style_remodel_mask_area")->has_mask());

    // Going back to auto hides the painter again and puts the arrow cursor back.
    choose_mode(page, QStringLiteral("auto"));
    QVERIFY(named<MaskPaintArea>(page, "style_remodel_mask_area")->isHidden());
    QCOMPARE(named<MaskPaintArea>(page, "style_remodel_mask_area")->cursor().shape(), Qt::ArrowCursor);
}

void StyleRemodelPageTest::engine_receives_the_request_data() {
    QTest::addColumn<bool>("mask_mode");
    QTest::addColumn<bool>("painted");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("four_k");
    // count 0 and four_k false leave those buttons alone, so the engine should see the defaults, 1
    // image and "2k".
    QTest::newRow("auto, untouched rows") << false << false << 0 << false;
    // Paints in mask mode and then returns to auto, to prove a painting left over from mask mode
    // is not sent.
    QTest::newRow("auto after painting, 3 at 4k") << false << true << 3 << true;
    QTest::newRow("mask, 2") << true << true << 2 << false;
}

void StyleRemodelPageTest::engine_receives_the_request() {
    QFETCH(bool, mask_mode);
    QFETCH(bool, painted);
    QFETCH(int, count);
    QFETCH(bool, four_k);
    RemodelFixture f;
    Services& w = f.ws();
    StyleRemodelPage* page = f.page();
    auto engine = std::make_shared<RemodelEngine>();
    engine->install(page, engine);
    // The instruction has spaces at both ends; the engine must get it trimmed.
    fill(f, QStringLiteral("  领口改成V领，其他保持不变 "));
    if (painted) {
        // Painted in mask mode, then possibly back to auto: auto never sends a mask.
        choose_mode(page, QStringLiteral("mask"));
        paint_dot(named<MaskPaintArea>(page, "style_remodel_mask_area"));
    }
    choose_mode(page, mask_mode ? QStringLiteral("mask") : QStringLiteral("auto"));
    if (count > 0)
        named<QButtonGroup>(page, "style_remodel_count_group")->button(count)->click();
    if (four_k) {
        for (QAbstractButton* b : named<QButtonGroup>(page, "style_remodel_quality_group")->buttons()) {
            // The quality button is found by its label "4K", while the engine gets the lowercase
            // "4k".
            if (b->text() == QStringLiteral("4K"))
                b->click();
        }
    }
    named<QPushButton>(page, "style_remodel_generate_btn")->click();
    // Generation runs in the background: the service is busy as soon as the click returns, and
    // wait_idle blocks until the worker has finished.
    QVERIFY(w.billing.generations.busy());
    QVERIFY(wait_idle(w));

    QCOMPARE(engine->calls.size(), 1);
    const RemodelCall call = engine->calls.first();
    QCOMPARE(call.style_path,
             named<DragDropUploadArea>(page, "style_remodel_upload_area")->current_image_path);
    QVERIFY(QFileInfo::exists(call.style_path));
    QCOMPARE(call.instruction, QStringLiteral("领口改成V领，其他保持不变"));
    QCOMPARE(call.num_images, count > 0 ? count : 1);
    QCOMPARE(call.quality, four_k ? QStringLiteral("4k") : QStringLiteral("2k"));
    // The page reports this mask path whether or not it is in mask mode; only mask mode passes it
    // to the engine.
    const QString mask_file =
        QDir(w.library.folders.user_data_dir).filePath(QStringLiteral("style_remodel_mask_7.png"));
    QCOMPARE(page->mask_file_path(), mask_file);
    if (mask_mode) {
        QCOMPARE(call.mask_path, mask_file);
        // The mask is saved at the picture's own size, 80 by 120, not the widget's size. The dot
        // at its centre is white and an untouched corner is black.
        const QImage mask(mask_file);
        QCOMPARE(mask.size(), QSize(80, 120));
        QCOMPARE(qGray(mask.pixel(40, 60)), 255);
        QCOMPARE(qGray(mask.pixel(0, 0)), 0);
    } else {
        QVERIFY(call.mask_path.isEmpty());
    }

    const auto holds = f.requests_to("/api/billing/precharge");
    // Exactly one hold is placed per click, and its scene names this page.
    QCOMPARE(holds.size(), size_t(1));
    QCOMPARE(holds.front().json().toMap().value("scene").toString(), QStringLiteral("款改款"));
    // Uploads here do not enter the style history.
    QCOMPARE(w.library.histories.style_history.size(), 0);
}

void StyleRemodelPageTest::strip_click_discards_the_painting() {
    RemodelFixture f;
    Services& w = f.ws();
    StyleRemodelPage* page = f.page();
    // A 50 by 50 red picture in generated history; the style strip lists that history, so after a
    // refresh it shows 1 thumbnail.
    const QString earlier = f.picture("user_data/7/generated_images/earlier.png", QSize(50, 50), Qt::red);
    w.library.histories.generated_history.insert(0, earlier);
    page->_refresh_style_remodel_histories();
    QCOMPARE(named<HistoryStrip>(page, "_style_remodel_style_hist_layout")->thumbnail_count(), 1);

    fill(f);
    choose_mode(page, QStringLiteral("mask"));
    paint_dot(named<MaskPaintArea>(page, "style_remodel_mask_area"));
    QVERIFY(named<MaskPaintArea>(page, "style_remodel_mask_area")->has_mask());
    // A snapshot of the upload folder, used later to prove that choosing from the strip copies no
    // file.
    const QStringList uploads = QDir(w.library.folders.style_images_dir).entryList(QDir::Files);

    // The thumbnail is a button. Clicking it loads the path straight into the upload area and the
    // painter's base picture and clears the painting.
    qobject_cast<QPushButton*>(named<HistoryStrip>(page, "_style_remodel_style_hist_layout")->thumbnail(0))
        ->click();
    QCOMPARE(named<DragDropUploadArea>(page, "style_remodel_upload_area")->current_image_path, earlier);
    QCOMPARE(named<MaskPaintArea>(page, "style_remodel_mask_area")->base_pixmap().size(), QSize(50, 50));
    QVERIFY(!named<MaskPaintArea>(page, "style_remodel_mask_area")->has_mask());
    QCOMPARE(QDir(w.library.folders.style_images_dir).entryList(QDir::Files), uploads);  // no copy
    QCOMPARE(w.library.histories.generated_history.size(), 1);

    f.dialogs.clear();
    // Still in mask mode but with the painting gone, generating stops at the paint-first warning
    // before any precharge.
    named<QPushButton>(page, "style_remodel_generate_btn")->click();
    QCOMPARE(f.dialogs.last().text, QStringLiteral("请先在蒙版区域涂抹要修改的位置"));
    QCOMPARE(f.requests_to("/api/billing/precharge").size(), size_t(0));
}

// real and mock are how many genuine and placeholder files the engine returns. settled is the
// success flag expected in the finalize request. Any real image settles the charge, even alongside
// placeholders.
void StyleRemodelPageTest::outcome_texts_and_copies_data() {
    QTest::addColumn<int>("real");
    QTest::addColumn<int>("mock");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("settled");
    QTest::newRow("only real") << 2 << 0 << "information"
                               << "成功"
                               << "成功生成 2 张改款图！" << true;
    QTest::newRow("three real, one placeholder") << 3 << 1 << "warning"
                                                 << "部分成功"
                                                 << "生成 3 张真实图片，1 张占位图。" << true;
    QTest::newRow("only placeholders") << 0 << 2 << "warning"
                                       << "AI 未返回真实图片"
                                       << "未生成真实图片（展示 2 张占位图）。" << false;
    // The engine returns one path that does not exist; it is skipped, so the text reports 0
    // placeholders.
    QTest::newRow("nothing usable") << 0 << 0 << "warning"
                                    << "AI 未返回真实图片"
                                    << "未生成真实图片（展示 0 张占位图）。" << false;
}

void StyleRemodelPageTest::outcome_texts_and_copies() {
    QFETCH(int, real);
    QFETCH(int, mock);
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, settled);
    RemodelFixture f;
    Services& w = f.ws();
    StyleRemodelPage* page = f.page();
    // An older entry already in history; the new copies must go in ahead of it, leaving it last.
    const QString old = f.picture("user_data/7/generated_images/old.png");
    w.library.histories.generated_history.insert(0, old);
    auto engine = std::make_shared<RemodelEngine>();
    engine->install(page, engine);
    for (int i = 0; i < real; ++i)
        engine->answer << f.picture(QStringLiteral("generated_images/r%1.png").arg(i));
    // The placeholder comes last, as the third real image did in the run this mirrors.
    for (int i = 0; i < mock; ++i)
        engine->answer << f.picture(QStringLiteral("generated_images/mock_%1.png").arg(i));
    if (real + mock == 0)
        engine->answer << f.runtime.path("generated_images/gone.png");  // missing: skipped
    fill(f);
    // The count is clamped to the buttons 1 to 4. For example 3 real plus 1 mock gives 4, and 0
    // plus 0 gives 1.
    named<QButtonGroup>(page, "style_remodel_count_group")
        ->button(std::max(1, std::min(4, real + mock)))
        ->click();
    named<QPushButton>(page, "style_remodel_generate_btn")->click();
    QVERIFY(wait_idle(w));

    QCOMPARE(f.dialogs.last().kind, kind);
    QCOMPARE(f.dialogs.last().title, title);
    QCOMPARE(f.dialogs.last().text, text);
    // Placeholders are shown: every usable file is copied to the head, the last returned first.
    QCOMPARE(w.library.histories.generated_history.size(), real + mock + 1);
    // Copies are written under generated_images_dir under new names, so none keeps the "mock_"
    // prefix of its source.
    QCOMPARE(w.library.histories.generated_history.paths().last(), old);
    for (int i = 0; i < real + mock; ++i) {
        const QString copy = w.library.histories.generated_history.paths().at(i);
        QVERIFY(copy.startsWith(w.library.folders.generated_images_dir));
        QVERIFY(QFileInfo::exists(copy));
        QVERIFY(!QFileInfo(copy).fileName().startsWith(QStringLiteral("mock_")));
    }
    // The grid and the strip each list the whole history, old entry included. For example 3 + 1 +
    // 1 = 5.
    QCOMPARE(result_slots(named_layout<QGridLayout>(page, "style_remodel_scroll_content")).size(),
             real + mock + 1);
    QCOMPARE(named<HistoryStrip>(page, "_style_remodel_style_hist_layout")->thumbnail_count(),
             real + mock + 1);

    // One finalize per run. Its success follows settled, and a failed run carries the
    // no-real-image reason.
    const auto finals = f.requests_to("/api/billing/finalize");
    QCOMPARE(finals.size(), size_t(1));
    QCOMPARE(finals.front().json().toMap().value("success").toBool(), settled);
    if (!settled)
        QCOMPARE(finals.front().json().toMap().value("reason").toString(),
                 QStringLiteral("款改款未生成真实图片"));
}

// The thrown EngineError becomes a critical dialog prefixed 生成失败：. The charge is finalized as
// failed with a reason prefixed 款改款失败：, and nothing reaches the history.
void StyleRemodelPageTest::engine_failure_refunds() {
    RemodelFixture f;
    Services& w = f.ws();
    StyleRemodelPage* page = f.page();
    auto engine = std::make_shared<RemodelEngine>();
    engine->failure = QStringLiteral("模型服务不可用");
    engine->install(page, engine);
    fill(f);
    named<QPushButton>(page, "style_remodel_generate_btn")->click();
    QVERIFY(wait_idle(w));
    QCOMPARE(f.dialogs.last().kind, QStringLiteral("critical"));
    QCOMPARE(f.dialogs.last().title, QStringLiteral("错误"));
    QCOMPARE(f.dialogs.last().text, QStringLiteral("生成失败：模型服务不可用"));
    const auto finals = f.requests_to("/api/billing/finalize");
    QCOMPARE(finals.size(), size_t(1));
    QCOMPARE(finals.front().json().toMap().value("success").toBool(), false);
    QCOMPARE(finals.front().json().toMap().value("reason").toString(),
             QStringLiteral("款改款失败：模型服务不可用"));
    QCOMPARE(w.library.histories.generated_history.size(), 0);
    // The loading cell is gone and the empty state is back once the grid is refreshed.
    page->_refresh_style_remodel_results();
    QCOMPARE(result_slots(named_layout<QGridLayout>(page, "style_remodel_scroll_content")).size(), 0);
}

void StyleRemodelPageTest::grid_and_strips_show_the_newest() {
    RemodelFixture f;
    Services& w = f.ws();
    StyleRemodelPage* page = f.page();
    QGridLayout* grid = named_layout<QGridLayout>(page, "style_remodel_scroll_content");

    // Empty: the label across both columns.
    page->_refresh_style_remodel_results();
    // A single item means the grid holds only the placeholder label.
    QCOMPARE(grid->count(), 1);
    auto* label = qobject_cast<QLabel*>(grid->itemAt(0)->widget());
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("上传款式图并输入改款描述后，结果会展示在这里"));
    int row, col, rs, cs;
    grid->getItemPosition(0, &row, &col, &rs, &cs);
    QCOMPARE(cs, 2);

    const QString one = f.picture("user_data/7/generated_images/one.png");
    // 25 copies of one file, to show the grid stops at 20 slots and the style strip at 12
    // thumbnails.
    for (int i = 0; i < 25; ++i)
        w.library.histories.generated_history.insert(0, one);
    for (int i = 0; i < 14; ++i)
        w.library.histories.lineart_history.insert(
            0, f.picture(QStringLiteral("user_data/7/lineart_images/l%1.png").arg(i)));
    // Entries without a path or a picture are left out of the strips.
    w.library.histories.lineart_history.insert(0, f.runtime.path("user_data/7/lineart_images/broken.png"));
    // Opening the page from its card calls both refreshers.
    f.open<StyleRemodelPage>();

    const QList<ResultSlot*> made = result_slots(grid);
    QCOMPARE(made.size(), 20);
    // The first slot shows the head of the history, the newest entry.
    QVERIFY(made.first()->image.same_as(w.library.histories.generated_history.images().first()));
    // With two columns, slot 19 sits at row 19 / 2 = 9 and column 19 % 2 = 1.
    grid->getItemPosition(grid->indexOf(made.at(19)), &row, &col, &rs, &cs);
    QCOMPARE(row, 9);
    QCOMPARE(col, 1);
    QCOMPARE(named<HistoryStrip>(page, "_style_remodel_style_hist_layout")->thumbnail_count(), 12);
    QCOMPARE(named<HistoryStrip>(page, "_style_remodel_lineart_hist_layout")->thumbnail_count(), 11);
    auto* thumb = named<HistoryStrip>(page, "_style_remodel_lineart_hist_layout")->thumbnail(0);
    // History strip thumbnails have a fixed size of 92 by 92.
    QCOMPARE(thumb->size(), QSize(92, 92));
}

void StyleRemodelPageTest::result_slots_view_and_drag_but_have_no_menu() {
    RemodelFixture f;
    Services& w = f.ws();
    StyleRemodelPage* page = f.page();
    const QString file = f.picture("user_data/7/generated_images/r.png");
    w.library.histories.generated_history.insert(0, file);
    page->_refresh_style_remodel_results();
    const QList<ResultSlot*> made =
        result_slots(named_layout<QGridLayout>(page, "style_remodel_scroll_content"));
    QCOMPARE(made.size(), 1);
    // The slot keeps the file path both as a member and as a Qt property, and both must match.
    QCOMPARE(made.first()->current_image_path, file);  // what a drag carries
    QCOMPARE(made.first()->property("current_image_path").toString(), file);

    f.dialogs.clear();
    // A delete answer is queued in case a menu opens. Right-clicking must open no menu at all, so
    // the answer is never used and the history keeps its one entry.
    f.dialogs.menu_answers.enqueue(QStringLiteral("✕  删除图片"));
    click_slot(made.first(), Qt::RightButton);
    QCOMPARE(f.dialogs.calls.size(), 0);
    QCOMPARE(w.library.histories.generated_history.size(), 1);

    // A left click opens the viewer as a modal dialog with no parent widget.
    click_slot(made.first(), Qt::LeftButton);
    QCOMPARE(f.dialogs.count("run_modal"), 1);
    QCOMPARE(f.dialogs.last().parent, nullptr);
}

void StyleRemodelPageTest::default_worker_calls_the_engine() {
    // The engine without keys answers with placeholders, which this page copies and lists.
    RemodelFixture f;
    Services& w = f.ws();
    StyleRemodelPage* page = f.page();
    fill(f);
    // Two images requested; the single hold that follows asks for an amount of 2.0.
    named<QButtonGroup>(page, "style_remodel_count_group")->button(2)->click();
    named<QPushButton>(page, "style_remodel_generate_btn")->click();
    // No engine is installed, so the page's own worker runs. Its placeholders still go into
    // history, with the warning title for no real images.
    QVERIFY(w.billing.generations.busy());
    QVERIFY(wait_idle(w));
    QCOMPARE(f.dialogs.last().title, QStringLiteral("AI 未返回真实图片"));
    QCOMPARE(f.dialogs.last().text, QStringLiteral("未生成真实图片（展示 2 张占位图）。"));
    QCOMPARE(w.library.histories.generated_history.size(), 2);
    const auto holds = f.requests_to("/api/billing/precharge");
    QCOMPARE(holds.size(), size_t(1));
    QCOMPARE(holds.front().json().toMap().value("amount").toDouble(), 2.0);
}

QOVA_TEST_MAIN(StyleRemodelPageTest)
#include "test_style_remodel_page.moc"
