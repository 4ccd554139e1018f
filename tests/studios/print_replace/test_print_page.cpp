// The print replace page on a designer window: checks, the engine calls of a run, its outcome, the
// quality labels, the feedback rows, the three strips and the result menu.
#include "entry_views.h"
#include "named_child.h"
#include "studio_fixture.h"
#include "test_main.h"
#include "ui/common/desktop_shell.h"
#include "ui/services/loading_indicators.h"
#include "ui/studios/generate_worker.h"
#include "ui/studios/kit/history_strip.h"
#include "ui/studios/print_replace/print_replace_page.h"
#include "ui/widgets/drag_drop_upload_area.h"
#include "waits.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QButtonGroup>
#include <QGridLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>

#include <memory>

namespace {

// Records URLs instead of opening them. start_detached reports success without starting anything.
class FakeShell : public desktop_shell::Shell {
  public:
    // Every URL passed to open_url, in call order; result_menu reads the last one.
    QList<QUrl> opened;
    bool open_url(const QUrl& url) override {
        opened << url;
        return true;
    }
    bool start_detached(const QString&, const QStringList&) override { return true; }
};

// What the shared worker was asked, call by call, and what each call answers.
struct Script {
    // What one engine call saw, captured before it waits or throws.
    struct Call {
        bool print_mode = false;
        QString style;
        QString print;
        QString print_size;
        QVariantMap material_info;
        QString quality;
    };
    // Replies are looked up by call index minus one. A missing entry gives an empty list, meaning
    // no image for that call.
    QList<QStringList> replies;
    QList<QualityRecord> qc;  // handed back by each call
    // Compared with the call index, which the reply lookup treats as starting at 1. The default 0
    // matches no call in these tests.
    int fail_at = 0;
    std::shared_ptr<QSemaphore> gate;  // each call waits for a release when set

    // Guards calls, which are appended by the worker while the test may read them through taken().
    QMutex mutex;
    QList<Call> calls;
    // Returns a copy taken under the lock, so the caller never iterates the shared list.
    QList<Call> taken() {
        QMutexLocker lock(&mutex);
        return calls;
    }
};

// Keeps the base worker's flow and replaces only its engine call with the shared script.
class ScriptedPrintWorker : public GenerateWorker {
  public:
    ScriptedPrintWorker(std::shared_ptr<AIModel> engine, const QString& style, const QString& print,
                        const QVariantMap& info, int count, std::shared_ptr<Script> script)
        : GenerateWorker(std::move(engine), style, print, info, count), script_(std::move(script)) {
        // Silences the worker's log.
        log = [](const QString&) {};
    }

  protected:
    // Each call is recorded first, then waits on the gate if one is set, then throws at fail_at or
    // answers from the script.
    GenerationResult call_engine(int index, const QVariantMap& info, const QString& quality) override {
        // Uses the base class's print_arguments, so the recorded size and material are the ones
        // derived from info.
        const PrintArguments args = print_arguments(info);
        {
            QMutexLocker lock(&script_->mutex);
            // Recording happens before the gate and before the throw. A failing call is therefore
            // still counted: fail_at 2 leaves two recorded calls.
            script_->calls << Script::Call{print_replace_mode, style_image,        fabric_image,
                                           args.print_size,    args.material_info, quality};
        }
        if (script_->gate)
            script_->gate->acquire();
        if (index == script_->fail_at)
            throw EngineError(QStringLiteral("模型服务中断"));
        GenerationResult result = GenerationResult::from_paths(script_->replies.value(index - 1));
        // Calls past the end of qc get a default QualityRecord.
        result.quality = script_->qc.value(index - 1, QualityRecord());
        return result;
    }

