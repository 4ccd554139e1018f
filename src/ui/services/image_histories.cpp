/*
 * Keeps history entries whose data is shared by every copy, so a preview decoded once,
 * synchronously or on a pool thread, serves all of them. ImageHistory keeps the entries and their
 * paths in step and reports each change by its own signal followed by changed(), which a living
 * Batch holds back to its end. ImageHistories fills its five histories from folders, newest file
 * first, and deletes a file only when it lies inside the user's folders.
 */
#include "ui/services/image_histories.h"

#include "imaging/decode.h"
#include "ui/services/user_folders.h"
#include "ui/widgets/device_pixmap.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalBlocker>

#include <algorithm>
#include <utility>
#include <vector>

// preview_tried means preview holds the final answer, even a null one from a decode that failed.
struct HistoryImage::Data {
    QString path;
    QSize size;
    std::shared_ptr<const PreviewCache> cache;
    QImage preview;
    QImage kept;  // only for pictures without a file
    bool preview_tried = false;
    // Callers waiting for a decode that runs off the GUI thread.
    bool loading = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiters;
};

HistoryImage HistoryImage::from_file(const QString& path, std::shared_ptr<const PreviewCache> cache) {
    HistoryImage image;
    image.d_ = std::make_shared<Data>();
    image.d_->path = path;
    image.d_->cache = std::move(cache);
    if (!path.isEmpty())
        image.d_->size = PreviewCache::header_size(path);
    return image;
}

HistoryImage HistoryImage::from_preview(const QString& path, const QSize& full_size, const QImage& preview,
                                        std::shared_ptr<const PreviewCache> cache) {
    // A preview smaller than the windows' own (made for a lower device pixel ratio) would show soft.
    if (path.isEmpty() || preview.isNull() || !PreviewCache::is_preview_of(full_size, preview.size()))
        return from_file(path, std::move(cache));
    HistoryImage image;
    image.d_ = std::make_shared<Data>();
    image.d_->path = path;
    image.d_->cache = std::move(cache);
    image.d_->size = full_size;
    // The preview passed the check above, so fit_preview only brings it into the preview square.
    image.d_->preview = PreviewCache::fit_preview(preview);
    image.d_->preview_tried = true;
    return image;
}

HistoryImage HistoryImage::from_image(const QString& path, const QImage& picture,
                                      std::shared_ptr<const PreviewCache> cache) {
    HistoryImage image;
    image.d_ = std::make_shared<Data>();
    image.d_->path = path;
    image.d_->cache = std::move(cache);
    if (!picture.isNull()) {
        image.d_->size = picture.size();
        image.d_->preview = PreviewCache::fit_preview(picture);
        image.d_->preview_tried = true;
        // full() returns this picture for an entry without a path, since there is no file to
        // decode.
        if (path.isEmpty())
            image.d_->kept = picture;
    }
    return image;
}

bool HistoryImage::isNull() const {
    return !d_ || !d_->size.isValid();
}

std::shared_ptr<const PreviewCache> HistoryImage::cache() const {
    return d_ ? d_->cache : nullptr;
}

QString HistoryImage::path() const {
    return d_ ? d_->path : QString();
}

QSize HistoryImage::size() const {
    return d_ ? d_->size : QSize();
}

QImage HistoryImage::preview() const {
    if (isNull())
        return {};
    if (!d_->preview_tried) {
        d_->preview_tried = true;
        // Decodes on the calling thread; the result is kept even when null, so a file that does
        // not decode is not read again.
        d_->preview = d_->cache ? d_->cache->load(d_->path) : PreviewCache::decode_preview(d_->path);
    }
    return d_->preview;
}

bool HistoryImage::preview_ready() const {
    // A null entry counts as ready, so load_preview_async calls `done` at once for it.
    return isNull() || d_->preview_tried;
}

