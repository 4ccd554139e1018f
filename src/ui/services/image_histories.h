#pragma once

#include "ui/services/preview_cache.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>

class QWidget;
class UserFolders;

// One picture of a history: its file, the size from the file's header and a display-sized preview that
// is decoded on first use. Copies share the preview. Anything that needs the full picture (the viewer,
// copies, engine input) asks full(), which reads the file.
class HistoryImage {
  public:
    HistoryImage() = default;

    // Reads the header only; null (with the path kept) when the header does not read.
    static HistoryImage from_file(const QString& path, std::shared_ptr<const PreviewCache> cache = {});
    // A picture the caller already holds (a fresh upload or result): its preview is taken from it. Without
    // a path the picture itself is kept, since there is no file to read it from again.
    static HistoryImage from_image(const QString& path, const QImage& image,
                                   std::shared_ptr<const PreviewCache> cache = {});
    // A file whose preview is already at hand (a fresh result): nothing is read or decoded. Without a
    // preview it is from_file().
    static HistoryImage from_preview(const QString& path, const QSize& full_size, const QImage& preview,
                                     std::shared_ptr<const PreviewCache> cache = {});

    bool isNull() const;
    QString path() const;
    // The disk cache its preview is read through.
    std::shared_ptr<const PreviewCache> cache() const;
    // Full pixel size.
    QSize size() const;
    // Fitted into the PreviewCache::preview_side() square; null when the file no longer decodes.
    QImage preview() const;
    // Whether preview() answers without decoding.
    bool preview_ready() const;
    // Decodes the preview on a pool thread; `done` then runs on the GUI thread, unless the receiver has
    // gone. A preview that is ready calls `done` at once. Grids use this so that opening a page over a
    // long history does not decode every picture on the GUI thread.
    void load_preview_async(QObject* receiver, std::function<void()> done) const;
    // The preview fitted into `box` (logical pixels; smooth, aspect kept) for the screen `shown_on` is on,
    // for result slots, tiles and icons.
    QPixmap thumbnail(const QSize& box, const QWidget* shown_on) const;
    // The whole picture, decoded from the file with the decoding limits.
    QImage full() const;
    // The same entry (copies share it), not merely the same file.
    bool same_as(const HistoryImage& other) const { return d_ && d_ == other.d_; }

  private:
    struct Data;
    std::shared_ptr<Data> d_;
};

// One history: the pictures and their paths, index-aligned and newest first. Every change acts on both
// lists at the same index, so entry i of images() is always the picture of paths()[i].
// Several pages show one history; each listens to changed() instead of being told by the page that
// made the change.
class ImageHistory : public QObject {
    Q_OBJECT
  public:
    explicit ImageHistory(std::shared_ptr<const PreviewCache> cache = {});

    const QList<HistoryImage>& images() const { return images_; }
    const QStringList& paths() const { return paths_; }
    int size() const { return paths_.size(); }
    bool isEmpty() const { return paths_.isEmpty(); }

    // Inserts at index (clamped to 0..size). The picture is read from the file's header; an entry
    // whose file does not read is inserted with a null picture, as the pages asked.
    void insert(int index, const QString& path);
    void insert(int index, const QString& path, const QImage& image);
    void insert(int index, const HistoryImage& image);
    // False for an index out of range.
    bool remove_at(int index);
    // Moves entry index to the front; false for an index out of range.
    bool move_to_front(int index);
    int index_of(const QString& path) const { return paths_.indexOf(path); }
    // Index of that very entry, -1 when it has left the history.
    int index_of(const HistoryImage& image) const;
    void clear();
    // Replaces the whole history (the loader).
    void assign(const QList<HistoryImage>& images);

    // While one lives, the changes are told entry by entry (views follow them in place) but changed()
    // comes once at its end, so the listeners that rebuild do so once for a whole run.
    class Batch {
      public:
        explicit Batch(ImageHistory& history);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

      private:
        ImageHistory& history_;
    };

    std::shared_ptr<const PreviewCache> cache() const { return cache_; }
    // The cache that entries made from now on are read through.
    void set_cache(std::shared_ptr<const PreviewCache> cache) { cache_ = std::move(cache); }

  signals:
    // After every change of the entries or their order.
    void changed();
    // What changed, told just before changed(): views follow in place instead of rebuilding.
    void entry_inserted(int index);
    void entry_removed(int index);
    void entry_moved_to_front(int index);
    // The whole list was replaced or emptied.
    void entries_replaced();

  private:
    void tell_changed();

    std::shared_ptr<const PreviewCache> cache_;
    int batch_depth_ = 0;
    bool batch_changed_ = false;
    QList<HistoryImage> images_;
    QStringList paths_;
};

// The five histories of the designer window, loaded from the per-user folders.
class ImageHistories {
  public:
    explicit ImageHistories(std::shared_ptr<const PreviewCache> cache = {});

    ImageHistory style_history;
    ImageHistory fabric_history;
    ImageHistory generated_history;
    ImageHistory pe_history;
    ImageHistory lineart_history;

    // The five stay the same objects, so whoever listens to one keeps hearing it.
    void set_cache(const std::shared_ptr<const PreviewCache>& cache);

    // Loads all five, in the order style, fabric, generated, pattern extraction, line art. Quietly: the
    // window loads them once its pages are built, and a page fills its views when it is first shown.
    void load_history_images(const UserFolders& folders);

    // The picture files of a folder, newest first (equal times keep the folder's order); files whose
    // header does not read are left out. A missing folder gives an empty list.
    static QList<HistoryImage> load_folder(const QString& dir,
                                           std::shared_ptr<const PreviewCache> cache = {});

    // Takes entry index out of the history; its file is deleted only when it lies inside the designer's
    // own folder, otherwise it stays on disk. False for an index out of range or a delete that failed
    // (the entry is then kept).
    static bool delete_entry(ImageHistory& history, int index, const UserFolders& folders);
};
