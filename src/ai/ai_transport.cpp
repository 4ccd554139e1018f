// The image-model transport: input encoding, the relay requests with their retries, saving and
// fitting the returned images, and the placeholders that stand in for anything that did not come.
#include "ai/ai_model.h"
#include "ai/relay_reply.h"

#include "imaging/convert.h"
#include "imaging/cover.h"
#include "imaging/decode.h"
#include "imaging/encode.h"
#include "imaging/resample.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Relative folder that both relay results and placeholders are written to, so it resolves against
// the process's current directory.
const QString kOutputDir = QStringLiteral("generated_images");

// Per-quality request settings: the model to address, the connection and read timeouts in
// milliseconds, the base of the linear backoff in seconds, and the imageSize value sent in the
// request.
struct QualityProfile {
    const char* model;
    int connect_timeout_ms;
    int read_timeout_ms;
    double backoff_base_s;
    const char* image_size;
};

// Only the key "4k" selects the larger profile; any other key, including an unknown one, gets the
// flash profile.
QualityProfile profile_for(const QString& key) {
    if (key == QLatin1String("4k"))
        return {AIModel::kProModel, 45000, 600000, 3.0, "2160x3840"};
    return {AIModel::kFlashModel, 30000, 300000, 1.5, "720x1280"};
}

// Size each saved result is fitted to: portrait by default, swapped for the three landscape
// ratios. For "16:9" below 4K the target becomes 2048x1080, while "1:1" or "9:16" keep 1080x2048.
QSize target_size(const QString& key, const QString& aspect_ratio) {
    QSize target = key == QLatin1String("4k") ? QSize(2160, 3840) : QSize(1080, 2048);
    if (aspect_ratio == QLatin1String("16:9") || aspect_ratio == QLatin1String("3:2") ||
        aspect_ratio == QLatin1String("4:3"))
        target.transpose();
    return target;
}

