#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QFileInfo;

// Display-sized pictures of history files. Holding every file of the user folders decoded does not
// scale (five hundred 4K results are gigabytes), so the histories keep only previews that fit the
// largest thumbnail the windows show, and keep them on disk keyed by path, size and modification time,
// so that a file is decoded in full once, not at every sign-in.
class PreviewCache {
  public:
    // The largest box a history picture is shown in apart from the viewer (the hover preview), in
    // logical pixels.
    static constexpr int kPreviewSide = 320;
    // The side of the kept previews in pixels: that box at the highest device pixel ratio of the screens,
    // so that a picture shown at its largest is still drawn from enough pixels on a high-DPI screen.
    // Fixed the first time it is asked for, which the GUI thread does (a cache is made there).
    static int preview_side();

    // An empty folder keeps nothing on disk.
    explicit PreviewCache(const QString& dir = QString());

    QString dir() const { return dir_; }

    // The file's picture fitted into the preview square (never enlarged); null when the file
    // does not decode or is above the decoding limit.
    QImage load(const QString& path) const;
    // Where the file's current preview is kept; empty without a folder or for a missing file.
    QString entry_path(const QString& path) const;
    // Drops the kept preview of a file that is about to be deleted.
    void forget(const QString& path) const;
    // Keeps a preview made elsewhere (PNG bytes, already fitted) as the file's current entry, where
    // load() looks first: a fresh result then never needs its whole file decoded for a thumbnail.
    // False without a folder, for a missing file, for a preview of another size than fit_preview()'s
    // or when it cannot be written.
    bool store(const QString& path, const QByteArray& png) const;

    // load() (or decode_preview() without a cache) on a pool thread, a few at a time; `done` then runs
    // on the GUI thread with the picture. A decode still queued when the application ends is dropped.
    static void load_async(std::shared_ptr<const PreviewCache> cache, const QString& path,
                           std::function<void(const QImage&)> done);

    // Pixel size of a picture from its header alone; invalid when the header does not read or the
    // picture is above the decoding limit.
    static QSize header_size(const QString& path);
    // The picture fitted into the preview box, smoothly; pictures that fit are returned unchanged.
    static QImage fit_preview(const QImage& image);
    // Whether `preview` has the size fit_preview() gives a picture of `full_size`.
    static bool is_preview_of(const QSize& full_size, const QSize& preview);
    // Decodes straight at preview size (JPEG scales while decoding).
    static QImage decode_preview(const QString& path);

  private:
    QString entry_path(const QFileInfo& info) const;
    QString dir_;
};