  private:
    std::shared_ptr<Script> script_;
};

// Each worker the page creates shares this one script. Calling this again replaces the factory and
// starts a fresh script.
std::shared_ptr<Script> script_engine(PrintReplacePage* page) {
    auto script = std::make_shared<Script>();
    page->make_worker = [script](std::shared_ptr<AIModel> engine, const QString& style, const QString& print,
                                 const QVariantMap& info, int count) -> GenerateWorker* {
        return new ScriptedPrintWorker(std::move(engine), style, print, info, count, script);
    };
    return script;
}

// Both inputs uploaded as the designer does it.
void fill_inputs(StudioFixture& f, PrintReplacePage* page) {
    // The style picture and the print picture differ: the print is 30×30 and red.
    upload(named<DragDropUploadArea>(page, "pattern_style_area"), f.picture("in/style.png"));
    upload(named<DragDropUploadArea>(page, "pattern_pattern_area"),
           f.picture("in/print.png", QSize(30, 30), Qt::red));
}

EntryView* results_of(PrintReplacePage* page) {
    return named<EntryView>(page, "pattern_replace_page_results");
}

// The verdict written under every result of the page.
QString qc_label_of(PrintReplacePage* page) {
    // Taken from the view's delegate, which holds one caption for every entry.
    return results_of(page)->delegate()->caption();
}

void right_click(PrintReplacePage* page, int entry) {
    // The window is shown first so the click lands on a visible view.
    page->window()->show();
    click_entry(results_of(page), entry, Qt::RightButton);
}

// Defaults give stage "first" and no reasons, the shape of a passing record.
QualityRecord qc_of(bool passed, QStringList reasons = {}, const QString& stage = QStringLiteral("first")) {
    QualityRecord qc;
    qc.passed = passed;
    qc.reasons = std::move(reasons);
    qc.stage = stage;
    return qc;
}

// One finished run of one image whose check answers `qc`; a placeholder adds nothing to the history.
bool run_with_quality(StudioFixture& f, PrintReplacePage* page, const QualityRecord& qc,
                      bool placeholder = false) {
    // One image per run.
    named<QButtonGroup>(page, "count_group")->button(1)->click();
    std::shared_ptr<Script> script = script_engine(page);
    script->replies = {{f.picture(placeholder ? "generated_images/mock_q.png" : "generated_images/q.png")}};
    script->qc = {qc};
    named<QPushButton>(page, "pattern_generate_btn")->click();
    // Returns the wait's outcome so callers can wrap it in QVERIFY.
    return wait_idle(f.ws());
}

QVariantMap json_map(const QVariant& text) {
    // Parses a JSON text column; text that is not valid JSON yields an empty map.
    return QJsonDocument::fromJson(text.toString().toUtf8()).toVariant().toMap();
}

}  // namespace

class PrintPageTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void checks_stop_before_any_charge_data();
    void checks_stop_before_any_charge();
    void run_makes_one_print_call_per_image();
    void outcome_of_a_run_data();
    void outcome_of_a_run();
    void failed_run_refunds_and_keeps_quality();
    void sign_in_forgets_the_quality_record();
    void page_only_rows_change_nothing_sent();
    void strips_and_area_setters();
    void library_strip_shows_forty_loadable_rows();
    void result_menu();
    void real_engine_through_a_relay();

  private:
    // Installed as the global shell in initTestCase and removed in cleanupTestCase, so the global
    // never outlives this member.
    FakeShell shell_;
};

void PrintPageTest::initTestCase() {
    desktop_shell::set_shell(&shell_);
}

void PrintPageTest::cleanupTestCase() {
    desktop_shell::set_shell(nullptr);
}

void PrintPageTest::checks_stop_before_any_charge_data() {
    QTest::addColumn<int>("state");  // 0 nothing, 1 style only, 2 both but the print without a path
    QTest::addColumn<QString>("text");
    QTest::newRow("no style") << 0 << "请先上传款式图！";
    QTest::newRow("no print") << 1 << "请先上传印花图！";
    QTest::newRow("no path") << 2 << "请重新上传图片，确保图片路径正确！";
}

void PrintPageTest::checks_stop_before_any_charge() {
    QFETCH(int, state);
    QFETCH(QString, text);
    StudioFixture f;
    PrintReplacePage* page = f.page<PrintReplacePage>();
    // The states build on each other: from 1 on the style is uploaded, and at 2 the print is
    // added.
    if (state >= 1)
        upload(named<DragDropUploadArea>(page, "pattern_style_area"), f.picture("in/style.png"));
    if (state >= 2)
        named<DragDropUploadArea>(page, "pattern_pattern_area")
            ->show_image(QPixmap(f.picture("in/print.png")), QString(), true, true);
    f.dialogs.clear();
    named<QPushButton>(page, "pattern_generate_btn")->click();
    QCOMPARE(f.dialogs.count("warning"), 1);
    QCOMPARE(f.dialogs.last().title, QStringLiteral("提示"));
    QCOMPARE(f.dialogs.last().text, text);
    // No check may reach billing.
    QCOMPARE(f.requests_to("/api/billing/precharge").size(), size_t(0));
    QVERIFY(!f.ws().billing.generations.busy());
}

