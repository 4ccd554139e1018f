// The pattern extract page on a designer window: checks, mode and mask, the worker's arguments, the
// outcome texts and billing, the result menu and the library panel.
#include "named_child.h"
#include "studio_fixture.h"
#include "test_main.h"
#include "ui/services/generations.h"
#include "ui/services/loading_indicators.h"
#include "ui/studios/kit/history_strip.h"
#include "ui/studios/pattern_pages/pattern_extract_page.h"
#include "ui/widgets/drag_drop_upload_area.h"
#include "ui/widgets/mask_paint_area.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace {

// Builds one studio with its pattern extract page and replaces the page's worker factory. Each run
// is then recorded and answered from this fixture's own fields, and no engine is reached.
struct ExtractFixture {
    // The page must exist before its factory can be replaced. qFatal ends the whole test binary
    // instead of a single case, because no later step of any case could work without the page.
    ExtractFixture() : f(100.0) {
        page = f.page<PatternExtractPage>();
        if (!page)
            qFatal("the pattern extract page is not registered");
        // Sizing the painter to 400×420 puts paint()'s point (200, 210) at its exact centre. The
        // stroke therefore lands inside the picture whatever the picture's size.
        named<MaskPaintArea>(page, "pe_mask_area")->resize(400, 420);
        // Scripted engine: records the arguments and hands back the prepared paths.
        page->make_worker = [this](const PEWorker::Arguments& a) -> GenerationThread* {
            // calls and masks grow together, one entry per worker the page creates. Index i of
            // each list therefore describes the same request.
            calls.append(a);
            // The mask as the engine finds it; the page removes it once the run has ended.
            masks.append(a.mask_image.isEmpty() ? QImage() : QImage(a.mask_image));
            // The reply and the failure are copied when the worker is made, so the engine body
            // never reads the fixture's fields. A change to returned or failure between runs
            // affects only workers created afterwards.
            const QStringList out = returned;
            const QString fail = failure;
            return new PageWorker(f.ws().session.ai_model, [out, fail](AIModel&) {
                // A non-empty failure takes precedence over returned. The engine throws instead of
                // answering, and the page treats that as an engine error.
                if (!fail.isEmpty())
                    throw std::runtime_error(fail.toStdString());
                // The prepared paths come back unchanged and in order, including paths whose files
                // were never written.
                return GenerationResult::from_paths(out);
            });
        };
    }
    StudioFixture f;
    PatternExtractPage* page = nullptr;
    // One entry per worker the page asked for. An empty list proves the page stopped before any
    // engine call.
    QList<PEWorker::Arguments> calls;
    QList<QImage> masks;
    // Paths the engine answers with on the next run. By default it is empty, which means no
    // images.
    QStringList returned;
    // Empty means the engine succeeds. Any other text is thrown as the engine's error message.
    QString failure;

    // Drops a file onto the style area the way a designer would. Tests then read the area's
    // current_image_path instead of assuming it equals file, because that path is what the page
    // passes on.
    void upload(const QString& file) {
        named<DragDropUploadArea>(page, "pe_style_area")->show_image(QPixmap(file), file);
    }
    // A single press and release at one point is enough to make a stroke. has_mask() then turns
    // true when local mode is on.
    void paint() {
        QTest::mousePress(named<MaskPaintArea>(page, "pe_mask_area"), Qt::LeftButton, {}, QPoint(200, 210));
        QTest::mouseRelease(named<MaskPaintArea>(page, "pe_mask_area"), Qt::LeftButton, {}, QPoint(200, 210));
    }
    // Clicks generate and waits until the generation service is idle. QVERIFY inside a void helper
    // returns only from the helper: a timeout is recorded as a failure, but the calling test
    // carries on.
    void run() {
        named<QPushButton>(page, "pe_generate_btn")->click();
        QVERIFY(wait_idle(f.ws()));
    }
    // Lists the pe_mask_* files left in the user's data folder. An empty list proves no mask
    // survived the run.
    QStringList mask_files() {
        return QDir(f.ws().library.folders.user_data_dir)
            .entryList({QStringLiteral("pe_mask_*")}, QDir::Files);
    }
    // An engine output file in the engine's folder.
    QString engine_file(const QString& name, QColor color = Qt::darkRed) {
        // Every engine file is 30×30. Only the colour is left for tests to vary.
        return f.picture(QStringLiteral("generated_images/") + name, QSize(30, 30), color);
    }
};

