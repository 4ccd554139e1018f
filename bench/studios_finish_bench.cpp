// The fabric replace page's finish handler for four 2160x3840 PNG results, on the GUI thread: from the
// worker's result delivery to the generation slot being empty (outcome read, copies written, history
// updated, grid rebuilt, box shown). Target: under 150 ms. Baseline: a bare byte copy of the same four
// files, measured in the same run. No back-end client: the request is free, so nothing is held or
// settled and the figure is the local work alone. Boxes are answered at once.
#include "bench_images.h"
#include "store/database.h"
#include "ui/common/dialogs.h"
#include "ui/designer/main_window.h"
#include "ui/services/generations.h"
#include "ui/services/result_copies.h"
#include "ui/studios/fabric_replace/fabric_replace_page.h"
#include "ui/studios/generate_worker.h"
#include "ui/studios/kit/result_grid.h"
#include "ui/studios/kit/run_view.h"
#include "ui/studios/make_pages.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGridLayout>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

const QSize kResult(2160, 3840);
constexpr int kImages = 4;
constexpr int kRuns = 7;
constexpr double kTargetMs = 150.0;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Every box answered at once, as a person who clicks straight through.
class InstantDialogs : public dialogs::Provider {
  public:
    void warning(QWidget*, const QString&, const QString&) override {}
    void information(QWidget*, const QString&, const QString&) override {}
    void critical(QWidget*, const QString&, const QString&) override {}
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override {
        return QMessageBox::No;
    }
    QString open_file(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QStringList open_files(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString save_file(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString existing_directory(QWidget*, const QString&, const QString&) override { return {}; }
    bool text_input(QWidget*, const QString&, const QString&, QString*) override { return false; }
    QColor color(QWidget*, const QColor&, const QString&) override { return {}; }
    int run_modal(QDialog*) override { return 0; }
    QAction* exec_menu(QMenu*, const QPoint&) override { return nullptr; }
};

// Stands for the shared worker at the moment its engine calls are done: it waits until the probe is
// connected, notes the time and delivers the paths.
class DeliveringWorker : public GenerationThread {
  public:
    DeliveringWorker(QStringList paths, std::shared_ptr<QSemaphore> gate,
                     std::shared_ptr<std::atomic<Clock::rep>> delivered)
        : GenerationThread(nullptr),
          paths_(std::move(paths)),
          gate_(std::move(gate)),
          delivered_(std::move(delivered)) {}

  protected:
    void run() override {
        gate_->acquire();
        delivered_->store(Clock::now().time_since_epoch().count());
        emit generation_finished(GenerationResult::from_paths(paths_));
    }

  private:
    QStringList paths_;
    std::shared_ptr<QSemaphore> gate_;
    std::shared_ptr<std::atomic<Clock::rep>> delivered_;
};

struct Run {
    double handler_ms = -1;   // delivery to the slot being empty
    double previews_ms = -1;  // delivery to every new slot showing its preview
    int slot_count = 0;
};

QList<ResultSlot*> result_slots(QGridLayout* grid) {
    QList<ResultSlot*> out;
    for (int i = 0; i < grid->count(); ++i)
        if (auto* slot = qobject_cast<ResultSlot*>(grid->itemAt(i)->widget()))
            out << slot;
    return out;
}

// One request of the fabric page, from the worker's delivery to the slot being empty.
Run finish_once(MainWindow& window, FabricReplacePage& page, const QStringList& engine_paths) {
    Generations& generations = window.billing().generations;
    GenerationOrder order;
    order.count = kImages;
    order.copy_folder = window.library().folders.generated_images_dir;
    order.history = &window.library().histories.generated_history;
    order.placeholders_hidden = true;
    RunView view;
    view.grid = qobject_cast<QGridLayout*>(
        page.findChild<QWidget*>(QStringLiteral("fabric_replace_page_result_frame"))->layout());
    view.count = kImages;
    view.refresh = [&page] { page.update_generated_images(); };

    auto gate = std::make_shared<QSemaphore>(0);
    auto delivered = std::make_shared<std::atomic<Clock::rep>>(0);
    DeliveringWorker* worker = nullptr;
    order.engine_call = [&]() -> GenerationThread* {
        worker = new DeliveringWorker(engine_paths, gate, delivered);
        return worker;
    };
    if (!page_runs::follow(&page, generations.start(&page, std::move(order)), std::move(view)))
        return {};

    // Connected after the service's own handler, so it runs right after that handler has returned.
    Run run;
    QEventLoop loop;
    QObject probe;
    QObject::connect(worker, &GenerationThread::generation_finished, &probe, [&] {
        const Clock::time_point done = Clock::now();
        const Clock::time_point start{Clock::duration(delivered->load())};
        run.handler_ms = generations.busy() ? -1 : ms_between(start, done);
        loop.quit();
    });
    gate->release();
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();

    // What the designer waits for on screen: the previews decoded off the GUI thread.
    const Clock::time_point start{Clock::duration(delivered->load())};
    const QList<ResultSlot*> made = result_slots(qobject_cast<QGridLayout*>(
        page.findChild<QWidget*>(QStringLiteral("fabric_replace_page_result_frame"))->layout()));
    run.slot_count = made.size();
    QEventLoop wait;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
        for (ResultSlot* slot : made)
            if (slot->current_pixmap.isNull())
                return;
        run.previews_ms = ms_between(start, Clock::now());
        wait.quit();
    });
    poll.start(1);
    QTimer::singleShot(60000, &wait, &QEventLoop::quit);
    wait.exec();
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    QDir::setCurrent(dir.path());
    QApplication app(argc, argv);
    QTextStream out(stdout);
    InstantDialogs answers;
    dialogs::set_provider(&answers);

    // The engine's four results, as it leaves them in its output folder.
    QDir().mkpath(QStringLiteral("generated_images"));
    QStringList engine_paths;
    qint64 result_bytes = 0;
    for (int i = 0; i < kImages; ++i) {
        const QString path =
            QStringLiteral("generated_images/%1.png").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
        if (!bench::photo_like(kResult.width(), kResult.height(), i + 1).save(path, "PNG")) {
            out << "cannot write the results\n";
            return 1;
        }
        result_bytes += QFileInfo(path).size();
        engine_paths << path;
    }

    Database db(dir.filePath(QStringLiteral("app_data.db")));
    db.init_db();
    MainWindow window(&db, std::make_shared<AIModel>(), {{"id", 7}, {"username", "lin"}, {"balance", 100}},
                      studios::make_pages);
    window.findChild<QTimer*>(QStringLiteral("contact_dialog_timer"))->stop();
    window.on_feature_clicked(QStringLiteral("fabric_replace"));
    window.show();
    QApplication::processEvents();
    auto* page =
        qobject_cast<FabricReplacePage*>(window.findChild<QWidget*>(QStringLiteral("fabric_replace_page")));
    if (!page) {
        out << "the fabric replace page is not registered\n";
        return 1;
    }

    // Baseline: the four files copied byte for byte, nothing else.
    int copy_round = 0;
    const double copy_ms = bench::median_ms(kRuns, [&] {
        const QString folder = dir.filePath(QStringLiteral("baseline_%1").arg(copy_round++));
        QDir().mkpath(folder);
        for (const QString& path : engine_paths)
            QFile::copy(path, QDir(folder).filePath(QFileInfo(path).fileName()));
    });

    // Each run starts from an empty history, as the first run of a session; the previews of a run have
    // arrived before the next one starts, so no decoding competes with the measured handler.
    std::vector<double> handler, previews;
    int slot_count = 0;
    for (int i = 0; i < kRuns; ++i) {
        window.library().histories.generated_history.clear();
        page->update_generated_images();
        QApplication::processEvents();
        const Run r = finish_once(window, *page, engine_paths);
        if (r.handler_ms < 0) {
            out << "the slot did not empty\n";
            return 1;
        }
        handler.push_back(r.handler_ms);
        previews.push_back(r.previews_ms);
        slot_count = r.slot_count;
    }

    // The same with the 40 results of ten earlier runs already in the history (their previews cached):
    // the rebuild makes a slot for every entry.
    window.library().histories.generated_history.clear();
    for (int i = 0; i < 10; ++i)
        finish_once(window, *page, engine_paths);
    std::vector<double> handler_long;
    for (int i = 0; i < kRuns; ++i)
        handler_long.push_back(finish_once(window, *page, engine_paths).handler_ms);

    // Where the time goes: the handler's steps one by one, on the same files.
    const ResultCopies copies(window.library().folders.generated_images_dir);
    const double evaluate_ms =
        bench::median_ms(kRuns, [&] { GenerationOutcome::evaluate(engine_paths, true); });
    const double save_ms = bench::median_ms(kRuns, [&] {
        for (const QString& path : engine_paths)
            copies.save_copy(path);
    });
    const GenerationOutcome outcome = GenerationOutcome::evaluate(engine_paths, true);
    const double history_ms = bench::median_ms(kRuns, [&] {
        ImageHistory scratch;
        copies.add_to_history(outcome, scratch);
    });
    window.library().histories.generated_history.clear();
    copies.add_to_history(outcome, window.library().histories.generated_history);
    const double rebuild_ms = bench::median_ms(kRuns, [&] {
        page->update_generated_images();
        QApplication::processEvents();
    });

    const double h = median(handler);
    out << QStringLiteral("baseline: byte copy of four %1x%2 PNG results (%3 MB): %4 ms\n")
               .arg(kResult.width())
               .arg(kResult.height())
               .arg(double(result_bytes) / 1e6, 0, 'f', 1)
               .arg(copy_ms, 0, 'f', 1);
    out << QStringLiteral(
               "finish handler, delivery to empty slot: %1 ms = %2x the baseline (target < %3 ms), "
               "%4 slots\n")
               .arg(h, 0, 'f', 1)
               .arg(h / copy_ms, 0, 'f', 2)
               .arg(kTargetMs, 0, 'f', 0)
               .arg(slot_count);
    out << QStringLiteral("previews on screen after delivery: %1 ms = %2x the baseline\n")
               .arg(median(previews), 0, 'f', 1)
               .arg(median(previews) / copy_ms, 0, 'f', 2);
    out << QStringLiteral("finish handler with 40 earlier results in the history: %1 ms = %2x the baseline\n")
               .arg(median(handler_long), 0, 'f', 1)
               .arg(median(handler_long) / copy_ms, 0, 'f', 2);
    out << QStringLiteral(
               "  steps: outcome %1 ms, four copies %2 ms, copies into a history %3 ms, grid rebuild "
               "(with its deferred deletes) %4 ms\n")
               .arg(evaluate_ms, 0, 'f', 1)
               .arg(save_ms, 0, 'f', 1)
               .arg(history_ms, 0, 'f', 1)
               .arg(rebuild_ms, 0, 'f', 1);
    const bool ok = slot_count == kImages && h < kTargetMs;
    out << (ok ? "target met\n" : "TARGET MISSED\n");
    dialogs::set_provider(nullptr);
    return ok ? 0 : 1;
}
