// The window's generations (start, the run's end, the hold) and a page following its run, on a designer
// window with a scripted back end and scripted engine calls.
#include "named_child.h"
#include "studio_fixture.h"
#include "test_main.h"
#include "ui/services/entry_view.h"
#include "ui/services/generations.h"
#include "ui/services/image_histories.h"
#include "ui/services/loading_indicators.h"
#include "ui/studios/fabric_replace/fabric_replace_page.h"
#include "ui/studios/generate_worker.h"
#include "ui/studios/kit/history_strip.h"
#include "ui/studios/kit/run_view.h"
#include "waits.h"

#include <QElapsedTimer>
#include <QGridLayout>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The shared worker with its engine calls scripted: each call returns the next paths, or fails.
class ScriptedGenerateWorker : public GenerateWorker {
  public:
    // The reply count doubles as the order's count, so the worker makes one engine call per reply
    // list. Indices run from 1: the failure test counts three calls when `fail_at` is 3. So the
    // default of 0 matches no call, and nothing fails.
    ScriptedGenerateWorker(std::shared_ptr<AIModel> engine, QList<QStringList> replies, int fail_at = 0)
        : GenerateWorker(std::move(engine), QStringLiteral("s.png"), QStringLiteral("f.png"), QVariantMap(),
                         replies.size()),
          replies_(std::move(replies)),
          fail_at_(fail_at) {
        // Replaces the worker's log callback with one that drops every message.
        log = [](const QString&) {};
    }
    // Shared so the test can keep its own copy and read the count after the worker has been handed
    // to the run and may be gone. Atomic because the calls happen on the worker's thread while the
    // test reads on the main thread.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

  protected:
    // Counts the call before anything else, so a failing call is counted too. The call at
    // `fail_at_` throws instead of returning. Every other call returns the paths scripted for it.
    GenerationResult call_engine(int index, const QVariantMap&, const QString&) override {
        ++*calls;
        if (index == fail_at_)
            throw EngineError(QStringLiteral("模型服务中断"));
        // `QList::value` gives an empty list for an index past the script, so an extra call yields
        // a result with no paths rather than an out-of-range read.
        return GenerationResult::from_paths(replies_.value(index - 1));
    }

  private:
    QList<QStringList> replies_;
    int fail_at_;
};

// Waits for the slot to empty (the run's end has been handled) without sleeping for a fixed time.
bool wait_idle(Generations& generations) {
    // Polls with `processEvents` in slices of at most 20 ms, so queued run-end handling on the
    // main thread gets to execute while the test waits.
    QElapsedTimer timer;
    timer.start();
    while (generations.busy() && timer.elapsed() < qova_test::kWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // False means the slot was still busy when `kWaitMs` ran out; callers wrap it in `QVERIFY`.
    return !generations.busy();
}

// The fabric replace page on the services: its result grid is the one the requests load into.
struct FlowFixture : StudioFixture {
    // Builds the fabric replace page in the fixture's host so `fabric_view` can find it; without
    // it the lookup below has no page to search.
    FlowFixture() { page<FabricReplacePage>(); }
};

EntryView* fabric_view(Services& w) {
    // Relies on exactly one `FabricReplacePage` being a child of the session's host, which
    // `FlowFixture` guarantees.
    return named<EntryView>(w.session.host()->findChild<FabricReplacePage*>(), "fabric_replace_page_results");
}

// The loading cells a view shows: its loading row, with a loading widget in it.
int loading_in(EntryView* view) {
    // Counts 1 only when the entries report loading and the view's loading widget really is one,
    // so a stale flag with no widget reads as 0.
    return view->entries()->loading() && designer::is_loading_widget(view->loading_widget()) ? 1 : 0;
}

// An order as the fabric page gives it, and what that page shows of it.
struct Request {
    // The order handed to `Generations::start`; its `engine_call` is filled in later by `start`
    // below.
    GenerationOrder order;
    // What `page_runs::follow` updates: the grid, the expected cell count and the optional hooks.
    RunView view;
};

// `hidden` defaults to true, so placeholder results are left out of the history unless a row asks
// to show them. The same count goes to the order and to the view, so the loading row matches the
// number ordered.
Request fabric_request(Services& w, int count, bool hidden = true) {
    Request r;
    r.order.scene = QStringLiteral("面料替换");
    r.order.count = count;
    r.order.copy_folder = w.library.folders.generated_images_dir;
    // A pointer into the services, so the copies land in the live generated history the assertions
    // read.
    r.order.history = &w.library.histories.generated_history;
    r.order.placeholders_hidden = hidden;
    r.view.view = fabric_view(w);
    r.view.count = count;
    return r;
}

// Starts the order from `page` and follows the run there, as the pages do.
bool start(Services& w, QWidget* page, Request r, std::function<GenerationThread*()> call) {
    // The request comes by value, so its parts can be moved into the order and the follower
    // without touching the caller's copy.
    r.order.engine_call = std::move(call);
    // The result of `start` is passed straight to `follow`, so a refused start is seen by the
    // follower and makes this return false.
    return page_runs::follow(page, w.billing.generations.start(page, std::move(r.order)), std::move(r.view));
}

}  // namespace