void PrintPageTest::run_makes_one_print_call_per_image() {
    StudioFixture f;
    Services& w = f.ws();
    PrintReplacePage* page = f.page<PrintReplacePage>();
    // Older results, also of other pages, carry the page's one quality label.
    const QString older = f.picture("user_data/7/generated_images/older.png");
    w.library.histories.generated_history.insert(0, older);
    fill_inputs(f, page);
    // The material text is used for both name and composition. The weight 180 is passed on as
    // text.
    named<QLineEdit>(page, "pattern_material_edit")->setText(QStringLiteral("涤纶"));
    named<QLineEdit>(page, "pattern_weight_edit")->setText(QStringLiteral("180"));
    named<QLineEdit>(page, "pattern_print_width_edit")->setText(QStringLiteral("30"));
    // Width 30 and height 40 become "30.0cm × 40.0cm" in each call.
    named<QLineEdit>(page, "pattern_print_height_edit")->setText(QStringLiteral("40"));
    // The second quality button maps to "4k".
    named<QButtonGroup>(page, "quality_group")->buttons().at(1)->click();
    named<QButtonGroup>(page, "count_group")->button(3)->click();

    std::shared_ptr<Script> script = script_engine(page);
    // A semaphore starting at 0 holds every call until it is released, so the busy state can be
    // checked.
    script->gate = std::make_shared<QSemaphore>(0);
    script->replies = {{f.picture("generated_images/a.png")},
                       {f.picture("generated_images/b.png")},
                       {f.picture("generated_images/c.png")}};
    // The third call answers a failed check at stage retry. Being the last call, its record
    // becomes the page's.
    script->qc = {qc_of(true), qc_of(true), qc_of(false, {"印花边缘模糊"}, QStringLiteral("retry"))};
    named<QPushButton>(page, "pattern_generate_btn")->click();
    QVERIFY(w.billing.generations.busy());
    // One loading cell whatever the count, in front of the results already there.
    QCOMPARE(results_of(page)->entries()->rowCount(), 2);
    QVERIFY(designer::is_loading_widget(results_of(page)->loading_widget()));
    QCOMPARE(view_paths(results_of(page)), QStringList{older});
    // Releasing 3 lets all three calls finish.
    script->gate->release(3);
    QVERIFY(wait_idle(w));

    const QList<Script::Call> calls = script->taken();
    QCOMPARE(calls.size(), 3);
    // All three calls carry the same inputs, so each image gets its own engine call.
    for (const Script::Call& call : calls) {
        QVERIFY(call.print_mode);
        QCOMPARE(call.style, named<DragDropUploadArea>(page, "pattern_style_area")->current_image_path);
        QCOMPARE(call.print, named<DragDropUploadArea>(page, "pattern_pattern_area")->current_image_path);
        QCOMPARE(call.print_size, QStringLiteral("30.0cm × 40.0cm"));
        QCOMPARE(call.material_info, (QVariantMap{{"name", QStringLiteral("涤纶")},
                                                  {"composition", QStringLiteral("涤纶")},
                                                  {"weight", QStringLiteral("180")}}));
        QCOMPARE(call.quality, QStringLiteral("4k"));
    }
    const auto holds = f.requests_to("/api/billing/precharge");
    // One hold for the whole run, tagged with the print replace scene.
    QCOMPARE(holds.size(), size_t(1));
    QCOMPARE(holds.front().json().toMap().value("scene").toString(), QStringLiteral("印花替换"));

    // The third call's record is the page's: every slot, the older one too, asks for a review.
    QCOMPARE(page->quality().passed, false);
    QCOMPARE(page->quality().stage, QStringLiteral("retry"));
    // Four rows: the three new results first and the older one last.
    QCOMPARE(results_of(page)->entries()->rowCount(), 4);
    QCOMPARE(view_paths(results_of(page)).last(), older);
    QCOMPARE(qc_label_of(page), QStringLiteral("印花需复核"));
    QCOMPARE(f.dialogs.last().title, QStringLiteral("完成（需复核）"));
    QCOMPARE(f.dialogs.last().text, QStringLiteral("成功生成 3 张图片，但质检提示：印花边缘模糊"));

    // A later passing run turns every label back.
    script->gate.reset();
    script->replies = {{f.picture("generated_images/d.png")}};
    script->qc = {qc_of(true)};
    named<QButtonGroup>(page, "count_group")->button(1)->click();
    named<QPushButton>(page, "pattern_generate_btn")->click();
    QVERIFY(wait_idle(w));
    QCOMPARE(qc_label_of(page), QStringLiteral("印花质检通过"));
    QCOMPARE(f.dialogs.last().text, QStringLiteral("成功生成 1 张图片（质检通过）！"));
}