QString new_uuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString strip_slash(QString base) {
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// Diagnostic form of an address: no query, no user info.
QString printable(const QUrl& url) {
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

bool is_timeout(const http::Response& r) {
    return r.timed_out;
}

// mkpath also succeeds when the folder already exists, so only a failed creation throws.
void make_folder(const QString& dir) {
    if (!QDir().mkpath(dir))
        throw EngineError(QStringLiteral("无法创建文件夹 %1").arg(dir));
}

// --- fitting

// Fits in flight at once: a run asks for at most four images, and each fit holds some 100 MB at 4K.
constexpr int kFittingThreads = 4;
// Previews kept for the windows to take; a run's are taken as soon as it ends.
constexpr size_t kKeptPreviews = 16;

// Own pool, separate from Qt's global one and capped at kFittingThreads; it is created on first
// use and kept for the life of the process.
struct FittingPool : QThreadPool {
    FittingPool() { setMaxThreadCount(kFittingThreads); }
};

QThreadPool& fitting_pool() {
    static FittingPool pool;
    return pool;
}

// What a fitted file is, so that a later change to it shows.
struct FileStamp {
    // -1 marks a file that did not exist when stamped; stamp_of returns this default for a missing
    // path.
    qint64 size = -1;
    qint64 modified_ms = 0;
    bool operator==(const FileStamp& o) const { return size == o.size && modified_ms == o.modified_ms; }
};

FileStamp stamp_of(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

// Result of one fit, passed from a worker back to the collecting thread. preview and written are
// filled only when a preview was asked for and the fit succeeded.
struct FitOutcome {
    QString line;  // the fit's diagnostic, empty when it has none
    std::optional<ResultPreview> preview;
    FileStamp written;
};

// Images already within side x side are kept as they are; larger ones are scaled into the square
// with their aspect kept. A 2160x3840 image with side 512 becomes 288x512, and a 10000x1 one,
// whose height would scale to zero, is raised to 1.
ResultPreview make_preview(const QImage& image, int side) {
    ResultPreview p;
    p.full_size = image.size();
    const QSize box(side, side);
    const QSize fitted = image.width() <= box.width() && image.height() <= box.height()
                             ? image.size()
                             : image.size().scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // The scaling the windows' own preview decode uses, so both kinds of preview look alike.
    p.image = fitted == image.size() ? image
                                     : image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QBuffer buffer(&p.png);
    buffer.open(QIODevice::WriteOnly);
    // A failed PNG encode leaves png empty but keeps the scaled image.
    if (!p.image.save(&buffer, "PNG"))
        p.png.clear();
    return p;
}

// Fits one saved result in place. Any failure, also one the image library throws, leaves the file as
// it was and becomes the failure line.
// `preview_side` 0: no preview.
FitOutcome fit_file(const QString& path, const QString& key, const QString& aspect_ratio, int preview_side) {
    FitOutcome out;
    // Resets the whole outcome, so no preview, stamp or earlier line survives a failure.
    const auto failed = [&out](const QString& error) {
        out = FitOutcome();
        out.line = QStringLiteral("分辨率处理失败，保留原图: %1").arg(error);
        return out;
    };
    try {
        const QSize target = target_size(key, aspect_ratio);
        const int tw = target.width();
        const int th = target.height();
        QString error;
        QSize source;
        const QImage image = imaging::decode_covering(path, target, &source, &error);
        if (image.isNull())
            return failed(error);
        const int w = source.width();
        const int h = source.height();
        // Compares the decoded source size, not the returned image, with the target. The file is
        // rewritten as PNG either way; a smaller source only adds the logged line with both sizes.
        const bool large_enough = w >= tw && h >= th;
        const QByteArray png = imaging::encode_png(image, &error);
        if (png.isEmpty() || !imaging::write_file(path, png, &error))
            return failed(error);
        if (!large_enough)
            out.line = QStringLiteral("跳过兜底放大，保留原图细节: src=%1x%2, target=%3x%4, quality=%5")
                           .arg(QString::number(w), QString::number(h), QString::number(tw),
                                QString::number(th), key);
        // The stamp is taken after the write, so it describes the fitted file that the kept
        // preview belongs to.
        if (preview_side > 0) {
            out.preview = make_preview(image, preview_side);
            out.written = stamp_of(path);
        }
        return out;
    } catch (const std::exception& e) {
        return failed(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return failed(QStringLiteral("未知错误"));
    }
}

struct PendingFit {
    QString path;
    std::future<FitOutcome> result;
};

}  // namespace

// Fits started but not yet collected. A scope owns one through a shared pointer; _call_flash keeps
// its own on the stack.
struct AIModel::PendingFits {
    std::vector<PendingFit> fits;

    // Waits for fits that nobody will collect (a call that failed on its way out).
    void drain() {
        // Futures already read or moved from are invalid and are skipped.
        for (PendingFit& f : fits)
            if (f.result.valid())
                f.result.wait();
        fits.clear();
    }
};

namespace {

// Queues one fit on the fitting pool and returns its future. The packaged task is held by a shared
// pointer because the pool takes a copyable callable and packaged_task is move-only. The arguments
// are copied into the lambda because the task outlives this call.
std::future<FitOutcome> start_fit(const QString& path, const QString& key, const QString& aspect_ratio,
                                  int preview_side) {
    auto task = std::make_shared<std::packaged_task<FitOutcome()>>(
        [path, key, aspect_ratio, preview_side] { return fit_file(path, key, aspect_ratio, preview_side); });
    std::future<FitOutcome> result = task->get_future();
    fitting_pool().start([task] { (*task)(); });
    return result;
}

// Innermost FittingScope of this thread; each scope links to the one it replaced, forming a stack
// per thread.
thread_local AIModel::FittingScope* t_scope = nullptr;
// Depth of the FitBeforeReturning guards alive on this thread; while it is nonzero, _call_flash
// collects its own fits.
thread_local int t_fit_before_returning = 0;

}  // namespace

// The fits handed to a scope and the previews kept for the windows.
struct AIModel::Fitting {
    std::mutex mutex;
    struct Kept {
        QString path;  // absolute
        ResultPreview preview;
        FileStamp written;
    };
    // Oldest first: keep appends, so the front is what the cap drops.
    std::deque<Kept> kept;

    // Stores a preview under the file's absolute path, so relative and absolute spellings of one
    // file share an entry. An earlier entry for the same file is replaced, and past kKeptPreviews
    // the oldest entries go, so a seventeenth distinct file drops the first.
    void keep(const QString& path, ResultPreview preview, FileStamp written) {
        const QString key = QFileInfo(path).absoluteFilePath();
        std::lock_guard<std::mutex> lock(mutex);
        kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.path == key; }),
                   kept.end());
        kept.push_back({key, std::move(preview), written});
        while (kept.size() > kKeptPreviews)
            kept.pop_front();
    }

    // Hands a preview out once: the entry is removed whether or not the caller then accepts it.
    std::optional<Kept> take(const QString& path) {
        const QString key = QFileInfo(path).absoluteFilePath();
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.path == key; });
        if (it == kept.end())
            return std::nullopt;
        Kept found = std::move(*it);
        kept.erase(it);
        return found;
    }
};