// Each slot builds its own fixture, so no run, hold or dialog carries over between tests.
class GenerationsTest : public QObject {
    Q_OBJECT

  private slots:
    void second_click_while_running_is_refused();
    void outcome_settles_or_refunds_data();
    void outcome_settles_or_refunds();
    void failure_in_third_of_four_calls();
    void worker_outlives_its_window();
    void leaving_during_a_run_data();
    void leaving_during_a_run();
    void free_generation_runs_without_hold();
    void worker_not_made_returns_the_hold();
    void run_end_clears_its_own_page_only();
    void history_tile_fits_its_frame_data();
    void history_tile_fits_its_frame();
};

// The gate keeps the worker blocked in `acquire`, so the run stays busy while the second click is
// tried.
void GenerationsTest::second_click_while_running_is_refused() {
    FlowFixture f;
    Generations& generations = f.ws().billing.generations;
    auto gate = std::make_shared<QSemaphore>(0);
    // `begin` is the button-time check; it passes here because nothing runs yet.
    QVERIFY(generations.begin(f.host.get()));
    QVERIFY(start(f.ws(), f.host.get(), fabric_request(f.ws(), 1), [&]() -> GenerationThread* {
        return new PageWorker(f.ws().session.ai_model, [gate](AIModel&) {
            gate->acquire();
            return GenerationResult();
        });
    }));
    QVERIFY(f.ws().billing.generations.busy());
    const size_t precharges = f.requests_to("/api/billing/precharge").size();
    // Exactly one hold for the first run; the refused click below must not add another.
    QCOMPARE(precharges, size_t(1));

    // Any page's button: the busy text, nothing charged.
    QVERIFY(!generations.begin(f.host.get()));
    QCOMPARE(f.dialogs.last().kind, QStringLiteral("warning"));
    QCOMPARE(f.dialogs.last().text, QStringLiteral("正在生成中，请稍候..."));
    QCOMPARE(f.requests_to("/api/billing/precharge").size(), precharges);

    // Unblocks the worker, so the run can end and the slot empty before the fixture is torn down.
    gate->release();
    QVERIFY(wait_idle(generations));
    QVERIFY(!f.ws().billing.generations.busy());
}

// Placeholders are names starting with `mock_`. With `hidden` true they are not copied: two
// returned with one placeholder gives `added` 1. With it false both are copied and `added` is 2.
// `success` and `reason` are what the finalize call must carry.
void GenerationsTest::outcome_settles_or_refunds_data() {
    QTest::addColumn<QStringList>("names");  // "gone" names no file, "bad" a file that is no picture
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("added");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("own_reason");  // the page's no-image reason, empty for the default
    QTest::newRow("only real") << QStringList{"a.png", "b.png"} << true << true << "生成成功" << 2 << "成功"
                               << "成功生成 2 张图片！" << QString();
    QTest::newRow("real and placeholder, hidden")
        << QStringList{"mock_1.png", "a.png"} << true << true << "生成成功" << 1 << "部分成功"
        << "生成 1 张真实图片，1 张为占位图（请检查网络、模型服务状态或管理员配置）。" << QString();
    QTest::newRow("real and placeholder, shown")
        << QStringList{"mock_1.png", "a.png"} << false << true << "生成成功" << 2 << "部分成功"
        << "生成 1 张真实图片，1 张为占位图（请检查网络、模型服务状态或管理员配置）。" << QString();
    QTest::newRow("only placeholders") << QStringList{"mock_1.png", "mock_2.png"} << true << false
                                       << "面料替换未生成真实图片" << 0 << "AI 未返回真实图片"
                                       << "" << QString();
    // Only a placeholder-only outcome uses the page's own no-image reason in place of the default
    // one.
    QTest::newRow("only placeholders, page's own reason")
        << QStringList{"mock_1.png", "mock_2.png"} << true << false << "写实模特生成未返回真实图片" << 0
        << "AI 未返回真实图片"
        << ""
        << "写实模特生成未返回真实图片";
    // A real image keeps the ordinary success reason even when the page set its own.
    QTest::newRow("real with page's own reason")
        << QStringList{"a.png"} << true << true << "生成成功" << 1 << "成功"
        << "成功生成 1 张图片！"
        << "写实模特生成未返回真实图片";
    // Zero names still orders one image (see the `max` below), so the hold exists and is refunded.
    QTest::newRow("empty list") << QStringList{} << true << false << "面料替换未生成真实图片" << 0 << "提示"
                                << "生成已完成，但没有拿到可显示的图片文件。" << QString();
    // `gone.png` is never written and `bad.png` holds text, so neither yields a usable file; they
    // behave like an empty return.
    QTest::newRow("missing and unreadable files")
        << QStringList{"gone.png", "bad.png"} << true << false << "面料替换未生成真实图片" << 0 << "提示"
        << "生成已完成，但没有拿到可显示的图片文件。" << QString();
}