void PrintPageTest::outcome_of_a_run_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("added");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<double>>("scores");
    QTest::addColumn<bool>("regenerated");
    // Two real images and one placeholder still settle the charge and add 2. regenerated is true
    // only in the rows where no real image came back.
    QTest::newRow("two real, one placeholder")
        << QStringList{"a.png", "mock_1.png", "b.png"} << true << "生成成功" << 2 << "部分成功"
        << "生成 2 张真实图片，1 张为占位图（请检查网络、模型服务状态或管理员配置）。"
        << QList<double>{0.85, 0.9, 0.82} << false;
    QTest::newRow("only placeholders")
        << QStringList{"mock_1.png", "mock_2.png"} << false << "印花替换未生成真实图片" << 0
        << "AI 未返回真实图片"
        << "本次返回 2 张占位图，未生成真实图片（请检查网络、模型服务状态或管理员配置）。"
        << QList<double>{0.3, 0.35, 0.4} << true;
    QTest::newRow("nothing usable") << QStringList{"gone.png"} << false << "印花替换未生成真实图片" << 0
                                    << "提示"
                                    << "生成已完成，但没有拿到可显示的图片文件。"
                                    << QList<double>{0.3, 0.35, 0.4} << true;
}

void PrintPageTest::outcome_of_a_run() {
    QFETCH(QStringList, names);
    QFETCH(bool, success);
    QFETCH(QString, reason);
    QFETCH(int, added);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QList<double>, scores);
    QFETCH(bool, regenerated);
    StudioFixture f;
    Services& w = f.ws();
    PrintReplacePage* page = f.page<PrintReplacePage>();
    fill_inputs(f, page);
    // The count equals the number of names, so call i answers names[i-1].
    named<QButtonGroup>(page, "count_group")->button(names.size())->click();
    // The first colour button turns on change_color in the print info.
    named<QButtonGroup>(page, "color_group")->button(1)->click();
    std::shared_ptr<Script> script = script_engine(page);
    QStringList existing;
    for (const QString& name : names) {
        const QString path = f.runtime.path(QStringLiteral("generated_images/") + name);
        // gone.png is never written, so its call returns a missing file.
        if (name != QLatin1String("gone.png"))
            existing << f.picture(path);
        // One list per call, each holding one path.
        script->replies << QStringList{path};
    }
    named<QPushButton>(page, "pattern_generate_btn")->click();
    QVERIFY(wait_idle(w));

    const auto finals = f.requests_to("/api/billing/finalize");
    QCOMPARE(finals.size(), size_t(1));
    QCOMPARE(finals.front().json().toMap().value("success").toBool(), success);
    QCOMPARE(finals.front().json().toMap().value("reason").toString(), reason);
    // Only real images are copied into the history. Placeholders and missing files add nothing.
    QCOMPARE(w.library.histories.generated_history.size(), added);
    for (const QString& copy : w.library.histories.generated_history.paths())
        QVERIFY(copy.startsWith(w.library.folders.generated_images_dir));
    QCOMPARE(results_of(page)->entries()->rowCount(), added);
    QCOMPARE(f.dialogs.last().title, title);
    QCOMPARE(f.dialogs.last().text, text);

    // The run writes one feedback row under print_replace, whose scores depend on whether real
    // images came back.
    const QVariantList rows = f.db->get_generation_feedback(QStringLiteral("print_replace"));
    QCOMPARE(rows.size(), 1);
    const QVariantMap row = rows.front().toMap();
    QCOMPARE(row.value("physics_score").toDouble(), scores[0]);
    QCOMPARE(row.value("structure_score").toDouble(), scores[1]);
    QCOMPARE(row.value("style_score").toDouble(), scores[2]);
    QCOMPARE(row.value("regenerated").toBool(), regenerated);
    // Every returned file that exists, placeholders included.
    QCOMPARE(
        QJsonDocument::fromJson(row.value("output_paths").toString().toUtf8()).toVariant().toStringList(),
        existing);
    // The stored payload records the count, the initial "2k" quality (no quality button was
    // clicked) and the colour change.
    const QVariantMap payload = json_map(row.value("input_json"));
    QCOMPARE(payload.value("num_images").toInt(), names.size());
    QCOMPARE(payload.value("quality").toString(), QStringLiteral("2k"));
    QCOMPARE(payload.value("print_info").toMap().value("change_color").toBool(), true);
}

