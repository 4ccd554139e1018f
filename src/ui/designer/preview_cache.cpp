/*
 * Makes small previews of picture files, at most kPreviewSide pixels on each side, and keeps them
 * as PNG files in one folder. load first looks for a kept PNG whose name is a SHA-1 of the file's
 * absolute path, size, modification time and the side; on a miss it decodes the picture, scaling
 * at read time where the reader can, and writes the result back through QSaveFile so no
 * half-written entry is left behind. Pictures without a readable size, or with more than
 * imaging::kMaxPixels pixels, give a null image. forget removes the entry that matches the file's
 * present state.
 */
#include "ui/designer/preview_cache.h"

#include "imaging/decode.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

namespace {

const QSize kBox(PreviewCache::kPreviewSide, PreviewCache::kPreviewSide);

// Pictures are shown as stored, like the engine reads them.
constexpr bool kAutoTransform = false;

// The product is taken in 64 bits: 50000 x 50000 is 2.5 billion pixels, past the int range, and
// would overflow before the comparison.
bool within_limit(const QSize& size) {
    return size.isValid() && !size.isEmpty() && qint64(size.width()) * size.height() <= imaging::kMaxPixels;
}

// Only larger pictures shrink, keeping their shape: with side S, a 2S x S picture becomes S x S/2.
// expandedTo keeps very thin pictures at least one pixel wide, so 100S x 1 gives S x 1 rather than
// an empty size.
QSize fitted(const QSize& size) {
    if (size.width() <= kBox.width() && size.height() <= kBox.height())
        return size;
    QSize s = size.scaled(kBox, Qt::KeepAspectRatio);
    return s.expandedTo(QSize(1, 1));
}

}  // namespace

PreviewCache::PreviewCache(const QString& dir) : dir_(dir) {}

QSize PreviewCache::header_size(const QString& path) {
    const QSize size =
        imaging::header_size(path, kAutoTransform ? imaging::Exif::Apply : imaging::Exif::Ignore);
    return within_limit(size) ? size : QSize();
}

QImage PreviewCache::fit_preview(const QImage& image) {
    if (image.isNull())
        return {};
    const QSize target = fitted(image.size());
    return target == image.size() ? image
                                  : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage PreviewCache::decode_preview(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(kAutoTransform);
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

// Size and modification time are in the key, so an edited file gets a new name and the old entry
// is no longer found; the side is in it too, so another preview size never reuses these entries.
// Empty when there is no folder or the file is gone.
QString PreviewCache::entry_path(const QFileInfo& info) const {
    if (dir_.isEmpty() || !info.exists())
        return {};
    const QByteArray key = info.absoluteFilePath().toUtf8() + '\n' + QByteArray::number(info.size()) + '\n' +
                           QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + '\n' +
                           QByteArray::number(kPreviewSide);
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
    // A kept entry that fails to decode is ignored and the preview is made again.
    if (!kept.isEmpty() && QFileInfo::exists(kept)) {
        const QImage cached = imaging::decode_file(kept, imaging::Exif::Ignore);
        if (!cached.isNull())
            return cached;
    }
    const QImage preview = decode_preview(path);
    if (preview.isNull() || kept.isEmpty())
        return preview;
    // Best effort: a folder that cannot be written only costs the decode next time.
    if (QDir().mkpath(dir_)) {
        QSaveFile out(kept);
        if (out.open(QIODevice::WriteOnly) && preview.save(&out, "PNG"))
            out.commit();
        else
            out.cancelWriting();
    }
    return preview;
}

// It hashes the file's current size and time, so it only finds the entry made for the file as it
// is now.
void PreviewCache::forget(const QString& path) const {
    const QString kept = entry_path(path);
    if (!kept.isEmpty())
        QFile::remove(kept);
}