void GenerationsTest::outcome_settles_or_refunds() {
    QFETCH(QStringList, names);
    QFETCH(bool, hidden);
    QFETCH(bool, success);
    QFETCH(QString, reason);
    QFETCH(int, added);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, own_reason);
    FlowFixture f;
    Services& w = f.ws();
    QStringList paths;
    for (const QString& name : names) {
        const QString path = f.runtime.path(QStringLiteral("engine_out/") + name);
        // Written as plain bytes so the file exists but cannot be decoded as a picture.
        if (name == QLatin1String("bad.png")) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile bad(path);
            QVERIFY(bad.open(QIODevice::WriteOnly) && bad.write("not a picture") > 0);
        } else if (name != QLatin1String("gone.png")) {
            f.picture(path);
        }
        paths << path;
    }
    // An older entry is put first, so the expected size is `added + 1` and the new copies must
    // land ahead of it.
    w.library.histories.generated_history.insert(
        0, f.picture(QStringLiteral("user_data/7/generated_images/old.png")));
    int refreshed = 0;
    // At least one, so the empty-list row still places an order and takes a hold.
    Request request = fabric_request(w, std::max(1, int(names.size())), hidden);
    request.view.refresh = [&refreshed] { ++refreshed; };
    request.order.no_real_reason = own_reason;
    QStringList returned;
    request.view.after_finish = [&returned](const GenerationOutcome& o) { returned = o.returned; };
    // Counts history change signals, to prove the copies arrive as one batch.
    QSignalSpy changes(&w.library.histories.generated_history, &ImageHistory::changed);

    QVERIFY(start(w, w.session.host(), request, [&]() -> GenerationThread* {
        return new PageWorker(w.session.ai_model,
                              [paths](AIModel&) { return GenerationResult::from_paths(paths); });
    }));
    QVERIFY(wait_idle(w.billing.generations));

    // Whatever the outcome, exactly one finalize is sent.
    const auto finals = f.requests_to("/api/billing/finalize");
    QCOMPARE(finals.size(), size_t(1));
    const QVariantMap body = finals.front().json().toMap();
    QCOMPARE(body.value("success").toBool(), success);
    QCOMPARE(body.value("reason").toString(), reason);
    QCOMPARE(body.value("billing_id").toInt(), 41);

    // The page refresh hook runs once per run, on success and failure alike.
    QCOMPARE(refreshed, 1);
    // The copies are one change of the history, so a grid that follows it is rebuilt once.
    QCOMPARE(changes.count(), added > 0 ? 1 : 0);
    // Every returned path reaches the page's extras, unusable ones included.
    QCOMPARE(returned, paths);
    // Each usable copy adds one entry on top of the older one.
    QCOMPARE(w.library.histories.generated_history.size(), added + 1);
    QCOMPARE(w.library.histories.generated_history.paths().size(),
             w.library.histories.generated_history.images().size());
    // The new copies occupy indices 0 to `added - 1`. Each must be a real file inside the
    // generated images folder, not the engine's output path, and its image must point at the same
    // path.
    for (int i = 0; i < added; ++i) {
        const QString copy = w.library.histories.generated_history.paths().at(i);
        QVERIFY2(QFileInfo(copy).absoluteFilePath().startsWith(
                     QDir(w.library.folders.generated_images_dir).absolutePath()),
                 qPrintable(copy));
        QVERIFY(QFileInfo::exists(copy));
        QCOMPARE(w.library.histories.generated_history.images().at(i).path(), copy);
    }
    // The returned order is kept: the last image returned ends first.
    if (added == 2 && !hidden)
        QVERIFY(!w.library.histories.generated_history.paths().at(0).contains(QLatin1String("mock_")));

    QCOMPARE(f.dialogs.last().title, title);
    // Rows with an empty text are the placeholder-only ones, which both return two placeholders.
    // Their dialog is only checked to mention that count.
    if (!text.isEmpty())
        QCOMPARE(f.dialogs.last().text, text);
    else
        QVERIFY(f.dialogs.last().text.contains(QLatin1String("2")));
    // The slot must be free after any outcome, or the next click would be refused.
    QVERIFY(!w.billing.generations.busy());
}