void PrintPageTest::failed_run_refunds_and_keeps_quality() {
    StudioFixture f;
    Services& w = f.ws();
    PrintReplacePage* page = f.page<PrintReplacePage>();
    fill_inputs(f, page);
    // An earlier run leaves its record.
    QVERIFY(run_with_quality(f, page, qc_of(false, {"旧"})));
    // Snapshots of the earlier run, to prove the failing run changes neither.
    const int kept = w.library.histories.generated_history.size();
    const int cells = results_of(page)->entries()->rowCount();

    named<QButtonGroup>(page, "count_group")->button(3)->click();
    std::shared_ptr<Script> script = script_engine(page);
    // The third reply is never used, because the run stops at the second call.
    script->replies = {{f.picture("generated_images/a.png")}, {f.picture("generated_images/b.png")}, {}};
    script->qc = {qc_of(true), qc_of(true)};
    // The first call answers, the second is recorded and then throws, and the third never runs, so
    // taken() holds 2.
    script->fail_at = 2;
    named<QPushButton>(page, "pattern_generate_btn")->click();
    QVERIFY(wait_idle(w));

    QCOMPARE(script->taken().size(), 2);
    const auto finals = f.requests_to("/api/billing/finalize");
    // Two finalizes: the earlier run's and this run's refund.
    QCOMPARE(finals.size(), size_t(2));
    QCOMPARE(finals.back().json().toMap().value("success").toBool(), false);
    QCOMPARE(finals.back().json().toMap().value("reason").toString(),
             QStringLiteral("印花替换失败：模型服务中断"));
    QCOMPARE(f.dialogs.last().kind, QStringLiteral("critical"));
    QCOMPARE(f.dialogs.last().title, QStringLiteral("错误"));
    QCOMPARE(f.dialogs.last().text, QStringLiteral("生成失败：模型服务中断"));
    // a.png from the first call is not kept. A failing run adds nothing, even for images finished
    // before the failure.
    QCOMPARE(w.library.histories.generated_history.size(), kept);
    // The earlier record stays, although the first call of this run answered a passing check.
    QCOMPARE(page->quality().reasons, QStringList{"旧"});
    // The failed run writes no feedback row.
    QCOMPARE(f.db->get_generation_feedback(QStringLiteral("print_replace")).size(), 1);
    QCOMPARE(results_of(page)->entries()->rowCount(), cells);
    // "查看质检详情" still tells the earlier record.
    f.dialogs.menu_answers.enqueue(QStringLiteral("🛈  查看质检详情"));
    // Entry 0 is the earlier run's result.
    right_click(page, 0);
    QCOMPARE(f.dialogs.last().text, QStringLiteral("状态：需复核\n阶段：first\n\n原因：\n- 旧"));
}

void PrintPageTest::sign_in_forgets_the_quality_record() {
    StudioFixture f;
    Services& w = f.ws();
    PrintReplacePage* page = f.page<PrintReplacePage>();
    fill_inputs(f, page);
    QVERIFY(run_with_quality(f, page, qc_of(false, {"比例偏大"}, QStringLiteral("retry"))));
    QCOMPARE(page->quality().stage, QStringLiteral("retry"));
    w.library.histories.generated_history.insert(0, f.picture("user_data/7/generated_images/r.png"));
    // Signing in resets the record to passed at stage none with no reasons.
    page->signed_in();
    QCOMPARE(page->quality().passed, true);
    QCOMPARE(page->quality().stage, QStringLiteral("none"));
    QVERIFY(page->quality().reasons.isEmpty());
    // The strip is refreshed directly so the inserted result shows up.
    page->update_pattern_generated_images();
    QVERIFY(results_of(page)->entries()->entry_count() > 0);
    QCOMPARE(qc_label_of(page), QStringLiteral("印花质检通过"));
}

void PrintPageTest::page_only_rows_change_nothing_sent() {
    StudioFixture f;
    Services& w = f.ws();
    PrintReplacePage* page = f.page<PrintReplacePage>();
    fill_inputs(f, page);
    // Only the height is given.
    named<QLineEdit>(page, "pattern_print_height_edit")->setText(QStringLiteral("40"));
    std::shared_ptr<Script> script = script_engine(page);
    // Two empty replies: neither run yields an image, and only the recorded arguments matter.
    script->replies = {{}, {}};
    named<QPushButton>(page, "pattern_generate_btn")->click();
    QVERIFY(wait_idle(w));
    const QVariantMap before = page->print_info();
    for (QButtonGroup* group :
         {named<QButtonGroup>(page, "input_mode_group"), named<QButtonGroup>(page, "silhouette_group"),
          named<QButtonGroup>(page, "style_gene_group"), named<QButtonGroup>(page, "pose_group"),
          named<QButtonGroup>(page, "part_group")})
        group->buttons().last()->click();
    named<QPushButton>(page, "pattern_generate_btn")->click();
    QVERIFY(wait_idle(w));
    const QList<Script::Call> calls = script->taken();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls[1].print_size, QStringLiteral("未提供"));  // a height alone is no size
    // The second call matches the first in size, material and quality, so these rows change
    // nothing sent.
    QCOMPARE(calls[0].print_size, calls[1].print_size);
    QCOMPARE(calls[0].material_info, calls[1].material_info);
    QCOMPARE(calls[0].quality, calls[1].quality);
    // The print info is also unchanged.
    QCOMPARE(page->print_info(), before);
    // The click did register: part_group now reports lower.
    QCOMPARE(named<QButtonGroup>(page, "part_group")->checkedButton()->property("part_key").toString(),
             QStringLiteral("lower"));
}

