// Building the five image histories over a user folder of 4K results, against one full decode of one
// of those results measured in the same run. Targets: 500 results in under 3 s and under 600 MB
// resident. The 50-result run shows how the cost grows.
//
// Then the real designer window: the sign-in record handed to the controller until the window's first
// frame, over 0, 50 and 500 results, each start in a process of its own so that its peak resident
// memory is its own. Targets: 500 results within 1.5x of none, and under 250 MB at the peak.
//
// Last, the my page over 12 fresh 4K results, made the way a run makes them (the engine fits them, the
// finish handler copies them with the previews the engine made), against the same 12 with warm previews
// (decoded earlier), the two in turn: from opening the page to its last picture shown. Target: within
// 1.3x. For reference, the same with no kept preview at all, as fresh results were before.
#include "ai/ai_model.h"
#include "app/app_controller.h"
#include "app/runtime_dir.h"
#include "bench_images.h"
#include "imaging/decode.h"
#include "paired.h"
#include "ui/designer/main_window.h"
#include "ui/login/login_window.h"
#include "ui/services/generation_outcome.h"
#include "ui/services/image_histories.h"
#include "ui/services/result_copies.h"
#include "ui/services/user_folders.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QSize kResult(2160, 3840);

// VmRSS or VmHWM of this process in MB.
double status_mb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// One solid-colour PNG encoded once, then copied: writing hundreds of 4K files stays quick.
bool fill_folder(const UserFolders& folders, int count, const QString& source) {
    if (!folders.create())
        return false;
    for (int i = 0; i < count; ++i) {
        const QString path =
            QDir(folders.generated_images_dir)
                .filePath(QStringLiteral("20240101_%1_result.png").arg(i, 6, 10, QLatin1Char('0')));
        if (!QFile::copy(source, path))
            return false;
        QFile f(path);
        if (!f.open(QIODevice::ReadWrite) ||
            !f.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000 + i), QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

struct Build {
    double ms = 0;
    double rss_growth_mb = 0;
    int entries = 0;
};

Build build(const UserFolders& folders) {
    const double before = status_mb("VmRSS:");
    QElapsedTimer t;
    t.start();
    auto histories =
        std::make_unique<ImageHistories>(std::make_shared<PreviewCache>(folders.preview_cache_dir()));
    histories->load_history_images(folders);
    Build b;
    b.ms = t.nsecsElapsed() / 1e6;
    b.rss_growth_mb = status_mb("VmRSS:") - before;
    b.entries = histories->generated_history.size();
    return b;
}

constexpr qint64 kDesignerId = 42;

// Stops the clock at the first paint of the watched widget.
class FirstFrame : public QObject {
  public:
    explicit FirstFrame(QElapsedTimer& clock) : clock_(clock) {}
    double ms = -1;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && ms < 0) {
            ms = clock_.nsecsElapsed() / 1e6;
        }
        return false;
    }

  private:
    QElapsedTimer& clock_;
};

// One sign-in in this process: prints the first frame's time, the peak resident memory at that frame
// and the peak once the my page has been opened and its previews have loaded.
int window_child(int argc, char** argv) {
    runtime::prepare_runtime_dir(runtime::_resolve_runtime_dir());
    AppController c(argc, argv);
    const QVariantMap record{
        {QStringLiteral("type"), QStringLiteral("user")},
        {QStringLiteral("data"), QVariantMap{{QStringLiteral("id"), kDesignerId},
                                             {QStringLiteral("username"), QStringLiteral("lin")},
                                             {QStringLiteral("balance"), 100}}}};
    QElapsedTimer clock;
    FirstFrame frame(clock);
    clock.start();
    emit c.login_window->login_success(record);
    if (!c.main_window)
        return 2;
    c.main_window->installEventFilter(&frame);
    c.main_window->update();
    // The contact dialog opens shortly after sign-in; the user closes it.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    closer.start(50);
    QElapsedTimer limit;
    limit.start();
    while (frame.ms < 0 && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (frame.ms < 0)
        return 3;
    const double frame_peak = status_mb("VmHWM:");
    // Then the user opens the my page, whose newest pictures load in the background; wait for them.
    QElapsedTimer settle;
    settle.start();
    c.main_window->_switch_sidebar(QStringLiteral("my"));
    const auto all_in = [&] {
        for (QLabel* picture : c.main_window->findChild<QWidget*>(QStringLiteral("my_page"))
                                   ->findChildren<QLabel*>(QStringLiteral("recent_picture"))) {
            const QImage shown = picture->pixmap(Qt::ReturnByValue).toImage();
            if (shown.isNull() || shown.pixelColor(shown.rect().center()).alpha() == 0)
                return false;
        }
        return true;
    };
    while (!all_in() && settle.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double my_page_ms = settle.nsecsElapsed() / 1e6;
    std::printf("window %.2f %.1f %.1f %.2f\n", frame.ms, frame_peak, status_mb("VmHWM:"), my_page_ms);
    std::fflush(stdout);
    return 0;
}

struct WindowStart {
    double frame_ms = 0;
    double frame_peak_mb = 0;
    double settled_peak_mb = 0;
    double my_page_ms = 0;
    bool ok = true;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One sign-in in a process of its own, with the preview cache as it is.
std::optional<WindowStart> start_once(const QString& home) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No back end: the setting calls of the sign-in are refused at once.
    env.insert(QStringLiteral("QOVA_API_BASE_URL"), QStringLiteral("http://127.0.0.1:9/api"));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--window")});
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("window "))
            continue;
        const QList<QByteArray> f = line.split(' ');
        WindowStart w;
        w.frame_ms = f.value(1).toDouble();
        w.frame_peak_mb = f.value(2).toDouble();
        w.settled_peak_mb = f.value(3).toDouble();
        w.my_page_ms = f.value(4).toDouble();
        return w;
    }
    return std::nullopt;
}