void HistoryImage::load_preview_async(QObject* receiver, std::function<void()> done) const {
    if (preview_ready()) {
        if (done)
            done();
        return;
    }
    // A null receiver gives a null QPointer, so its `done` never runs in the completion loop
    // below.
    d_->waiters.emplace_back(QPointer<QObject>(receiver), std::move(done));
    // A callback may hold this image, and so its own waiter list: let it go with its receiver, or a
    // decode that never finishes (dropped at exit) keeps the pair alive for ever.
    if (receiver) {
        const std::weak_ptr<Data> weak = d_;
        QObject::connect(receiver, &QObject::destroyed, [weak, receiver] {
            if (const auto d = weak.lock()) {
                auto& list = d->waiters;
                list.erase(
                    std::remove_if(list.begin(), list.end(),
                                   [receiver](const auto& w) { return !w.first || w.first == receiver; }),
                    list.end());
            }
        });
    }
    // One decode per entry at a time; later callers only join the waiter list.
    if (d_->loading)
        return;
    d_->loading = true;
    // The callback holds a strong reference, so the data lives until the decode returns even when
    // every copy of the image has gone.
    const std::shared_ptr<Data> d = d_;
    PreviewCache::load_async(d->cache, d->path, [d](const QImage& decoded) {
        d->loading = false;
        // A synchronous preview() may have finished first; its result is kept.
        if (!d->preview_tried) {
            d->preview_tried = true;
            d->preview = decoded;
        }
        // Moving the list out first lets a callback add waiters or drop this image without
        // touching the list being walked; clear() then leaves the moved-from vector surely empty.
        auto waiters = std::move(d->waiters);
        d->waiters.clear();
        for (auto& [receiver, done] : waiters) {
            if (receiver && done)
                done();
        }
    });
}

QPixmap HistoryImage::thumbnail(const QSize& box, const QWidget* shown_on) const {
    // preview() decodes on the calling thread when the preview is not ready yet.
    return device_pixmap::fitted(preview(), box, shown_on);
}

QImage HistoryImage::full() const {
    if (!d_)
        return {};
    if (d_->path.isEmpty())
        return d_->kept;
    // Exif is ignored, so the orientation tag is not applied to the pixels.
    return imaging::decode_file(d_->path, imaging::Exif::Ignore);
}

ImageHistory::ImageHistory(std::shared_ptr<const PreviewCache> cache) : cache_(std::move(cache)) {}

ImageHistory::Batch::Batch(ImageHistory& history) : history_(history) {
    ++history_.batch_depth_;
}

ImageHistory::Batch::~Batch() {
    // Only the outermost Batch emits, and only when something changed under it: two nested batches
    // with three inserts give a single changed() when the outer one ends.
    if (--history_.batch_depth_ == 0 && history_.batch_changed_) {
        history_.batch_changed_ = false;
        emit history_.changed();
    }
}

void ImageHistory::tell_changed() {
    if (batch_depth_ > 0)
        batch_changed_ = true;
    else
        emit changed();
}

void ImageHistory::insert(int index, const HistoryImage& image) {
    // Clamped: index 10 on a three-entry history inserts at 3, index -1 at 0.
    index = std::clamp(index, 0, int(paths_.size()));
    images_.insert(index, image);
    paths_.insert(index, image.path());
    emit entry_inserted(index);
    tell_changed();
}

void ImageHistory::insert(int index, const QString& path) {
    insert(index, HistoryImage::from_file(path, cache_));
}

void ImageHistory::insert(int index, const QString& path, const QImage& image) {
    insert(index, image.isNull() ? HistoryImage::from_file(path, cache_)
                                 : HistoryImage::from_image(path, image, cache_));
}

int ImageHistory::index_of(const HistoryImage& image) const {
    for (int i = 0; i < images_.size(); ++i) {
        // Compared by identity, so two entries for the same file are told apart.
        if (images_.at(i).same_as(image))
            return i;
    }
    return -1;
}

bool ImageHistory::remove_at(int index) {
    if (index < 0 || index >= paths_.size())
        return false;
    images_.removeAt(index);
    paths_.removeAt(index);
    emit entry_removed(index);
    tell_changed();
    return true;
}