std::shared_ptr<AIModel::Fitting> AIModel::new_fitting() {
    return std::make_shared<Fitting>();
}

// Pushes this scope on the thread's stack. Because the destructor simply restores outer_, scopes
// must end in reverse order on the thread that made them.
AIModel::FittingScope::FittingScope(const AIModel& engine, int preview_side)
    : engine_(engine),
      preview_side_(preview_side),
      outer_(t_scope),
      pending_(std::make_shared<PendingFits>()) {
    t_scope = this;
}

AIModel::FittingScope::~FittingScope() {
    t_scope = outer_;
    // Left early (a call threw): the fits still end before anyone reads the folder again.
    pending_->drain();
}

// Waits for every fit handed to this scope, logs their lines, and stores their previews in the
// engine's keep.
void AIModel::FittingScope::finish() {
    engine_.collect_fits(*pending_);
}

// After collecting, moves into result the preview of each image whose file is unchanged since its
// fit. Images without a fresh preview, placeholders among them, get no entry.
void AIModel::FittingScope::finish(GenerationResult& result) {
    finish();
    for (const GenerationResult::Image& image : result.images)
        if (std::optional<ResultPreview> preview = engine_.take_result_preview(image.path))
            result.previews.insert(image.path, std::move(*preview));
}

// Nesting is counted, so an inner guard ending does not lift an outer one.
AIModel::FitBeforeReturning::FitBeforeReturning() {
    ++t_fit_before_returning;
}

AIModel::FitBeforeReturning::~FitBeforeReturning() {
    --t_fit_before_returning;
}

// The fits are moved out first, so pending is already empty while waiting and a later drain finds
// nothing. Each get() blocks until its fit ends, in the order the fits were started.
void AIModel::collect_fits(PendingFits& pending) const {
    std::vector<PendingFit> taken = std::move(pending.fits);
    pending.fits.clear();
    for (PendingFit& f : taken) {
        FitOutcome outcome = f.result.get();
        if (!outcome.line.isEmpty())
            print(outcome.line);
        if (outcome.preview)
            fitting_->keep(f.path, std::move(*outcome.preview), outcome.written);
    }
}

std::optional<ResultPreview> AIModel::take_result_preview(const QString& path) const {
    std::optional<Fitting::Kept> kept = fitting_->take(path);
    // A preview is dropped when its file was changed or removed after the fit; the kept entry is
    // gone either way after take.
    if (!kept || !(stamp_of(path) == kept->written))
        return std::nullopt;
    return std::move(kept->preview);
}