// Collects only ResultSlot widgets, in layout order. Layout items that hold no widget or hold
// another widget are skipped, so the count equals the number of results shown.
QList<ResultSlot*> slots_of(QGridLayout* grid) {
    QList<ResultSlot*> out;
    for (int i = 0; i < grid->count(); ++i)
        if (auto* slot = qobject_cast<ResultSlot*>(grid->itemAt(i)->widget()))
            out << slot;
    return out;
}

// Reads the number label of each library card in layout order. A widget without that label adds
// nothing, so a grid holding only the empty-state label yields an empty list.
QStringList card_numbers(QGridLayout* grid) {
    QStringList out;
    for (int i = 0; i < grid->count(); ++i)
        if (QWidget* w = grid->itemAt(i)->widget())
            if (auto* n = w->findChild<QLabel*>(QStringLiteral("pe_lib_card_number")))
                out << n->text();
    return out;
}

}  // namespace

class PatternExtractPageTest : public QObject {
    Q_OBJECT

  private slots:
    void checks_hold_nothing_data();
    void checks_hold_nothing();
    void worker_arguments_by_mode();
    void no_mask_left_after_a_request_data();
    void no_mask_left_after_a_request();
    void mode_and_painter_base();
    void results_billing_and_texts_data();
    void results_billing_and_texts();
    void engine_error_refunds();
    void upload_and_strips();
    void result_menu_library_and_delete();
};

// Each row names how far the inputs got and the exact warning expected for that state.
void PatternExtractPageTest::checks_hold_nothing_data() {
    QTest::addColumn<int>("state");  // 0 nothing, 1 picture without path, 2 local mode without strokes
    QTest::addColumn<QString>("text");
    QTest::newRow("no picture") << 0 << "请先上传服装图片！";
    QTest::newRow("no path") << 1 << "请重新上传图片！";
    QTest::newRow("local, no stroke") << 2 << "未检测到局部涂抹区域，请先涂抹需要提取的位置。";
}

// Every check must stop the run before billing starts: exactly one warning, no precharge request,
// no worker, and the service not left busy.
void PatternExtractPageTest::checks_hold_nothing() {
    QFETCH(int, state);
    QFETCH(QString, text);
    ExtractFixture x;
    // A picture is shown with an empty path, so there is an image but nothing the page could hand
    // on.
    if (state == 1)
        named<DragDropUploadArea>(x.page, "pe_style_area")
            ->show_image(QPixmap(x.f.picture("in/g.png")), QString(), true, true);
    // A proper picture is uploaded and local mode is switched on, but nothing is painted.
    if (state == 2) {
        x.upload(x.f.picture("in/g.png"));
        named<QPushButton>(x.page, "pe_local_btn")->click();
    }
    // Clearing the dialog log first means count("warning") counts only what this single click
    // produced.
    x.f.dialogs.clear();
    named<QPushButton>(x.page, "pe_generate_btn")->click();
    QCOMPARE(x.f.dialogs.count("warning"), 1);
    QCOMPARE(x.f.dialogs.last().title, QStringLiteral("提示"));
    QCOMPARE(x.f.dialogs.last().text, text);
    QCOMPARE(x.f.requests_to("/api/billing/precharge").size(), size_t(0));
    QVERIFY(x.calls.isEmpty());
    QVERIFY(!x.f.ws().billing.generations.busy());
}

