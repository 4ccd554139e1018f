/*
 * Makes and keeps display-sized previews of picture files: each picture is scaled down to fit a
 * square of preview_side() pixels. load() first reads a PNG kept in the cache folder, named by a
 * hash of the file's absolute path, size, modification time and the preview side. Failing that, it
 * decodes the file straight at preview size and writes the PNG for next time. store() accepts a
 * preview made elsewhere only when its size matches what fitted() gives. load_async runs load() on
 * a two-thread pool and posts the picture back to the application object's thread.
 */
#include "ui/services/preview_cache.h"

#include "imaging/decode.h"
#include "ui/widgets/device_pixmap.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

QSize preview_box() {
    const int side = PreviewCache::preview_side();
    return QSize(side, side);
}

// Pictures are shown as stored, like the engine reads them.
constexpr bool kAutoTransform = false;

bool within_limit(const QSize& size) {
    // The pixel count is computed in 64 bits, so large dimensions cannot overflow int; invalid or
    // empty sizes fail.
    return size.isValid() && !size.isEmpty() && qint64(size.width()) * size.height() <= imaging::kMaxPixels;
}

// With a side of 640, a 3840×2160 picture becomes 640×360, while 500×300 stays as it is. For
// 10000×1, integer scaling gives a height of 0, which the 1×1 floor lifts to 640×1.
QSize fitted(const QSize& size) {
    const QSize box = preview_box();
    if (size.width() <= box.width() && size.height() <= box.height())
        return size;
    QSize s = size.scaled(box, Qt::KeepAspectRatio);
    return s.expandedTo(QSize(1, 1));
}

// A preview decode holds the whole picture for a moment (some 33 MB at 4K): a few at a time keep a
// page of tiles from costing hundreds of megabytes while it fills.
constexpr int kPreviewThreads = 2;

QThreadPool* g_preview_pool = nullptr;

// The pool is made on first use and torn down by the post routine registered below.
QThreadPool* preview_pool() {
    if (!g_preview_pool) {
        g_preview_pool = new QThreadPool;
        g_preview_pool->setMaxThreadCount(kPreviewThreads);
        // Finished while the application still lives, since each decode posts its result to it.
        qAddPostRoutine([] {
            // clear() drops decodes that have not started; waitForDone() lets the running ones
            // finish before the pool is deleted.
            g_preview_pool->clear();
            g_preview_pool->waitForDone();
            delete g_preview_pool;
            g_preview_pool = nullptr;
        });
    }
    return g_preview_pool;
}

// QSaveFile writes to a temporary file and commit() replaces the entry only when everything was
// written, so load() never reads a half-written PNG. mkpath creates the folder on demand and also
// succeeds when it already exists.
bool write_entry(const QString& dir, const QString& entry, const std::function<bool(QIODevice*)>& write) {
    if (!QDir().mkpath(dir))
        return false;
    QSaveFile out(entry);
    if (out.open(QIODevice::WriteOnly) && write(&out))
        return out.commit();
    out.cancelWriting();
    return false;
}

}  // namespace

PreviewCache::PreviewCache(const QString& dir) : dir_(dir) {
    // Fixes the side on the constructing thread, before any pool thread asks for it.
    preview_side();
}

int PreviewCache::preview_side() {
    // Zero means the side has not been computed yet.
    static std::atomic<int> side{0};
    if (const int known = side.load())
        return known;
    // Kept previews serve every screen: made for the sharpest one.
    side = int(std::ceil(kPreviewSide * std::max<qreal>(1.0, device_pixmap::ratio(nullptr))));
    // With kPreviewSide 320, a ratio of 2 gives 640, 1.25 gives 400, and any ratio below 1 still
    // gives 320.
    return side.load();
}

bool PreviewCache::is_preview_of(const QSize& full_size, const QSize& preview) {
    // An invalid full size (a header that did not read) never matches, so store() refuses it.
    return full_size.isValid() && fitted(full_size) == preview;
}