void PrintPageTest::strips_and_area_setters() {
    StudioFixture f;
    Services& w = f.ws();
    PrintReplacePage* page = f.page<PrintReplacePage>();
    const QString a = f.picture("user_data/7/style_images/a.png");
    const QString b = f.picture("user_data/7/style_images/b.png");
    w.library.histories.style_history.insert(0, a);
    w.library.histories.style_history.insert(0, b);
    w.library.histories.fabric_history.insert(0, f.picture("user_data/7/fabric_images/p.png"));
    // The home card's refreshers fill the strips.
    f.open<PrintReplacePage>();
    // Two style tiles and one print tile after opening.
    QCOMPARE(named<TileStrip>(page, "pattern_style_strip")->thumbnail_count(), 2);
    QCOMPARE(named<TileStrip>(page, "pattern_print_strip")->thumbnail_count(), 1);

    // A press with any button on a style tile puts it into the area and moves it to the head.
    f.host->show();
    // Entry 1 is a, because b was inserted last. A right-button press also selects a and moves it
    // to the head.
    press_entry(named<TileStrip>(page, "pattern_style_strip"), 1, Qt::RightButton);
    QCOMPARE(named<DragDropUploadArea>(page, "pattern_style_area")->current_image_path, a);
    QCOMPARE(w.library.histories.style_history.paths(), (QStringList{a, b}));
    QCOMPARE(named<TileStrip>(page, "pattern_style_strip")->thumbnail_count(), 2);

    // An upload adds its copy; the print strip shows the shared fabric history.
    upload(named<DragDropUploadArea>(page, "pattern_pattern_area"), f.picture("in/print.png"));
    // The uploaded copy joins the shared fabric history at its head.
    QCOMPARE(w.library.histories.fabric_history.size(), 2);
    QCOMPARE(w.library.histories.fabric_history.paths().at(0),
             named<DragDropUploadArea>(page, "pattern_pattern_area")->current_image_path);
    QCOMPARE(named<TileStrip>(page, "pattern_print_strip")->thumbnail_count(), 2);
    auto* strip = named<TileStrip>(page, "pattern_print_strip");
    // Each print cell is laid out at 128×128, with a 115×115 picture box.
    QCOMPARE(laid_out_rect(strip, 0).size(), QSize(128, 128));
    QCOMPARE(strip->delegate()->look().picture_box, QSize(115, 115));
    // An upload whose copy is already listed adds nothing.
    emit named<DragDropUploadArea>(page, "pattern_pattern_area")
        ->image_changed(named<DragDropUploadArea>(page, "pattern_pattern_area")->current_pixmap);
    // Re-emitting the same picture adds nothing.
    QCOMPARE(w.library.histories.fabric_history.size(), 2);

    // Setting a result as the style image moves its existing entry instead of adding a second one.
    page->update_pattern_style_area(QPixmap(b), b);
    QCOMPARE(w.library.histories.style_history.paths(), (QStringList{b, a}));
    QCOMPARE(named<DragDropUploadArea>(page, "pattern_style_area")->current_image_path, b);
}

void PrintPageTest::library_strip_shows_forty_loadable_rows() {
    StudioFixture f;
    Services& w = f.ws();
    PrintReplacePage* page = f.page<PrintReplacePage>();
    const QString good = f.picture("user_data/7/pattern_extract_images/good.png");
    // bad.png exists but holds text, so it cannot be loaded as a picture.
    const QString bad = f.runtime.path(QStringLiteral("user_data/7/pattern_extract_images/bad.png"));
    QFile junk(bad);
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    // Fifty rows, newest last inserted: the newest five are broken or missing.
    for (int i = 0; i < 45; ++i)
        f.db->add_to_pattern_library(7, good);
    for (int i = 0; i < 5; ++i)
        f.db->add_to_pattern_library(7, i % 2 ? bad : f.runtime.path(QStringLiteral("gone.png")));
    QCOMPARE(f.db->get_pattern_library(7).size(), 50);
    page->update_pattern_library_history();
    // 35 tiles: the newest 40 rows are taken and their 5 unloadable rows are skipped. The limit is
    // applied before filtering, not after.
    QCOMPARE(named<HistoryStrip>(page, "pattern_library_strip")->thumbnail_count(), 35);

    auto* tile = qobject_cast<HistoryTile*>(named<HistoryStrip>(page, "pattern_library_strip")->thumbnail(0));
    QVERIFY(tile);
    // Library tiles are 80×80.
    QCOMPARE(tile->size(), QSize(80, 80));
    // A press loads good.png into the print area and the fabric history.
    QTest::mousePress(tile, Qt::LeftButton);
    QCOMPARE(named<DragDropUploadArea>(page, "pattern_pattern_area")->current_image_path, good);
    QVERIFY(!named<DragDropUploadArea>(page, "pattern_pattern_area")->current_pixmap.isNull());
    QCOMPARE(w.library.histories.fabric_history.paths(), QStringList{good});
}