void PatternExtractPageTest::worker_arguments_by_mode() {
    ExtractFixture x;
    const QString source = x.f.picture("in/g.png", QSize(50, 80));
    x.upload(source);
    // The path the area holds after the upload; the worker must receive exactly this path.
    const QString copy = named<DragDropUploadArea>(x.page, "pe_style_area")->current_image_path;

    // Automatic mode passes no mask even when strokes exist.
    named<QPushButton>(x.page, "pe_local_btn")->click();
    // Strokes are made in local mode and then auto is chosen. A mask exists, and the page must
    // still not send it.
    x.paint();
    named<QPushButton>(x.page, "pe_auto_btn")->click();
    // Count button id 3 becomes num_images 3 in the worker's arguments.
    named<QButtonGroup>(x.page, "pe_count_group")->button(3)->click();
    // The second quality button is the one the page maps to "4k".
    named<QButtonGroup>(x.page, "pe_quality_group")->buttons().at(1)->click();
    x.run();
    QCOMPARE(x.calls.size(), 1);
    QCOMPARE(x.calls[0].style_path, copy);
    QCOMPARE(x.calls[0].num_images, 3);
    QCOMPARE(x.calls[0].extract_mode, QStringLiteral("auto"));
    QVERIFY(x.calls[0].mask_image.isEmpty());
    QCOMPARE(x.calls[0].quality, QStringLiteral("4k"));
    // One hold covers the whole run, tagged with this page's scene name.
    const auto holds = x.f.requests_to("/api/billing/precharge");
    QCOMPARE(holds.size(), size_t(1));
    QCOMPARE(holds.front().json().toMap().value("scene").toString(), QStringLiteral("图案提取"));

    // Local mode after painting: a new mask file per request, in the user's folder, at the picture's size.
    named<QPushButton>(x.page, "pe_local_btn")->click();
    x.paint();
    // Two runs with the same strokes must write two different mask files, so a mask is never
    // reused across requests.
    x.run();
    x.run();
    // calls[0] is the auto run, so the two local runs are at indices 1 and 2.
    QCOMPARE(x.calls.size(), 3);
    QCOMPARE(x.calls[1].extract_mode, QStringLiteral("local"));
    QVERIFY(x.calls[1].mask_image != x.calls[2].mask_image);
    for (int i : {1, 2}) {
        const QFileInfo mask(x.calls[i].mask_image);
        // Both sides are made absolute so that a relative or differently written folder path still
        // compares equal.
        QCOMPARE(mask.absolutePath(), QFileInfo(x.f.ws().library.folders.user_data_dir).absoluteFilePath());
        QVERIFY(mask.fileName().startsWith(QStringLiteral("pe_mask_")));
        QVERIFY(mask.fileName().endsWith(QStringLiteral(".png")));
        // The mask matches the source picture's 50×80, not the painter widget's 400×420.
        QCOMPARE(x.masks[i].size(), QSize(50, 80));
        QVERIFY(x.masks[i].isGrayscale());
    }
}

// Four ways a local request can end. In the first two, billing refuses before any worker is
// created.
void PatternExtractPageTest::no_mask_left_after_a_request_data() {
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("engine_called");
    QTest::newRow("balance refused") << "balance" << false;
    QTest::newRow("hold refused") << "hold" << false;
    QTest::newRow("finished") << "finished" << true;
    QTest::newRow("engine failed") << "failed" << true;
}