// Median of several sign-ins with a cold preview cache, so every start meets the files as new.
WindowStart window_start(const QString& home, const UserFolders& folders, int runs) {
    std::vector<double> frames, frame_peaks, settled_peaks;
    WindowStart w;
    for (int i = 0; i < runs; ++i) {
        QDir(folders.preview_cache_dir()).removeRecursively();
        const std::optional<WindowStart> once = start_once(home);
        if (!once) {
            w.ok = false;
            continue;
        }
        frames.push_back(once->frame_ms);
        frame_peaks.push_back(once->frame_peak_mb);
        settled_peaks.push_back(once->settled_peak_mb);
    }
    w.frame_ms = median(frames);
    w.frame_peak_mb = median(frame_peaks);
    w.settled_peak_mb = median(settled_peaks);
    return w;
}

// The designer's generated folder inside a fresh home, with `count` copies of the result.
QString designer_home(const QString& root, int count, const QString& source, UserFolders* folders) {
    const QString home = QDir(root).filePath(QStringLiteral("home_%1").arg(count));
    QDir().mkpath(home);
    const QString runtime_dir = runtime::resolve_runtime_dir_for(false, false, QString(), home);
    *folders = UserFolders(kDesignerId, runtime_dir);
    return fill_folder(*folders, count, source) ? home : QString();
}

// A relay stand-in's reply with `pictures` copies of one PNG.
QByteArray relay_reply(const QByteArray& png, int pictures) {
    const QJsonObject inline_data{{QStringLiteral("mimeType"), QStringLiteral("image/png")},
                                  {QStringLiteral("data"), QString::fromLatin1(png.toBase64())}};
    const QJsonArray parts{QJsonObject{{QStringLiteral("inlineData"), inline_data}}};
    QJsonArray candidates;
    for (int i = 0; i < pictures; ++i)
        candidates.append(
            QJsonObject{{QStringLiteral("content"), QJsonObject{{QStringLiteral("parts"), parts}}}});
    return QJsonDocument(QJsonObject{{QStringLiteral("candidates"), candidates}})
        .toJson(QJsonDocument::Compact);
}

// Twelve results the way runs make them: three runs of four, fitted by the engine and copied into the
// designer's folder by the finish handler's copies, with the previews the engine made.
bool make_fresh_results(const QString& runtime_dir, const UserFolders& folders, int count) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A noisy picture larger than 4K, as the relay returns.
    if (!bench::photo_like(2400, 4266).save(&buffer, "PNG"))
        return false;
    const QByteArray reply = relay_reply(png, 4);
    const QString before = QDir::currentPath();
    QDir::setCurrent(runtime_dir);  // the engine writes into generated_images of the working folder
    auto engine = std::make_shared<AIModel>(QStringLiteral("bench-key"));
    engine->relay_base_url = QStringLiteral("http://relay.invalid");
    engine->log = [](const QString&) {};
    engine->send = [&reply](const http::Request&) {
        http::Response r;
        r.status = 200;
        r.body = reply;
        return r;
    };
    ImageHistory history(std::make_shared<PreviewCache>(folders.preview_cache_dir()));
    ResultCopies copies(folders.generated_images_dir);
    copies.fitted_preview = [engine](const QString& file) { return engine->take_result_preview(file); };
    bool ok = true;
    for (int made = 0; made < count && ok; made += 4) {
        const GenerationResult result =
            engine->_call_flash({AIModel::text_part(QStringLiteral("图"))}, 1, QStringLiteral("4k"));
        ok = copies.add_to_history(GenerationOutcome::evaluate(result, true), history) == result.size();
    }
    QDir::setCurrent(before);
    return ok && history.size() == count;
}