void GenerationsTest::failure_in_third_of_four_calls() {
    FlowFixture f;
    Services& w = f.ws();
    QStringList outputs;
    for (int i = 1; i <= 4; ++i)
        outputs << f.picture(QStringLiteral("engine_out/r%1.png").arg(i));
    // Four calls of one picture each; the third throws.
    auto* worker = new ScriptedGenerateWorker(w.session.ai_model,
                                              {{outputs[0]}, {outputs[1]}, {outputs[2]}, {outputs[3]}}, 3);
    // Copied before the worker is handed over, so the count stays readable after the run has
    // finished with it.
    const auto calls = worker->calls;
    QVERIFY(
        start(w, w.session.host(), fabric_request(w, 4), [worker]() -> GenerationThread* { return worker; }));
    QVERIFY(wait_idle(w.billing.generations));

    // Three calls: the throw stops the loop, so the fourth is never made.
    QCOMPARE(calls->load(), 3);  // nothing after the failure
    // The two results that did arrive are not listed: one failure drops the whole run.
    QCOMPARE(w.library.histories.generated_history.size(), 0);
    const auto finals = f.requests_to("/api/billing/finalize");
    QCOMPARE(finals.size(), size_t(1));
    QCOMPARE(finals.front().json().toMap().value("success").toBool(), false);
    QCOMPARE(finals.front().json().toMap().value("reason").toString(),
             QStringLiteral("面料替换失败：模型服务中断"));
    QCOMPARE(f.dialogs.last().kind, QStringLiteral("critical"));
    QCOMPARE(f.dialogs.last().title, QStringLiteral("错误"));
    QCOMPARE(f.dialogs.last().text, QStringLiteral("生成失败：模型服务中断"));
    // The whole price of four was held, and the whole hold goes back.
    const auto holds = f.requests_to("/api/billing/precharge");
    QCOMPARE(holds.size(), size_t(1));
    // The hold was for all four images and there is one finalize with success false, so the whole
    // 4.0 goes back.
    QCOMPARE(holds.front().json().toMap().value("amount").toDouble(), 4.0);
}

void GenerationsTest::worker_outlives_its_window() {
    auto f = std::make_unique<FlowFixture>();
    auto gate = std::make_shared<QSemaphore>(0);
    auto handled = std::make_shared<int>(0);
    // A `QPointer`, so it reads null once the worker is destroyed instead of dangling.
    QPointer<GenerationThread> worker;
    {
        Request request = fabric_request(f->ws(), 1);
        request.view.refresh = [handled] { ++*handled; };
        QVERIFY(start(f->ws(), f->host.get(), request, [&]() -> GenerationThread* {
            worker = new PageWorker(f->ws().session.ai_model, [gate](AIModel&) {
                gate->acquire();
                return GenerationResult::from_paths({QStringLiteral("x.png")});
            });
            return worker;
        }));
    }
    // Set up before the teardown so the worker's destruction is seen whenever it happens.
    QSignalSpy gone(worker.data(), &QObject::destroyed);
    // Host first, then services, while the worker is still blocked on the gate.
    f->host.reset();
    f->services.reset();  // signed out while the engine is still busy
    // The worker must survive its window's teardown and still be running.
    QVERIFY(worker);
    QVERIFY(worker->isRunning());
    gate->release();
    // After release the worker finishes and is destroyed on its own, within ten seconds.
    QVERIFY(gone.wait(10000));
    // The refresh never runs, because the services that would handle the run's end are gone.
    QCOMPARE(*handled, 0);
}

