// The realtime design page rendering a 1920 x 1080 canvas region on a real X server, per profile and
// resolution strategy: the GUI thread's busy time per tick and the whole tick (the timer firing to the
// rendered preview repainted), against a bare Qt grab of the same region timed just before each run.
// Targets: GUI time per tick at most 1.3x the bare grab and (less what the idle application takes) at
// most 25 % of the profile's interval; every tick inside its interval.
//
//   xvfb-run -a -s "-screen 0 3640x1200x24" build/default/bin/bench_realtime [--ticks N] [--rounds N]
//
// Each round runs every combination once, each run right after its own bare grabs (A B A B ...); the
// ratios are taken run by run and shown as min / median / max over the rounds, the times as medians.
#include "bench_images.h"
#include "paired.h"
#include "realtime/hardware_profile.h"
#include "realtime_canvas.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace {

// The capture region; the tablet canvas is shown at exactly this rectangle, so every grab and the
// page's capture see the same sketch.
const QRect kRegion(0, 0, 1920, 1080);
// Placed 20 px to the right of the region so the application window never covers what is grabbed;
// its right edge at 3620 is why main requires a screen of at least 3640 wide.
const QRect kAppGeometry(1940, 0, 1680, 1080);

// Nearest-rank percentile with no interpolation, on a copy so the caller's order is kept. The
// index is p * size, floored and clamped to the last element: for 4 values, p = 0.5 picks index 2
// and p = 1 picks index 3. Empty input gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * v.size()))];
}

// For an even count this is the upper of the two middle values, not their mean.
double median(std::vector<double> v) {
    return percentile(std::move(v), 0.5);
}

// Times every event the GUI thread delivers; nested deliveries count once, inside their outer one.
class TimedApplication : public QApplication {
  public:
    using QApplication::QApplication;

    // Started at the top of main; the shared time base for busy_ms and for every timestamp the
    // measuring hooks take.
    QElapsedTimer clock;
    // Never reset: callers take differences of it around the span they measure.
    double busy_ms = 0;
    // Watched objects: the render timer and the rendered preview.
    QObject* timer = nullptr;
    QLabel* preview = nullptr;
    // Set by measure for one run and cleared after it, so between runs notify only times events.
    std::function<void()> before_tick, after_tick, after_preview_paint;

    bool notify(QObject* receiver, QEvent* event) override {
        // The worker's and the network's threads deliver their events here too.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        // Only the outermost delivery is timed, so an event delivered from inside another one,
        // such as during processEvents in a slot, is not added twice.
        const bool outer = depth_++ == 0;
        const qint64 start = outer ? clock.nsecsElapsed() : 0;
        const bool tick = receiver == timer && event->type() == QEvent::Timer;
        if (tick && before_tick)
            before_tick();
        // The hooks wrap the delivery, so the time from before_tick to after_tick spans the
        // timer's whole slot. The hooks' own time falls inside the outer delivery and is counted
        // too.
        const bool handled = QApplication::notify(receiver, event);
        if (tick && after_tick)
            after_tick();
        if (receiver == preview && event->type() == QEvent::Paint && after_preview_paint)
            after_preview_paint();
        if (outer)
            busy_ms += (clock.nsecsElapsed() - start) / 1e6;
        --depth_;
        return handled;
    }

  private:
    int depth_ = 0;
};

struct Run {
    double bare_ms = 0;  // the bare grab timed just before the run
    // GUI-thread busy milliseconds per elapsed millisecond with the page idle, measured once per
    // round.
    double idle_rate = 0;
    int ticks = 0;
    // Measured ticks that found a frame still rendering; these add nothing to the grab times.
    int skipped = 0;
    double gui_ms_per_tick = 0;
    double grab_ms = 0;    // the tick's own GUI time: grab and hand-over
    double render_ms = 0;  // the worker's part of one frame, run alone
    // One entry per new preview image whose frame was started by a measured tick.
    std::vector<double> whole_ms;
};