void PrintPageTest::result_menu() {
    StudioFixture f;
    Services& w = f.ws();
    PrintReplacePage* page = f.page<PrintReplacePage>();
    const QString r1 = f.picture("user_data/7/generated_images/r1.png");
    const QString r2 = f.picture("user_data/7/generated_images/r2.png");
    // A run that brings back only a placeholder adds nothing, but leaves its record. The inputs are
    // shown without joining a history.
    for (const QString& area :
         {QStringLiteral("pattern_style_area"), QStringLiteral("pattern_pattern_area")}) {
        const QString input = f.picture(QStringLiteral("in/%1.png").arg(area));
        // Shown with the two true flags, which keep these inputs out of the histories.
        named<DragDropUploadArea>(page, area)->show_image(QPixmap(input), input, true, true);
    }
    // The placeholder run adds no result but leaves its retry record.
    QVERIFY(run_with_quality(f, page, qc_of(false, {"比例偏大"}, QStringLiteral("retry")), true));
    QCOMPARE(w.library.histories.generated_history.size(), 0);
    w.library.histories.generated_history.insert(0, r1);
    w.library.histories.generated_history.insert(0, r2);
    // Refreshed directly so r1 and r2 are listed, r2 first.
    page->update_pattern_generated_images();
    EntryView* made = results_of(page);
    QCOMPARE(made->entries()->entry_count(), 2);
    page->window()->show();
    QOVA_TRY_VERIFY(!made->delegate()->picture(made->entries()->entry(0), made).isNull());

    f.dialogs.menu_answers.enqueue(QStringLiteral("🛈  查看质检详情"));
    right_click(page, 0);
    // The menu is logged as a dialog call, so its text is second to last.
    QCOMPARE(
        f.dialogs.calls.at(f.dialogs.calls.size() - 2).text,
        QStringLiteral(
            "打开文件所在位置\n定位文件\n🛈  查看质检详情\n-\n⬡  设为款式图\n◈  "
            "设为印花图\n-\n"
            "◎  加入生产图库\n-\n✕  删除图片"));
    QCOMPARE(f.dialogs.last().title, QStringLiteral("印花质检详情"));
    // The details come from the placeholder run's record.
    QCOMPARE(f.dialogs.last().text, QStringLiteral("状态：需复核\n阶段：retry\n\n原因：\n- 比例偏大"));

    // Opening the folder writes a downloaded row; a file deleted outside the program writes none.
    f.dialogs.menu_answers.enqueue(QStringLiteral("打开文件所在位置"));
    right_click(page, 0);
    // The folder of r2, which is entry 0, is handed to the shell.
    QCOMPARE(shell_.opened.last().toLocalFile(), QFileInfo(r2).absolutePath());
    QVariantList rows = f.db->get_generation_feedback(QStringLiteral("pattern_replace"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(json_map(rows[0].toMap().value("input_json")),
             (QVariantMap{{"source", "context_menu_open_folder"}, {"page", "pattern_replace"}}));
    QCOMPARE(rows[0].toMap().value("downloaded").toBool(), true);
    // output_paths is a JSON array holding r2's path.
    QCOMPARE(rows[0].toMap().value("output_paths").toString(), QStringLiteral("[\"%1\"]").arg(r2));

    f.dialogs.menu_answers.enqueue(QStringLiteral("◎  加入生产图库"));
    // Entry 1 is r1.
    right_click(page, 1);
    QCOMPARE(f.dialogs.last().title, QStringLiteral("已加入生产图库"));
    QVERIFY(f.dialogs.last().text.startsWith(QStringLiteral("货号：")));
    QVERIFY(f.dialogs.last().text.endsWith(QStringLiteral("\n可在「生产图库」页面完善款式信息")));
    QCOMPARE(f.db->get_production_library(7).size(), 1);
    rows = f.db->get_generation_feedback(QStringLiteral("pattern_replace"));
    // Rows come back newest first, so rows[0] is the favourited row.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(json_map(rows[0].toMap().value("input_json")).value("library").toString(),
             QStringLiteral("production_library"));
    QCOMPARE(rows[0].toMap().value("favorited").toBool(), true);

    f.dialogs.menu_answers.enqueue(QStringLiteral("◈  设为印花图"));
    // r1 goes into the print area and heads the fabric history.
    right_click(page, 1);
    QCOMPARE(f.dialogs.last().text, QStringLiteral("已设为印花图"));
    QCOMPARE(named<DragDropUploadArea>(page, "pattern_pattern_area")->current_image_path, r1);
    QCOMPARE(w.library.histories.fabric_history.paths(), QStringList{r1});

    // With r1's file gone, opening its folder warns and adding it is refused.
    QVERIFY(QFile::remove(r1));
    f.dialogs.menu_answers.enqueue(QStringLiteral("打开文件所在位置"));
    right_click(page, 1);
    QCOMPARE(f.dialogs.last().kind, QStringLiteral("warning"));
    f.dialogs.menu_answers.enqueue(QStringLiteral("◎  加入生产图库"));
    right_click(page, 1);
    QCOMPARE(f.dialogs.last().text, QStringLiteral("图片文件不存在，无法加入图库"));
    // Neither refusal writes a feedback row.
    QCOMPARE(f.db->get_generation_feedback(QStringLiteral("pattern_replace")).size(), 2);

    f.dialogs.question_answers.enqueue(QMessageBox::Yes);
    f.dialogs.menu_answers.enqueue(QStringLiteral("✕  删除图片"));
    // Deleting entry 0 removes r2 from disk and from the history, leaving only r1.
    right_click(page, 0);
    QCOMPARE(f.dialogs.last().text, QStringLiteral("删除后不可恢复，确定要删除这张图片吗？"));
    QCOMPARE(w.library.histories.generated_history.paths(), QStringList{r1});
    QVERIFY(!QFileInfo::exists(r2));
    QCOMPARE(results_of(page)->entries()->entry_count(), 1);
}

void PrintPageTest::real_engine_through_a_relay() {
    StudioFixture f;
    Services& w = f.ws();
    PrintReplacePage* page = f.page<PrintReplacePage>();
    // The relay answers every request with one inline 36×64 PNG.
    LoopbackPeer relay;
    QImage result(36, 64, QImage::Format_RGB32);
    result.fill(QColor(40, 90, 160));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    result.save(&buffer, "PNG");
    const QVariantMap part{{"inlineData", QVariantMap{{"mimeType", "image/png"},
                                                      {"data", QString::fromLatin1(png.toBase64())}}}};
    relay.fallback([part](const LoopbackPeer::Request&) {
        return LoopbackPeer::Reply::json(QVariantMap{
            {"candidates",
             QVariantList{QVariantMap{{"content", QVariantMap{{"parts", QVariantList{part}}}}}}}});
    });
    AIModel& engine = *w.session.ai_model;
    // Both keys are set, and the engine is pointed at the relay.
    engine.api_key = engine.yunwu_api_key = QStringLiteral("img-key");
    engine.relay_base_url = relay.base_url();
    engine.log = [](const QString&) {};
    // Logging is silenced and sleeps return at once.
    engine.sleep = [](double) {};

    fill_inputs(f, page);
    named<QLineEdit>(page, "pattern_weight_edit")->setText(QStringLiteral("180"));
    named<QLineEdit>(page, "pattern_print_width_edit")->setText(QStringLiteral("30"));
    // Two images.
    named<QButtonGroup>(page, "count_group")->button(2)->click();
    named<QPushButton>(page, "pattern_generate_btn")->click();
    QVERIFY(wait_idle(w));

    // At least one request per image.
    QVERIFY(relay.count() >= 2);
    const QString body = QString::fromStdString(relay.requests().front().body);
    // With only a width given, the prompt states the width alone as 30.0cm.
    QVERIFY(body.contains(QStringLiteral("印花实际尺寸：30.0cm。")));
    QVERIFY(body.contains(QStringLiteral("底布参考克重：180。")));
    QCOMPARE(w.library.histories.generated_history.size(), 2);
    // The record of the run's own check, never the page's default.
    const QString stage = page->quality().stage;
    // The stage must come from the run's own check, first or retry.
    QVERIFY2(stage == QLatin1String("first") || stage == QLatin1String("retry"), qPrintable(stage));
    QCOMPARE(f.requests_to("/api/billing/finalize").front().json().toMap().value("success").toBool(), true);
}

QOVA_TEST_MAIN(PrintPageTest)
#include "test_print_page.moc"