QSize PreviewCache::header_size(const QString& path) {
    const QSize size =
        imaging::header_size(path, kAutoTransform ? imaging::Exif::Apply : imaging::Exif::Ignore);
    return within_limit(size) ? size : QSize();
}

QImage PreviewCache::fit_preview(const QImage& image) {
    if (image.isNull())
        return {};
    const QSize target = fitted(image.size());
    // fitted() already keeps the aspect ratio, so ignoring it here only avoids a second rounding.
    return target == image.size() ? image
                                  : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage PreviewCache::decode_preview(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&file);
    // The format is taken from the bytes, not the file extension.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(kAutoTransform);
    // Reads the header only: a picture above the limit is refused before any pixels are allocated.
    const QSize size = reader.size();
    if (!within_limit(size))
        return {};
    const QSize target = fitted(size);
    if (target != size)
        reader.setScaledSize(target);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return {};
    // Readers without decode-time scaling may hand back the full picture.
    return image.size() == target ? image : fit_preview(image);
}

QString PreviewCache::entry_path(const QFileInfo& info) const {
    if (dir_.isEmpty() || !info.exists())
        return {};
    // A change to the file's size or modification time, or to the preview side, gives a new name,
    // so a preview made for an older file or another side is not looked up again.
    const QByteArray key = info.absoluteFilePath().toUtf8() + '\n' + QByteArray::number(info.size()) + '\n' +
                           QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + '\n' +
                           QByteArray::number(preview_side());
    // A hex SHA-1 gives a fixed-length name that is a valid file name whatever characters the path
    // contains.
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex()) +
        QStringLiteral(".png");
    return QDir(dir_).filePath(name);
}

QString PreviewCache::entry_path(const QString& path) const {
    return entry_path(QFileInfo(path));
}

QImage PreviewCache::load(const QString& path) const {
    const QFileInfo info(path);
    const QString kept = entry_path(info);
    if (!kept.isEmpty() && QFileInfo::exists(kept)) {
        const QImage cached = imaging::decode_file(kept, imaging::Exif::Ignore);
        // A kept entry that fails to decode falls through to a fresh decode, whose write then
        // replaces it.
        if (!cached.isNull())
            return cached;
    }
    const QImage preview = decode_preview(path);
    // Null previews are not kept; without a folder the preview is returned unwritten.
    if (preview.isNull() || kept.isEmpty())
        return preview;
    // Best effort: a folder that cannot be written only costs the decode next time.
    write_entry(dir_, kept, [&](QIODevice* out) { return preview.save(out, "PNG"); });
    return preview;
}

bool PreviewCache::store(const QString& path, const QByteArray& png) const {
    const QString kept = entry_path(path);
    if (kept.isEmpty() || png.isEmpty())
        return false;
    // A preview made for another screen (an engine left at its default side) would be kept as this one's.
    QByteArray bytes = png;
    // The reader works on a copy of the bytes and reads only the header for the size.
    QBuffer buffer(&bytes);
    if (!is_preview_of(header_size(path), QImageReader(&buffer).size()))
        return false;
    // Commits only when every byte of the PNG was written.
    return write_entry(dir_, kept, [&](QIODevice* out) { return out->write(png) == png.size(); });
}

void PreviewCache::load_async(std::shared_ptr<const PreviewCache> cache, const QString& path,
                              std::function<void(const QImage&)> done) {
    // The queued call runs `done` on the thread of the application object. The captured shared_ptr
    // keeps the cache alive until its decode ends.
    QObject* gui = QCoreApplication::instance();
    preview_pool()->start([gui, cache = std::move(cache), path, done = std::move(done)] {
        // A null cache decodes at preview size without touching the disk.
        QImage decoded = cache ? cache->load(path) : decode_preview(path);
        QMetaObject::invokeMethod(
            gui, [done, decoded = std::move(decoded)] { done(decoded); }, Qt::QueuedConnection);
    });
}

void PreviewCache::forget(const QString& path) const {
    const QString kept = entry_path(path);
    // QFile::remove returns false without effect when there is no entry.
    if (!kept.isEmpty())
        QFile::remove(kept);
}