// One profile and strategy: warm-up ticks, then `ticks` measured ones.
Run measure(TimedApplication& app, RealtimeDesignPage& page, const QString& profile, const QString& strategy,
            int ticks) {
    // Controls are found by object name; changing their current index lets the page apply the
    // profile and strategy through its own handlers.
    auto* profiles = page.findChild<QComboBox*>(QStringLiteral("realtime_profile_combo"));
    auto* resolutions = page.findChild<QComboBox*>(QStringLiteral("realtime_resolution_combo"));
    const QLabel* preview = page.findChild<QLabel*>(QStringLiteral("realtime_ai_preview"));
    profiles->setCurrentIndex(profiles->findData(profile));
    resolutions->setCurrentIndex(resolutions->findData(strategy));
    // The first five ticks run without being counted, so start-up costs stay out of the figures.
    const int warm_up = 5;
    Run run;
    std::vector<double> grab;
    int seen = 0;
    // Taken before the slot runs, so it tells whether this tick found the worker busy, not whether
    // it started a frame.
    bool was_busy = false;
    qint64 tick_start = 0;
    std::optional<qint64> pending;  // start of the frame in flight
    // The pixmap already shown, so a repaint of the same image is not mistaken for a new frame.
    qint64 shown_key = preview->pixmap(Qt::ReturnByValue).cacheKey();
    double busy_at_start = 0;
    QEventLoop loop;

    app.before_tick = [&] {
        was_busy = page.rendering();
        tick_start = app.clock.nsecsElapsed();
        // At the first measured tick, seen equals warm_up. The snapshot is taken inside that
        // tick's outer delivery, whose time is added afterwards, so the first measured tick is
        // counted.
        if (seen == warm_up)
            busy_at_start = app.busy_ms;
    };
    app.after_tick = [&] {
        // For example, with ticks = 30, calls 6 to 35 are measured and the loop quits after the
        // 35th.
        const bool measured = seen >= warm_up;
        ++seen;
        if (measured) {
            ++run.ticks;
            if (was_busy)
                ++run.skipped;
            else
                grab.push_back((app.clock.nsecsElapsed() - tick_start) / 1e6);
        }
        // A frame started by this tick. A warm-up start stores nullopt, so a frame begun before
        // measuring never yields a whole time.
        if (!was_busy && page.rendering())
            pending = measured ? std::optional<qint64>(tick_start) : std::nullopt;
        if (seen == warm_up + ticks)
            loop.quit();
    };
    app.after_preview_paint = [&] {
        // The pixmap's cache key changes only when a new image is set, which marks the paint that
        // shows a fresh frame.
        const qint64 key = preview->pixmap(Qt::ReturnByValue).cacheKey();
        if (key == shown_key)
            return;
        shown_key = key;
        if (pending)
            run.whole_ms.push_back((app.clock.nsecsElapsed() - *pending) / 1e6);
        // Reset so each started frame gives at most one whole time.
        pending.reset();
    };
    page.on_start_realtime();
    loop.exec();
    // The GUI thread's total over the measured ticks, including paints and the rest of the
    // application, divided per tick; max(1, …) avoids dividing by zero.
    run.gui_ms_per_tick = (app.busy_ms - busy_at_start) / std::max(1, run.ticks);
    run.grab_ms = median(grab);
    page.on_stop_realtime();
    // Cleared before draining: the hooks capture this function's locals by reference and must not
    // run once it returns.
    app.before_tick = app.after_tick = app.after_preview_paint = nullptr;
    // Waits for a frame still in flight, so the next run starts with an idle worker.
    while (page.rendering())
        app.processEvents(QEventLoop::WaitForMoreEvents);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    TimedApplication app(argc, argv);
    app.clock.start();
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("ticks"), QStringLiteral("Measured ticks per run"), QStringLiteral("n"),
                      QStringLiteral("30")});
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Rounds over every combination"),
                      QStringLiteral("n"), QStringLiteral("3")});
    parser.process(app);
    // Non-numeric input reads as 0 and is raised to 1.
    const int ticks = std::max(1, parser.value(QStringLiteral("ticks")).toInt());
    const int rounds = std::max(1, parser.value(QStringLiteral("rounds")).toInt());
    QTextStream out(stdout);
    if (!bench::on_real_screen() || !QGuiApplication::primaryScreen() ||
        !QGuiApplication::primaryScreen()->geometry().contains(kAppGeometry)) {
        out << "needs an X screen of at least 3640 x 1200: xvfb-run -a -s \"-screen 0 3640x1200x24\" "
            << argv[0] << "\n";
        // Setup failures exit with 2, apart from 1 for runs over target.
        return 2;
    }

    // Kept alive to the end of main so the sketch stays on screen.
    const auto canvas = bench::show_tablet_canvas(kRegion);
    bench::RealtimeSession session(argc, argv, kAppGeometry);
    RealtimeDesignPage* page = session.page();
    if (!page) {
        out << "the application did not reach the realtime design page\n";
        return 2;
    }
    // Gives the windows time to show before the region is applied and grabbed.
    bench::settle(800);
    if (!page->_apply_capture_rect(kRegion)) {
        out << "the region was refused\n";
        return 2;
    }
    // The notify hooks recognise ticks by this object.
    app.timer = page->findChild<QTimer*>(QStringLiteral("rt_timer"));
    if (!app.timer) {
        out << "the realtime design page has no frame timer\n";
        return 2;
    }
    app.preview = page->findChild<QLabel*>(QStringLiteral("realtime_ai_preview"));

    QScreen* screen = QGuiApplication::primaryScreen();
    const QStringList profiles = {QStringLiteral("high"), QStringLiteral("medium"), QStringLiteral("low")};
    const QStringList strategies = {QStringLiteral("accurate"), QStringLiteral("balanced"),
                                    QStringLiteral("smooth")};
    std::map<QString, std::vector<Run>> runs;
    // Median of nine plain grabs of the region: the baseline for the xgrab ratios.
    const auto bare_grab = [&] {
        return bench::median_ms(
            9, [&] { screen->grabWindow(0, kRegion.x(), kRegion.y(), kRegion.width(), kRegion.height()); });
    };
    for (int r = 0; r < rounds; ++r) {
        // What the GUI thread does with the page idle (the rest of the application), per millisecond.
        const double busy_before = app.busy_ms;
        QElapsedTimer idle_clock;
        idle_clock.start();
        bench::settle(2000);
        // Busy time over elapsed time during a 2 s idle spell: 100 ms busy in 2000 ms gives 0.05.
        // The same rate is shared by all nine runs of the round.
        const double idle_rate = (app.busy_ms - busy_before) / (idle_clock.nsecsElapsed() / 1e6);
        // One frame per round, the input for timing the worker on its own.
        const QImage frame =
            screen->grabWindow(0, kRegion.x(), kRegion.y(), kRegion.width(), kRegion.height()).toImage();
        for (const QString& profile : profiles)
            for (const QString& strategy : strategies) {
                const realtime::RenderProfile p = realtime::PROFILES().value(profile);
                const realtime_design::FrameJob job{
                    frame, realtime_design::target_edge(p.preview_max_size, strategy), p.detail_strength,
                    page->findChild<QLabel*>(QStringLiteral("realtime_preview"))->size(),
                    page->findChild<QLabel*>(QStringLiteral("realtime_ai_preview"))->size()};
                // Built fresh for each combination; render_ms is the worker's cost without the GUI
                // thread.
                realtime::RealtimePreprocessor preprocessor;
                realtime::LocalRealtimeEngine engine;
                const double render_ms =
                    bench::median_ms(5, [&] { realtime_design::render_frame(job, preprocessor, engine); });
                // Timed just before its run, so each ratio pairs measurements taken close
                // together.
                const double bare_ms = bare_grab();
                Run run = measure(app, *page, profile, strategy, ticks);
                run.bare_ms = bare_ms;
                run.idle_rate = idle_rate;
                run.render_ms = render_ms;
                runs[profile + QLatin1Char('/') + strategy].push_back(run);
            }
    }

    const auto spread_text = [](const std::vector<double>& v, int decimals) {
        const bench::Spread s = bench::spread(v);
        return QStringLiteral("%1/%2/%3")
            .arg(s.min, 0, 'f', decimals)
            .arg(s.median, 0, 'f', decimals)
            .arg(s.max, 0, 'f', decimals);
    };
    // Each round's rate is pushed once per run, so every round carries equal weight in the median.
    std::vector<double> idle_all;
    for (const auto& entry : runs)
        for (const Run& run : entry.second)
            idle_all.push_back(run.idle_rate);
    out << QStringLiteral(
               "%1 rounds of %2 measured ticks; GUI thread busy with the page idle: %3 % of the time\n")
               .arg(rounds)
               .arg(ticks)
               .arg(median(idle_all) * 100, 0, 'f', 1);
    // The empty last argument keeps the header at the same thirteen columns as the rows.
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12 %13\n")
               .arg(QStringLiteral("profile/strategy"), -18)
               .arg(QStringLiteral("interval"), 8)
               .arg(QStringLiteral("bare"), 6)
               .arg(QStringLiteral("gui/tick"), 8)
               .arg(QStringLiteral("xgrab min/med/max"), 18)
               .arg(QStringLiteral("own xgrab"), 16)
               .arg(QStringLiteral("%int min/med/max"), 17)
               .arg(QStringLiteral("tick ms"), 7)
               .arg(QStringLiteral("whole med"), 9)
               .arg(QStringLiteral("whole max"), 9)
               .arg(QStringLiteral("skipped"), 7)
               .arg(QStringLiteral("worker"), 6)
               .arg(QString());
    bool all_within = true;
    for (const QString& profile : profiles) {
        const int interval = realtime::PROFILES().value(profile).frame_interval_ms;
        for (const QString& strategy : strategies) {
            std::vector<double> bare, gui, xgrab, own_xgrab, share, tick, whole_med, whole_max, skipped,
                render;
            for (const Run& run : runs[profile + QLatin1Char('/') + strategy]) {
                bare.push_back(run.bare_ms);
                gui.push_back(run.gui_ms_per_tick);
                xgrab.push_back(run.gui_ms_per_tick / run.bare_ms);
                // The page's own part: the rest of the application keeps the GUI thread as busy as idle.
                const double own = std::max(0.0, run.gui_ms_per_tick - run.idle_rate * interval);
                own_xgrab.push_back(own / run.bare_ms);
                // 7 ms of a 100 ms interval gives 7 %.
                share.push_back(own / interval * 100);
                tick.push_back(run.grab_ms);
                render.push_back(run.render_ms);
                whole_med.push_back(median(run.whole_ms));
                whole_max.push_back(
                    run.whole_ms.empty() ? 0 : *std::max_element(run.whole_ms.begin(), run.whole_ms.end()));
                skipped.push_back(double(run.skipped) / std::max(1, run.ticks) * 100);
            }
            // The median over the rounds of each run's worst whole time.
            const double wmax = median(whole_max);
            // Targets: median xgrab at most 1.3, median interval share at most 25 %, and the
            // typical worst frame within the interval.
            const bool within = median(xgrab) <= 1.3 && median(share) <= 25 && wmax <= interval;
            all_within = all_within && within;
            out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12%13\n")
                       .arg(profile + QLatin1Char('/') + strategy, -18)
                       .arg(interval, 8)
                       .arg(median(bare), 6, 'f', 1)
                       .arg(median(gui), 8, 'f', 1)
                       .arg(spread_text(xgrab, 2), 18)
                       .arg(spread_text(own_xgrab, 2), 16)
                       .arg(spread_text(share, 1), 17)
                       .arg(median(tick), 7, 'f', 1)
                       .arg(median(whole_med), 9, 'f', 1)
                       .arg(wmax, 9, 'f', 1)
                       .arg(median(skipped), 7, 'f', 0)
                       .arg(median(render), 6, 'f', 1)
                       .arg(within ? QString() : QStringLiteral("  over"));
        }
    }
    out << "bare: one Qt grab of the region, timed just before the run (ms); gui/tick: GUI-thread busy\n"
           "time per tick (ms); xgrab: gui/tick over that run's bare grab; own xgrab: the same for gui/tick\n"
           "less what the idle application takes in an interval; %int: that less, as % of the interval;\n"
           "tick ms: the tick's own slot (grab and hand-over); whole: timer to the rendered preview\n"
           "repainted (ms; max over the ticks of a run); skipped: % of ticks that found the worker busy;\n"
           "worker: shrink, preprocess, render and scale of one frame run alone (ms).\n";
    out << (all_within ? "all within target\n" : "some runs over target\n");
    // 0 when every combination met its targets, 1 otherwise.
    return all_within ? 0 : 1;
}