bool copy_folder(const QString& from, const QString& to) {
    QDir(to).removeRecursively();
    if (!QDir().mkpath(to))
        return false;
    for (const QString& name : QDir(from).entryList(QDir::Files))
        if (!QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name)))
            return false;
    return true;
}

}  // namespace

// The my page over twelve fresh results against the same with warm previews, in turn.
bool my_page_figures(QTextStream& out, const QString& root, int runs) {
    bool ok = true;
    const QString home = QDir(root).filePath(QStringLiteral("home_fresh"));
    const QString runtime_dir = runtime::resolve_runtime_dir_for(false, false, QString(), home);
    const UserFolders folders(kDesignerId, runtime_dir);
    if (!folders.create() || !make_fresh_results(runtime_dir, folders, 12)) {
        out << "cannot make the fresh results\n";
        return false;
    }
    const QString fresh_cache = QDir(root).filePath(QStringLiteral("fresh_cache"));
    const QString warm_cache = QDir(root).filePath(QStringLiteral("warm_cache"));
    bool kept = copy_folder(folders.preview_cache_dir(), fresh_cache);
    // Warm: every preview decoded from its file once, as a previous sign-in leaves them.
    QDir(folders.preview_cache_dir()).removeRecursively();
    const PreviewCache decoding(folders.preview_cache_dir());
    for (const HistoryImage& image : ImageHistories::load_folder(folders.generated_images_dir))
        kept = kept && !decoding.load(image.path()).isNull();
    kept = kept && copy_folder(folders.preview_cache_dir(), warm_cache);
    out.flush();
    std::vector<double> warm_ms, fresh_ms, cold_ms, ratios;
    bool all = kept;
    for (int r = 0; r < runs && all; ++r) {
        all = copy_folder(warm_cache, folders.preview_cache_dir());
        const std::optional<WindowStart> warm = start_once(home);
        all = all && copy_folder(fresh_cache, folders.preview_cache_dir());
        const std::optional<WindowStart> fresh = start_once(home);
        QDir(folders.preview_cache_dir()).removeRecursively();
        const std::optional<WindowStart> cold = start_once(home);
        all = all && warm && fresh && cold;
        if (!all)
            break;
        warm_ms.push_back(warm->my_page_ms);
        fresh_ms.push_back(fresh->my_page_ms);
        cold_ms.push_back(cold->my_page_ms);
        ratios.push_back(fresh->my_page_ms / warm->my_page_ms);
    }
    if (!all) {
        out << "the my page runs FAILED\n";
        ok = false;
    } else {
        const bench::Spread r = bench::spread(ratios);
        out << QStringLiteral(
                   "my page, 12 fresh 4K results (%1 sign-ins each, in turn): warm previews %2 ms, fresh "
                   "%3 ms, ratio %4 / %5 / %6 (min / median / max; target <= 1.3); no kept preview "
                   "(reference) %7 ms\n")
                   .arg(runs)
                   .arg(median(warm_ms), 0, 'f', 1)
                   .arg(median(fresh_ms), 0, 'f', 1)
                   .arg(r.min, 0, 'f', 2)
                   .arg(r.median, 0, 'f', 2)
                   .arg(r.max, 0, 'f', 2)
                   .arg(median(cold_ms), 0, 'f', 1);
        ok = ok && r.median <= 1.3;
    }
    return ok;
}