void GenerationsTest::leaving_during_a_run_data() {
    QTest::addColumn<bool>("goes");
    QTest::newRow("stays") << false;
    QTest::newRow("goes") << true;
}

// Closing or signing out over a paid run asks first; going gives the hold back at once, and the
// result that comes later is dropped, not listed and not settled.
void GenerationsTest::leaving_during_a_run() {
    // Each row answers the leave question: `goes` false answers No, true answers Yes.
    QFETCH(bool, goes);
    FlowFixture f;
    Services& w = f.ws();
    auto gate = std::make_shared<QSemaphore>(0);
    const QString out = f.picture(QStringLiteral("engine_out/late.png"));
    QVERIFY(start(w, w.session.host(), fabric_request(w, 1), [&]() -> GenerationThread* {
        return new PageWorker(w.session.ai_model, [gate, out](AIModel&) {
            gate->acquire();
            return GenerationResult::from_paths({out});
        });
    }));
    // Cleared so only the question from `leave` is counted.
    f.dialogs.clear();
    // The scripted answer the fixture's dialog hands back to `leave`.
    f.dialogs.question_answers.enqueue(goes ? QMessageBox::Yes : QMessageBox::No);
    QCOMPARE(w.billing.generations.leave(w.session.host()), goes);
    QCOMPARE(f.dialogs.calls.size(), 1);
    QCOMPARE(f.dialogs.last().kind, QStringLiteral("question"));
    // The question names the held amount; one image ordered means one point.
    QVERIFY2(f.dialogs.last().text.contains(QStringLiteral("预扣的 1 点会退回")),
             qPrintable(f.dialogs.last().text));
    const auto refunds = f.requests_to("/api/billing/finalize");
    // Going refunds at once, before the worker has even finished.
    QCOMPARE(refunds.size(), size_t(goes ? 1 : 0));
    if (goes)
        QCOMPARE(refunds.front().json().toMap().value("success").toBool(), false);

    gate->release();
    QVERIFY(wait_idle(w.billing.generations));
    const auto finals = f.requests_to("/api/billing/finalize");
    // Still one finalize either way: the refund when gone, the normal settle when stayed, never
    // both.
    QCOMPARE(finals.size(), size_t(1));
    // Stayed: the run ends as ever, settled. Gone: nothing more was sent, nothing listed.
    QCOMPARE(finals.back().json().toMap().value("success").toBool(), !goes);
    // A late result after leaving is dropped; staying lists the one image.
    QCOMPARE(w.library.histories.generated_history.size(), goes ? 0 : 1);
    // Nothing going on: leaving asks nothing.
    f.dialogs.clear();
    // With nothing running, `leave` returns true without any dialog.
    QVERIFY(w.billing.generations.leave(w.session.host()));
    QVERIFY(f.dialogs.calls.isEmpty());
}

void GenerationsTest::free_generation_runs_without_hold() {
    FlowFixture f;
    Services& w = f.ws();
    // A zero cost setting makes the run free, so neither a hold nor a finalize should be sent.
    f.db->set_setting(QStringLiteral("generation_cost_2k"), QStringLiteral("0"));
    const QString out = f.picture(QStringLiteral("engine_out/free.png"));
    QVERIFY(start(w, w.session.host(), fabric_request(w, 1), [&]() -> GenerationThread* {
        return new PageWorker(w.session.ai_model,
                              [out](AIModel&) { return GenerationResult::from_paths({out}); });
    }));
    QVERIFY(wait_idle(w.billing.generations));
    QCOMPARE(f.requests_to("/api/billing/precharge").size(), size_t(0));
    QCOMPARE(f.requests_to("/api/billing/finalize").size(), size_t(0));
    QCOMPARE(w.library.histories.generated_history.size(), 1);
    QCOMPARE(f.dialogs.last().title, QStringLiteral("成功"));
}

// An `engine_call` that returns null makes no worker, so `start` fails after the hold was already
// taken.
void GenerationsTest::worker_not_made_returns_the_hold() {
    FlowFixture f;
    Services& w = f.ws();
    // Counted before the start, to show the loading cell added for the run is removed again.
    const int cells = fabric_view(w)->entries()->rowCount();
    QVERIFY(!start(w, w.session.host(), fabric_request(w, 1), []() -> GenerationThread* { return nullptr; }));
    QCOMPARE(f.requests_to("/api/billing/precharge").size(), size_t(1));
    const auto finals = f.requests_to("/api/billing/finalize");
    QCOMPARE(finals.size(), size_t(1));
    // The hold is returned with success false and the not-started reason.
    QCOMPARE(finals.front().json().toMap().value("success").toBool(), false);
    QCOMPARE(finals.front().json().toMap().value("reason").toString(),
             QStringLiteral("面料替换失败：未能启动"));
    QVERIFY(!w.billing.generations.busy());
    QCOMPARE(fabric_view(w)->entries()->rowCount(), cells);  // no loading cell left behind
}