// Local mode writes a mask for every request; none may stay behind, whatever became of the request.
void PatternExtractPageTest::no_mask_left_after_a_request() {
    QFETCH(QString, outcome);
    QFETCH(bool, engine_called);
    ExtractFixture x;
    x.upload(x.f.picture("in/g.png", QSize(50, 80)));
    named<QPushButton>(x.page, "pe_local_btn")->click();
    x.paint();
    x.returned = QStringList{x.engine_file(QStringLiteral("r.png"))};
    // A zero balance makes the page refuse before it asks for a hold.
    if (outcome == QLatin1String("balance"))
        x.f.balance = 0.0;
    // The precharge endpoint answers 400 with a detail message, so the hold itself is refused.
    if (outcome == QLatin1String("hold"))
        x.f.backend.reply("POST", "/api/billing/precharge",
                          LoopbackPeer::Reply::json(QVariantMap{{"detail", "冻结失败"}}, 400));
    // The engine is reached but throws.
    if (outcome == QLatin1String("failed"))
        x.failure = QStringLiteral("boom");
    x.f.dialogs.clear();
    x.run();

    // One worker exists exactly when the engine was reached. Otherwise the refusal shows as one
    // warning.
    QCOMPARE(x.calls.size(), engine_called ? 1 : 0);
    if (engine_called)
        QCOMPARE(x.masks[0].size(), QSize(50, 80));  // the engine had its mask while it ran
    else
        QCOMPARE(x.f.dialogs.count("warning"), 1);
    // Whatever the outcome, no pe_mask_ file remains. The mask is removed on early refusals as
    // well as after the engine ran.
    QCOMPARE(x.mask_files(), QStringList());
}