int main(int argc, char** argv) {
    if (argc >= 2 && QByteArray(argv[1]) == "--window")
        return window_child(argc, argv);
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        out << "cannot make a temporary folder\n";
        return 1;
    }
    const int runs = qEnvironmentVariableIsSet("BENCH_RUNS") ? qEnvironmentVariableIntValue("BENCH_RUNS") : 5;
    // Only the my page's figures.
    if (argc >= 2 && QByteArray(argv[1]) == "--my-page")
        return my_page_figures(out, dir.path(), runs) ? 0 : 1;
    const QString source = dir.filePath(QStringLiteral("source.png"));
    {
        // Shaded and grainy like a real result, so decoding costs what it costs on one.
        const QImage image = bench::photo_like(kResult.width(), kResult.height());
        if (!image.save(source, "PNG")) {
            out << "cannot write the source picture\n";
            return 1;
        }
    }
    const UserFolders big(500, dir.path());
    const UserFolders small(50, dir.path());
    if (!fill_folder(big, 500, source) || !fill_folder(small, 50, source)) {
        out << "cannot write the user folders\n";
        return 1;
    }

    const Build b50 = build(small);
    const Build b500 = build(big);
    const double peak_mb = status_mb("VmHWM:");

    // Baseline: one full decode of one result.
    QElapsedTimer t;
    t.start();
    const QImage full = imaging::decode_file(source, imaging::Exif::Ignore);
    const double decode_ms = t.nsecsElapsed() / 1e6;

    // What the first screen of a grid costs later: ten previews decoded, then the same ten from the
    // disk cache in a new session.
    auto cache = std::make_shared<PreviewCache>(big.preview_cache_dir());
    const QList<HistoryImage> entries = ImageHistories::load_folder(big.generated_images_dir, cache);
    t.restart();
    for (int i = 0; i < 10; ++i)
        entries.at(i).preview();
    const double cold_ms = t.nsecsElapsed() / 1e6 / 10;
    const QList<HistoryImage> again = ImageHistories::load_folder(big.generated_images_dir, cache);
    t.restart();
    for (int i = 0; i < 10; ++i)
        again.at(i).preview();
    const double cached_ms = t.nsecsElapsed() / 1e6 / 10;

    out << QStringLiteral("baseline: one full decode of a %1x%2 PNG: %3 ms (%4)\n")
               .arg(kResult.width())
               .arg(kResult.height())
               .arg(decode_ms, 0, 'f', 1)
               .arg(full.isNull() ? QStringLiteral("failed") : QStringLiteral("ok"));
    for (const auto& [name, b] : {std::pair<const char*, Build>{"50", b50}, {"500", b500}})
        out << QStringLiteral(
                   "build five histories, %1 results: %2 entries, %3 ms = %4x the baseline, resident +%5 "
                   "MB\n")
                   .arg(QLatin1String(name))
                   .arg(b.entries)
                   .arg(b.ms, 0, 'f', 1)
                   .arg(b.ms / decode_ms, 0, 'f', 2)
                   .arg(b.rss_growth_mb, 0, 'f', 1);
    out << QStringLiteral("growth 50 -> 500 results: %1x the time\n").arg(b500.ms / b50.ms, 0, 'f', 2);
    out << QStringLiteral("peak resident up to the 500-result build: %1 MB (target < 600)\n")
               .arg(peak_mb, 0, 'f', 1);
    out << QStringLiteral(
               "first preview of a result: %1 ms = %2x the baseline; from the disk cache: %3 ms = %4x\n")
               .arg(cold_ms, 0, 'f', 1)
               .arg(cold_ms / decode_ms, 0, 'f', 2)
               .arg(cached_ms, 0, 'f', 2)
               .arg(cached_ms / decode_ms, 0, 'f', 3);
    bool ok = b500.entries == 500 && b50.entries == 50 && b500.ms < 3000 && peak_mb < 600;

    // The real window, sign-in to first frame.
    std::vector<std::pair<int, WindowStart>> starts;
    for (int count : {0, 50, 500}) {
        UserFolders folders;
        const QString home = designer_home(dir.path(), count, source, &folders);
        if (home.isEmpty()) {
            out << "cannot write the designer's folder\n";
            return 1;
        }
        starts.emplace_back(count, window_start(home, folders, runs));
        QDir(home).removeRecursively();
    }
    const double none_ms = starts.front().second.frame_ms;
    for (const auto& [count, w] : starts) {
        out << QStringLiteral(
                   "designer window over %1 results (median of %2 sign-ins%3): first frame %4 ms = "
                   "%5x none, peak resident %6 MB at the frame, %7 MB once the my page's previews are in\n")
                   .arg(count)
                   .arg(runs)
                   .arg(w.ok ? QString() : QStringLiteral(", some FAILED"))
                   .arg(w.frame_ms, 0, 'f', 1)
                   .arg(none_ms > 0 ? w.frame_ms / none_ms : 0, 0, 'f', 2)
                   .arg(w.frame_peak_mb, 0, 'f', 1)
                   .arg(w.settled_peak_mb, 0, 'f', 1);
        ok = ok && w.ok;
    }
    const WindowStart& most = starts.back().second;
    out << QStringLiteral("targets: 500 results within 1.5x of none, peak under 250 MB\n");
    ok = ok && most.frame_ms <= 1.5 * none_ms && std::max(most.frame_peak_mb, most.settled_peak_mb) < 250;

    ok = my_page_figures(out, dir.path(), runs) && ok;
    out << (ok ? "targets met\n" : "TARGETS MISSED\n");
    return ok ? 0 : 1;
}