bool ImageHistory::move_to_front(int index) {
    if (index < 0 || index >= paths_.size())
        return false;
    // Already in front: true, with no signal.
    if (index == 0)
        return true;
    images_.move(index, 0);
    paths_.move(index, 0);
    emit entry_moved_to_front(index);
    tell_changed();
    return true;
}

void ImageHistory::clear() {
    // Clearing an empty history emits nothing.
    if (paths_.isEmpty())
        return;
    images_.clear();
    paths_.clear();
    emit entries_replaced();
    tell_changed();
}

void ImageHistory::assign(const QList<HistoryImage>& images) {
    images_ = images;
    // Paths are rebuilt from the images so the two lists stay index-aligned.
    paths_.clear();
    paths_.reserve(images.size());
    for (const HistoryImage& image : images)
        paths_.append(image.path());
    emit entries_replaced();
    tell_changed();
}

ImageHistories::ImageHistories(std::shared_ptr<const PreviewCache> cache)
    : style_history(cache),
      fabric_history(cache),
      generated_history(cache),
      pe_history(cache),
      lineart_history(cache) {}

void ImageHistories::set_cache(const std::shared_ptr<const PreviewCache>& cache) {
    // Existing entries keep the cache they were made with.
    for (ImageHistory* history :
         {&style_history, &fabric_history, &generated_history, &pe_history, &lineart_history})
        history->set_cache(cache);
}

QList<HistoryImage> ImageHistories::load_folder(const QString& dir,
                                                std::shared_ptr<const PreviewCache> cache) {
    struct Candidate {
        QString path;
        qint64 mtime;
    };
    QList<HistoryImage> out;
    const QDir folder(dir);
    if (dir.isEmpty() || !folder.exists())
        return out;
    // Matched against the lowercased name, so ".PNG" counts too.
    static const char* const kSuffixes[] = {".png", ".jpg", ".jpeg", ".bmp", ".gif"};
    std::vector<Candidate> candidates;
    const QFileInfoList entries =
        folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName().toLower();
        const bool picture = std::any_of(std::begin(kSuffixes), std::end(kSuffixes),
                                         [&](const char* s) { return name.endsWith(QLatin1String(s)); });
        if (!picture)
            continue;
        const QDateTime modified = entry.lastModified();
        candidates.push_back(
            {folder.filePath(entry.fileName()), modified.isValid() ? modified.toMSecsSinceEpoch() : 0});
    }
    // Greater-than order puts the newest first; stable_sort keeps the listing order for equal
    // times.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.mtime > b.mtime; });
    out.reserve(int(candidates.size()));
    for (const Candidate& c : candidates) {
        HistoryImage image = HistoryImage::from_file(c.path, cache);
        if (!image.isNull())
            out.append(image);
    }
    return out;
}

void ImageHistories::load_history_images(const UserFolders& folders) {
    // The blockers silence all signals of the five histories until this function returns, so
    // neither entries_replaced() nor changed() reaches a listener.
    const QSignalBlocker quiet_style(style_history), quiet_fabric(fabric_history),
        quiet_generated(generated_history), quiet_pe(pe_history), quiet_lineart(lineart_history);
    style_history.assign(load_folder(folders.style_images_dir, style_history.cache()));
    fabric_history.assign(load_folder(folders.fabric_images_dir, fabric_history.cache()));
    generated_history.assign(load_folder(folders.generated_images_dir, generated_history.cache()));
    pe_history.assign(load_folder(folders.pattern_extract_dir, pe_history.cache()));
    lineart_history.assign(load_folder(folders.lineart_images_dir, lineart_history.cache()));
}

bool ImageHistories::delete_entry(ImageHistory& history, int index, const UserFolders& folders) {
    if (index < 0 || index >= history.size())
        return false;
    const QString path = history.paths().at(index);
    const QFileInfo info(path);
    // isSymLink() also catches a dangling link, for which exists() is false because it follows the
    // link.
    if (info.exists() || info.isSymLink()) {
        if (folders.contains(path)) {
            // The cached preview of the path is dropped before its file goes.
            if (history.cache())
                history.cache()->forget(path);
            if (!QFile::remove(path))
                return false;
        }
    }
    return history.remove_at(index);
}