void PatternExtractPageTest::mode_and_painter_base() {
    ExtractFixture x;
    PatternExtractPage* p = x.page;
    // The page starts in auto mode, with the painter and the brush row hidden.
    QVERIFY(named<MaskPaintArea>(p, "pe_mask_area")->isHidden());
    QVERIFY(named<QWidget>(p, "pe_brush_wrap")->isHidden());
    named<QPushButton>(p, "pe_local_btn")->click();
    QVERIFY(!named<MaskPaintArea>(p, "pe_mask_area")->isHidden());
    QVERIFY(!named<QWidget>(p, "pe_brush_wrap")->isHidden());
    QCOMPARE(named<MaskPaintArea>(p, "pe_mask_area")->cursor().shape(), Qt::BlankCursor);
    QVERIFY(named<MaskPaintArea>(p, "pe_mask_area")->base_pixmap().isNull());  // no picture yet

    // An upload while local mode is on becomes the painter's base at once.
    x.upload(x.f.picture("in/a.png", QSize(60, 90)));
    // The painter's base takes the picture's own size, 60×90, not the widget's.
    QCOMPARE(named<MaskPaintArea>(p, "pe_mask_area")->base_pixmap().size(), QSize(60, 90));
    x.paint();
    QVERIFY(named<MaskPaintArea>(p, "pe_mask_area")->has_mask());
    // Clicking local again discards the strokes.
    named<QPushButton>(p, "pe_local_btn")->click();
    QVERIFY(!named<MaskPaintArea>(p, "pe_mask_area")->has_mask());

    // One slider value drives both the label text and the painter's brush size.
    named<QSlider>(p, "pe_brush_slider")->setValue(40);
    QCOMPARE(named<QLabel>(p, "pe_brush_lbl")->text(), QStringLiteral("笔刷粗细: 40"));
    QCOMPARE(named<MaskPaintArea>(p, "pe_mask_area")->brush_size(), 40);
    x.paint();
    named<QPushButton>(p, "pe_clear_mask_btn")->click();
    QVERIFY(!named<MaskPaintArea>(p, "pe_mask_area")->has_mask());

    // A picture chosen from the generated strip while local mode is on becomes the base too.
    const QString gen = x.f.picture("user_data/7/generated_images/r.png", QSize(70, 20));
    x.f.ws().library.histories.generated_history.insert(0, gen);
    // Inserting into the history does not refresh the strip by itself (upload_and_strips shows 0
    // tiles until the page is opened). The refresher is therefore called directly.
    p->_refresh_pe_generated_history();
    QWidget* tile = named<HistoryStrip>(p, "pe_generated_strip")->thumbnail(0);
    // A press and release inside the first tile selects its picture.
    QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(tile, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(named<DragDropUploadArea>(p, "pe_style_area")->current_image_path, gen);
    QCOMPARE(named<MaskPaintArea>(p, "pe_mask_area")->base_pixmap().size(), QSize(70, 20));

    // Returning to auto hides the painter and gives back the arrow cursor.
    named<QPushButton>(p, "pe_auto_btn")->click();
    QVERIFY(named<MaskPaintArea>(p, "pe_mask_area")->isHidden());
    QCOMPARE(named<MaskPaintArea>(p, "pe_mask_area")->cursor().shape(), Qt::ArrowCursor);
}

// A name starting with mock_ marks a placeholder, and missing.png is never written. An empty kind
// means no dialog is expected at all.
void PatternExtractPageTest::results_billing_and_texts_data() {
    QTest::addColumn<QStringList>("names");  // engine files returned, in order
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("settled");
    // One placeholder among four still settles the charge, but the designer is warned with a count
    // of 1.
    QTest::newRow("four, one placeholder")
        << QStringList{"a.png", "mock_b.png", "c.png", "d.png"} << "warning"
        << "AI 未连接"
        << "未连接 AI，展示了 1 张占位图。请到管理员后台配置 API Key。" << true;
    QTest::newRow("real only") << QStringList{"a.png", "b.png"} << "information"
                               << "成功"
                               << "成功提取 2 张图案！" << true;
    // Only placeholders: the hold is released without settling, and the dialog counts 2.
    QTest::newRow("placeholders only")
        << QStringList{"mock_a.png", "mock_b.png"} << "warning"
        << "AI 未连接"
        << "未连接 AI，展示了 2 张占位图。请到管理员后台配置 API Key。" << false;
    QTest::newRow("nothing usable") << QStringList{"missing.png"} << ""
                                    << ""
                                    << "" << false;
}

void PatternExtractPageTest::results_billing_and_texts() {
    QFETCH(QStringList, names);
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, settled);
    ExtractFixture x;
    // missing.png is only a path, so the engine answers with a file that does not exist.
    for (const QString& name : names)
        x.returned << (name == "missing.png" ? x.f.runtime.path("generated_images/missing.png")
                                             : x.engine_file(name));
    x.upload(x.f.picture("in/g.png"));
    // The count button id equals the number of names, so the requested count matches the paths
    // returned.
    named<QButtonGroup>(x.page, "pe_count_group")->button(int(names.size()))->click();
    x.f.dialogs.clear();
    x.run();
    QCOMPARE(x.calls.size(), 1);  // one engine call for all images
    if (kind.isEmpty()) {
        QCOMPARE(x.f.dialogs.calls.size(), 0);
    } else {
        QCOMPARE(x.f.dialogs.last().kind, kind);
        QCOMPARE(x.f.dialogs.last().title, title);
        QCOMPARE(x.f.dialogs.last().text, text);
    }
    // Exactly one finalize per run, whether it settles or refunds. Its success flag follows the
    // column settled.
    const auto finals = x.f.requests_to("/api/billing/finalize");
    QCOMPARE(finals.size(), size_t(1));
    QCOMPARE(finals.front().json().toMap().value("success").toBool(), settled);
    if (!settled)
        QCOMPARE(finals.front().json().toMap().value("reason").toString(),
                 QStringLiteral("图案提取未生成真实图片"));

    // Placeholders listed like real images, the last returned first, copies in the extraction folder.
    const int usable = kind.isEmpty() ? 0 : names.size();
    Services& w = x.f.ws();
    QCOMPARE(w.library.histories.pe_history.size(), usable);
    QCOMPARE(slots_of(named_layout<QGridLayout>(x.page, "pe_result_frame")).size(), usable);
    for (int i = 0; i < usable; ++i) {
        const QFileInfo copy(w.library.histories.pe_history.paths().at(i));
        QCOMPARE(copy.path(), w.library.folders.pattern_extract_dir);
        // History index i holds the copy of the file returned at position usable-1-i. With four
        // files, entry 0 is d.png's copy and entry 3 is a.png's.
        QCOMPARE(QImage(copy.filePath()).pixelColor(0, 0),
                 QImage(x.returned.at(usable - 1 - i)).pixelColor(0, 0));
        // Copies are renamed, so a placeholder's mock_ prefix does not survive into the extraction
        // folder.
        QVERIFY(!copy.fileName().startsWith("mock_"));
    }
    for (int i = 0; i < named_layout<QGridLayout>(x.page, "pe_lib_container")->count();
         ++i)  // no loading slot left
        QVERIFY(!designer::is_loading_widget(
            named_layout<QGridLayout>(x.page, "pe_lib_container")->itemAt(i)->widget()));
    // The library panel still shows only its empty label, because extraction results do not enter
    // the pattern library by themselves.
    QCOMPARE(named_layout<QGridLayout>(x.page, "pe_lib_container")->itemAt(0)->widget()->objectName(),
             QStringLiteral("pe_lib_empty_label"));
}