// Converts to RGB, shrinks with resize_lanczos so that the longer side is at most max_side, and
// returns the JPEG as base64 text. For example, 4000x3000 with max_side 1280 gives 1280x960, and
// 10000x3 with 1000 gives 1000x1 through the floor of 1. Smaller images are never enlarged.
QString AIModel::encode_input(const QImage& image, int max_side, int jpeg_quality) const {
    QImage img = imaging::to_rgb(image);
    const int w = img.width();
    const int h = img.height();
    const int longer = std::max(w, h);
    if (longer > max_side) {
        // Whole part of side * max_side / longer, at least 1; integer maths keeps it exact.
        const int nw = int(std::max<qint64>(1, qint64(w) * max_side / longer));
        const int nh = int(std::max<qint64>(1, qint64(h) * max_side / longer));
        img = imaging::resize_lanczos(img, QSize(nw, nh));
    }
    QString error;
    const QByteArray jpeg = imaging::encode_jpeg(img, jpeg_quality, &error);
    if (jpeg.isEmpty())
        throw EngineError(error);
    return QString::fromLatin1(imaging::to_base64(jpeg));
}

// Decoded with the Exif::Ignore option, as the byte overload also is; a decode failure becomes an
// EngineError carrying the decoder's message.
QImage AIModel::read_input(const QString& path) {
    QString error;
    const QImage image = imaging::decode_file(path, imaging::Exif::Ignore, &error);
    if (image.isNull())
        throw EngineError(error);
    return image;
}

QString AIModel::image_to_base64(const QString& path, int max_side, int jpeg_quality) const {
    return encode_input(read_input(path), max_side, jpeg_quality);
}

QString AIModel::image_to_base64(const char* path, int max_side, int jpeg_quality) const {
    return image_to_base64(QString::fromUtf8(path), max_side, jpeg_quality);
}

QString AIModel::image_to_base64(const QByteArray& encoded, int max_side, int jpeg_quality) const {
    QString error;
    const QImage image = imaging::decode_bytes(encoded, imaging::Exif::Ignore, &error);
    if (image.isNull())
        throw EngineError(error);
    return encode_input(image, max_side, jpeg_quality);
}

// Unlike the path and byte overloads, a QImage is checked here against imaging::kMaxPixels. The
// product is taken in 64 bits so that large sides cannot overflow int.
QString AIModel::image_to_base64(const QImage& image, int max_side, int jpeg_quality) const {
    if (image.isNull())
        throw EngineError(QStringLiteral("图片为空"));
    if (qint64(image.width()) * image.height() > imaging::kMaxPixels)
        throw EngineError(
            QStringLiteral("图片尺寸过大(%1x%2)，超过一亿像素").arg(image.width()).arg(image.height()));
    return encode_input(image, max_side, jpeg_quality);
}

// Writes the bytes as they came, under a fresh UUID name with a .png suffix whatever their format;
// the folder is created first.
QString AIModel::save_image_bytes(const QByteArray& bytes, const QString& output_dir) const {
    make_folder(output_dir);
    const QString path = QDir(output_dir).filePath(new_uuid() + QStringLiteral(".png"));
    QString error;
    if (!imaging::write_file(path, bytes, &error))
        throw EngineError(error);
    return path;
}

// Invalid base64 throws before anything is written.
QString AIModel::save_base64_image(const QByteArray& data, const QString& output_dir) const {
    const auto bytes = imaging::from_base64(data);
    if (!bytes)
        throw EngineError(QStringLiteral("图片数据不是有效的 base64"));
    return save_image_bytes(*bytes, output_dir);
}

// Synchronous fit with no preview. A failure is only logged, and the same path is returned either
// way.
QString AIModel::_enforce_output_resolution(const QString& path, const QString& quality,
                                            const QString& aspect_ratio) const {
    const FitOutcome outcome = fit_file(path, quality_key(quality), aspect_ratio, 0);
    if (!outcome.line.isEmpty())
        print(outcome.line);
    return path;
}