// The run's end reaches the page that ordered it, not every page built: another grid keeps what it shows.
void GenerationsTest::run_end_clears_its_own_page_only() {
    FlowFixture f;
    Services& w = f.ws();
    // A second grid, shown loading, that the run must not touch.
    QWidget other(f.host.get());
    auto* other_grid = new QGridLayout(&other);
    designer::_show_grid_loading(other_grid);
    // Counts loading widgets among the grid's items; the other grid starts with 1.
    const auto loading_in_grid = [](QGridLayout* grid) {
        int n = 0;
        for (int i = 0; i < grid->count(); ++i)
            n += designer::is_loading_widget(grid->itemAt(i)->widget()) ? 1 : 0;
        return n;
    };
    auto gate = std::make_shared<QSemaphore>(0);
    QVERIFY(start(w, w.session.host(), fabric_request(w, 1), [&]() -> GenerationThread* {
        return new PageWorker(w.session.ai_model, [gate](AIModel&) {
            gate->acquire();
            // A failure result rather than a thrown error; the dialog below still shows its
            // message.
            return GenerationResult::failed_with(QStringLiteral("连接中断"));
        });
    }));
    // While the worker is blocked, the fabric view shows its loading row.
    QCOMPARE(loading_in(fabric_view(w)), 1);
    gate->release();
    QVERIFY(wait_idle(w.billing.generations));
    // The run's end clears only the ordering page's loading row; the other grid still shows 1.
    QCOMPARE(loading_in(fabric_view(w)), 0);
    QCOMPARE(loading_in_grid(other_grid), 1);
    QCOMPARE(f.dialogs.last().text, QStringLiteral("生成失败：连接中断"));
}

// Across the rows, the side is the asked side, or the default when 0, capped at the frame minus 8.
// Asked 115 in 80 gives min(115, 72) = 72; in 128 the cap is 120, so 115 stays. The default in 60
// gives 52.
void GenerationsTest::history_tile_fits_its_frame_data() {
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("asked");  // 0: the default side
    QTest::addColumn<int>("side");
    QTest::newRow("default in 80") << 80 << 0 << 72;
    QTest::newRow("larger side in a larger frame") << 128 << 115 << 115;
    QTest::newRow("larger side in 80 is fitted") << 80 << 115 << 72;
    QTest::newRow("default in a scaled-down frame") << 60 << 0 << 52;
}

void GenerationsTest::history_tile_fits_its_frame() {
    QFETCH(int, frame);
    QFETCH(int, asked);
    QFETCH(int, side);
    FlowFixture f;
    const QString path = f.picture(QStringLiteral("in/tall.png"));
    // Ten times taller than wide, so height is the bound dimension and the shown height equals the
    // tile's side.
    const QImage picture = QImage(40, 400, QImage::Format_RGB32);
    QVERIFY(picture.save(path));
    const HistoryImage image = HistoryImage::from_file(path);
    const QSize size(frame, frame);
    // With a side asked, the longer constructor takes it along with the accent role and no parent;
    // otherwise the short form uses the default side.
    auto made = asked ? std::make_unique<HistoryTile>(image, path, size, theme::Role::accent, nullptr, asked)
                      : std::make_unique<HistoryTile>(image, path, size);
    HistoryTile& tile = *made;
    QCOMPARE(tile.image_side(), side);
    // What a drag reads: the file and the displayed picture, which never exceeds the frame's inside.
    QCOMPARE(tile.property("current_image_path").toString(), path);
    // The pixmap must exist before its height is compared with the side below.
    QOVA_TRY_VERIFY(!tile.property("current_pixmap").value<QPixmap>().isNull());
    const QPixmap shown = tile.property("current_pixmap").value<QPixmap>();
    QCOMPARE(shown.height(), side);
    // Whatever side was asked, the shown picture never exceeds the frame less 8.
    QVERIFY(shown.height() <= frame - 8);
}

QOVA_TEST_MAIN(GenerationsTest)
#include "test_generation_flow.moc"