// The engine's message reaches both the error dialog and the finalize reason, the hold is
// refunded, and no result is kept.
void PatternExtractPageTest::engine_error_refunds() {
    ExtractFixture x;
    x.failure = QStringLiteral("boom");
    x.upload(x.f.picture("in/g.png"));
    x.run();
    QCOMPARE(x.f.dialogs.last().kind, QStringLiteral("critical"));
    QCOMPARE(x.f.dialogs.last().title, QStringLiteral("错误"));
    QCOMPARE(x.f.dialogs.last().text, QStringLiteral("提取失败：boom"));
    const auto finals = x.f.requests_to("/api/billing/finalize");
    QCOMPARE(finals.size(), size_t(1));
    QCOMPARE(finals.front().json().toMap().value("success").toBool(), false);
    QCOMPARE(finals.front().json().toMap().value("reason").toString(), QStringLiteral("图案提取失败：boom"));
    QCOMPARE(x.f.ws().library.histories.pe_history.size(), 0);
}

void PatternExtractPageTest::upload_and_strips() {
    ExtractFixture x;
    Services& w = x.f.ws();
    PatternExtractPage* p = x.page;
    x.upload(x.f.picture("in/g.png"));
    const QString copy = named<DragDropUploadArea>(p, "pe_style_area")->current_image_path;
    // The style history holds the area's own path, not the original file.
    QCOMPARE(w.library.histories.style_history.paths(), QStringList{copy});
    QCOMPARE(named<HistoryStrip>(p, "pe_source_strip")->thumbnail_count(), 1);
    // The same path again is not added twice.
    emit named<DragDropUploadArea>(p, "pe_style_area")
        ->image_changed(named<DragDropUploadArea>(p, "pe_style_area")->current_pixmap);
    QCOMPARE(w.library.histories.style_history.size(), 1);

    // A source tile press shows the picture without a copy or signal.
    named<DragDropUploadArea>(p, "pe_style_area")->show_hint();
    // show_hint clears the area first, so the press has to restore the path itself.
    QTest::mousePress(named<HistoryStrip>(p, "pe_source_strip")->thumbnail(0), Qt::LeftButton);
    QCOMPARE(named<DragDropUploadArea>(p, "pe_style_area")->current_image_path, copy);
    QCOMPARE(w.library.histories.style_history.size(), 1);

    // The generated strip lists the first 30 entries when the page is opened.
    for (int i = 0; i < 32; ++i)
        w.library.histories.generated_history.insert(
            0, x.f.picture(QStringLiteral("user_data/7/generated_images/%1.png").arg(i)));
    // Nothing is shown until the page is opened.
    QCOMPARE(named<HistoryStrip>(p, "pe_generated_strip")->thumbnail_count(), 0);
    x.f.open<PatternExtractPage>();
    QCOMPARE(named<HistoryStrip>(p, "pe_generated_strip")->thumbnail_count(), 30);
    // The first tile is the head of the history.
    QCOMPARE(
        named<HistoryStrip>(p, "pe_generated_strip")->thumbnail(0)->property("current_image_path").toString(),
        w.library.histories.generated_history.paths().at(0));
}