// Writes count copies (at least one) of a single light-grey square PNG, 4096 px at 4K and 2048 px
// otherwise, each under a mock_ name in the output folder; the image is encoded once for all
// copies.
QStringList AIModel::_mock_generate(int count, const QString& quality) const {
    const int side = quality_key(quality) == QLatin1String("4k") ? 4096 : 2048;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(qRgb(245, 245, 247));
    QString error;
    const QByteArray png = imaging::encode_png(image, &error);
    if (png.isEmpty())
        throw EngineError(error);
    make_folder(kOutputDir);
    QStringList paths;
    for (int i = 0; i < std::max(1, count); ++i) {
        const QString path =
            QDir(kOutputDir).filePath(QStringLiteral("mock_") + new_uuid() + QStringLiteral(".png"));
        if (!imaging::write_file(path, png, &error))
            throw EngineError(error);
        paths << path;
    }
    return paths;
}

// Requests the images one at a time, one candidate per request with up to three attempts each, and
// fits every saved picture on workers while later requests run. Without a key, or when the first
// image fails all its attempts, the run is all placeholders; a later failure ends the run with the
// images gathered so far.
GenerationResult AIModel::_call_flash(const QVariantList& parts_in, int num_images, const QString& quality,
                                      const QString& aspect_ratio, bool enable_bailian) const {
    // Text parts are rewritten only when asked; image parts pass through either way.
    const QVariantList parts = enable_bailian ? _enhance_parts_text_with_bailian(parts_in) : parts_in;
    // The first non-empty of the two keys is used.
    const QString key = !yunwu_api_key.isEmpty() ? yunwu_api_key : api_key;
    const QString q = quality_key(quality);
    const int n = std::max(1, num_images);
    const auto placeholders = [this, &q](int count) {
        GenerationResult out;
        for (const QString& path : _mock_generate(count, q))
            out.append(path, true);
        return out;
    };
    if (key.isEmpty())
        return placeholders(n);

    const QualityProfile profile = profile_for(q);
    const QUrl url(strip_slash(relay_base_url) + QStringLiteral("/v1beta/models/") +
                   QLatin1String(profile.model) + QStringLiteral(":generateContent"));
    const QVariantMap body{
        {QStringLiteral("contents"),
         QVariantList{QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                                  {QStringLiteral("parts"), parts}}}},
        {QStringLiteral("generationConfig"),
         QVariantMap{{QStringLiteral("responseModalities"), QStringList{QStringLiteral("IMAGE")}},
                     {QStringLiteral("candidateCount"), 1},
                     {QStringLiteral("aspectRatio"), aspect_ratio},
                     {QStringLiteral("imageSize"), QLatin1String(profile.image_size)}}}};
    http::Request request;
    request.method = "POST";
    request.url = url;
    // Accept-Encoding of our own turns Qt's automatic inflating off: a compressed reply would be
    // inflated whole, past the size cap.
    request.headers = {{"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + key.toUtf8()},
                       {"Accept-Encoding", "identity"}};
    // Built once and reused unchanged for every attempt and every image.
    request.body = QJsonDocument(QJsonObject::fromVariantMap(body)).toJson(QJsonDocument::Compact);
    request.connect_timeout_ms = profile.connect_timeout_ms;
    request.read_timeout_ms = profile.read_timeout_ms;
    request.max_response_bytes = max_relay_reply_bytes;

    print(QStringLiteral("云雾开始请求 quality=%1, url=%2, aspectRatio=%3, imageSize=%4, total_images=%5")
              .arg(q, printable(url), aspect_ratio, QLatin1String(profile.image_size), QString::number(n)));

    // Fitted on workers while the next request is in flight; collected before returning, or by the
    // caller's scope.
    PendingFits fits;
    // Runs on every exit. After fitted() the list is already empty, so it only waits when
    // something threw while fits were pending.
    struct Drain {
        PendingFits& fits;
        ~Drain() { fits.drain(); }
    } drain_on_throw{fits};
    // The side this thread's scope asked for, when it is a scope of this engine.
    const int preview_side =
        t_scope && &t_scope->engine_ == this ? t_scope->preview_side_ : kResultPreviewSide;
    // Inside a scope of this engine with no FitBeforeReturning guard alive, the fits are handed to
    // the scope and the result returns while they still run. Otherwise this call waits for them
    // and stores their previews itself.
    const auto fitted = [&](GenerationResult result) {
        if (t_scope && &t_scope->engine_ == this && t_fit_before_returning == 0) {
            for (PendingFit& f : fits.fits)
                t_scope->pending_->fits.push_back(std::move(f));
            fits.fits.clear();
        } else {
            collect_fits(fits);
        }
        return result;
    };

    enum class Outcome { Done, Retry, GiveUp };
    // One request for image i on attempt a. Its outcome tells the loop whether to stop, to back
    // off and retry, or to abandon image i.
    auto attempt = [&](int i, int a, GenerationResult* got) {
        const QString where = QStringLiteral("quality=%1, image=%2/%3, retry=%4")
                                  .arg(q, QString::number(i), QString::number(n), QString::number(a));
        http::Response reply = call(request);
        if (reply.transport_failed) {
            print((is_timeout(reply) ? QStringLiteral("云雾超时 ") : QStringLiteral("云雾请求异常 ")) +
                  where + QStringLiteral(": ") + reply.error);
            // Asked again, a reply over the limit is over it again.
            return reply.too_large ? Outcome::GiveUp : Outcome::Retry;
        }
        print(QStringLiteral("云雾 status=%1, ").arg(reply.status) + where);
        // Server errors are retried on attempts 1 and 2 only. On attempt 3 a 5xx falls to the next
        // check and is logged and given up like a 4xx.
        if (reply.status >= 500 && a < 3)
            return Outcome::Retry;
        if (reply.status >= 400) {
            print(QStringLiteral("云雾失败 body=") + QString::fromUtf8(reply.body).left(500));
            return Outcome::GiveUp;
        }
        std::vector<QByteArray> images;
        QString error;
        // Each request asks for one candidate.
        const bool read = relay_reply::extract_images(reply.body, 1, &images, &error);
        reply.body = QByteArray();  // a big reply is not held beside its pictures
        if (!read) {
            print(QStringLiteral("云雾请求异常 ") + where + QStringLiteral(": ") + error);
            return Outcome::Retry;
        }
        // A reply without images counts as success: one placeholder stands in for it, and no fit
        // is started.
        if (images.empty()) {
            print(QStringLiteral("云雾未返回图片数据，改用占位图补齐当前结果"));
            *got = placeholders(1);
            return Outcome::Done;
        }
        QStringList saved;
        try {
            for (const QByteArray& bytes : images)
                saved << save_image_bytes(bytes, kOutputDir);
        } catch (const EngineError& e) {
            print(QStringLiteral("云雾请求异常 ") + where + QStringLiteral(": ") + e.message());
            return Outcome::Retry;
        }
        images.clear();
        // Each saved file is fitted in place in the background at the preview side chosen above,
        // and listed in the result at once.
        for (const QString& path : saved) {
            fits.fits.push_back({path, start_fit(path, q, aspect_ratio, preview_side)});
            got->append(path, false);
        }
        return Outcome::Done;
    };

    GenerationResult paths;
    // With the 4K profile, two failed attempts wait 3 s and then 6 s; with the other profile they
    // wait 1.5 s and then 3 s. There is no wait after the third attempt.
    for (int i = 1; i <= n; ++i) {
        bool done = false;
        for (int a = 1; a <= 3 && !done; ++a) {
            GenerationResult got;
            const Outcome outcome = attempt(i, a, &got);
            if (outcome == Outcome::Done) {
                paths.append(got);
                done = true;
            } else if (outcome == Outcome::GiveUp || a == 3) {
                break;
            } else {
                wait(profile.backoff_base_s * a);
            }
        }
        // For n = 4 with image 3 abandoned, the first two results return; with image 1 abandoned,
        // four placeholders return instead.
        if (!done)
            return fitted(paths.isEmpty() ? placeholders(n) : paths);
    }
    return fitted(paths);
}