void PatternExtractPageTest::result_menu_library_and_delete() {
    ExtractFixture x;
    Services& w = x.f.ws();
    PatternExtractPage* p = x.page;
    // The library starts empty, so its grid holds only the empty-state label.
    QCOMPARE(named_layout<QGridLayout>(p, "pe_lib_container")->itemAt(0)->widget()->objectName(),
             QStringLiteral("pe_lib_empty_label"));
    const QString a = x.f.picture("user_data/7/pattern_extract_images/a.png");
    const QString b = x.f.picture("user_data/7/pattern_extract_images/b.png");
    w.library.histories.pe_history.insert(0, a);
    // b is inserted last, so it is the head. Slot now[0] is b and now[1] is a, as the deletion
    // below confirms.
    w.library.histories.pe_history.insert(0, b);
    x.f.open<PatternExtractPage>();
    QList<ResultSlot*> now = slots_of(named_layout<QGridLayout>(p, "pe_result_frame"));
    QCOMPARE(now.size(), 2);

    // The menu answer is queued before the click. Because the menu is logged as a dialog call, the
    // menu text is the second-to-last entry and the confirmation is the last.
    x.f.dialogs.menu_answers.enqueue(QStringLiteral("◎  加入图案库"));
    click_slot(now[1], Qt::RightButton);
    QCOMPARE(x.f.dialogs.calls.at(x.f.dialogs.calls.size() - 2).text,
             QStringLiteral("📁  打开文件所在位置\n-\n◎  加入图案库\n-\n✕  删除图片"));
    QCOMPARE(x.f.dialogs.last().title, QStringLiteral("已加入图案库"));
    // Adding a slot writes one row for user 7, whose number starts with PA-.
    const QVariantList rows = x.f.db->get_pattern_library(7);
    QCOMPARE(rows.size(), 1);
    const QString number = rows.at(0).toMap().value("pattern_no").toString();
    QVERIFY(number.startsWith(QStringLiteral("PA-")));
    QCOMPARE(x.f.dialogs.last().text, QStringLiteral("图案编号：%1\n可在左侧「图案库」查看").arg(number));
    QCOMPARE(card_numbers(named_layout<QGridLayout>(p, "pe_lib_container")),
             QStringList{number});  // shown at once

    // A file that went away is not added.
    QVERIFY(QFile::remove(b));
    x.f.dialogs.menu_answers.enqueue(QStringLiteral("◎  加入图案库"));
    click_slot(now[0], Qt::RightButton);
    QCOMPARE(x.f.dialogs.last().text, QStringLiteral("图片文件不存在，无法加入图案库"));
    // The failed add leaves the library unchanged.
    QCOMPARE(x.f.db->get_pattern_library(7).size(), 1);

    // Deleting the result that is in the library: gone from the grid, the card stays.
    x.f.dialogs.question_answers.enqueue(QMessageBox::Yes);
    x.f.dialogs.menu_answers.enqueue(QStringLiteral("✕  删除图片"));
    click_slot(now[1], Qt::RightButton);
    QCOMPARE(x.f.dialogs.last().text, QStringLiteral("删除后不可恢复，确定吗？"));
    // Deleting now[1] removes a from the history and from disk, leaving only b.
    QCOMPARE(w.library.histories.pe_history.paths(), QStringList{b});
    QVERIFY(!QFileInfo::exists(a));
    QCOMPARE(slots_of(named_layout<QGridLayout>(p, "pe_result_frame")).size(), 1);
    // The library card keeps its number after its result is deleted.
    QCOMPARE(card_numbers(named_layout<QGridLayout>(p, "pe_lib_container")), QStringList{number});
    auto* picture = named_layout<QGridLayout>(p, "pe_lib_container")
                        ->itemAt(0)
                        ->widget()
                        ->findChild<QLabel*>("pe_lib_card_picture");
    // The card's picture is blank, because its file is gone.
    QVERIFY(picture->pixmap() == nullptr || picture->pixmap()->isNull());
}

QOVA_TEST_MAIN(PatternExtractPageTest)
#include "test_pattern_extract_page.moc"
