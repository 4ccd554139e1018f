/*
 * An in-memory LRU of decoded previews with a queue of decode requests per viewer. lru_ holds the
 * newest first and index_ maps each path to its list node, so find() and keep() move or insert an
 * entry without searching; used_ tracks the summed image bytes against budget_. want() puts a
 * viewer's wishes at the front of wishes_, and pump() starts up to kInFlight decodes through
 * PreviewCache::load_async. Each finished decode keeps the picture or marks the path as failed,
 * emits arrived and pumps again.
 */
#include "ui/services/preview_store.h"

#include <QCoreApplication>
#include <algorithm>

PreviewStore::PreviewStore(qint64 budget_bytes, QObject* parent)
    : QObject(parent), budget_(std::max<qint64>(0, budget_bytes)) {}

PreviewStore& PreviewStore::shared() {
    // The initialising lambda runs once, on the first call.
    static PreviewStore* store = [] {
        auto* made = new PreviewStore;
        // Gone with the application, so no decode delivers into a store torn down at exit.
        if (QCoreApplication* app = QCoreApplication::instance())
            made->setParent(app);
        return made;
    }();
    return *store;
}

QImage PreviewStore::find(const QString& path) {
    const auto it = index_.constFind(path);
    if (it == index_.constEnd())
        return QImage();
    // splice moves the node to the front without invalidating the iterator stored in index_.
    lru_.splice(lru_.begin(), lru_, it.value());
    return it.value()->image;
}

bool PreviewStore::failed(const QString& path) const {
    return failed_.contains(path);
}

int PreviewStore::waiting() const {
    int n = 0;
    for (const auto& entry : wishes_)
        n += entry.second.size();
    return n;
}

void PreviewStore::want(const QObject* viewer, const QList<Wish>& wishes) {
    QList<Wish> kept;
    for (const Wish& wish : wishes) {
        if (wish.path.isEmpty() || index_.contains(wish.path) || failed_.contains(wish.path) ||
            in_flight_.contains(wish.path))
            continue;
        kept.append(wish);
    }
    // The viewer's earlier wishes go first, so it holds at most one entry, placed at the front.
    drop(viewer);
    if (!kept.isEmpty())
        wishes_.prepend({viewer, kept});
    pump();
}

void PreviewStore::drop(const QObject* viewer) {
    wishes_.erase(std::remove_if(wishes_.begin(), wishes_.end(),
                                 [viewer](const auto& entry) { return entry.first == viewer; }),
                  wishes_.end());
}

void PreviewStore::put(const QString& path, const QImage& preview) {
    if (path.isEmpty() || preview.isNull())
        return;
    failed_.remove(path);
    keep(path, preview);
}

void PreviewStore::forget(const QString& path) {
    failed_.remove(path);
    const auto it = index_.find(path);
    if (it == index_.end())
        return;
    // The bytes are subtracted before the node that holds the image is erased.
    used_ -= it.value()->image.sizeInBytes();
    lru_.erase(it.value());
    index_.erase(it);
}

void PreviewStore::clear() {
    lru_.clear();
    index_.clear();
    failed_.clear();
    used_ = 0;
}

void PreviewStore::set_budget(qint64 bytes) {
    budget_ = std::max<qint64>(0, bytes);
    trim();
}

void PreviewStore::keep(const QString& path, const QImage& image) {
    // Replacing a held path removes its old bytes first, so they are not counted twice.
    forget(path);
    lru_.push_front({path, image});
    index_.insert(path, lru_.begin());
    used_ += image.sizeInBytes();
    trim();
}

void PreviewStore::trim() {
    // The newest stays even above the budget: it is the one a cell is about to draw.
    while (used_ > budget_ && lru_.size() > 1) {
        const Held& last = lru_.back();
        used_ -= last.image.sizeInBytes();
        index_.remove(last.path);
        lru_.pop_back();
    }
}

void PreviewStore::pump() {
    while (in_flight_.size() < kInFlight && !wishes_.isEmpty()) {
        // Serves the newest viewer first, in that viewer's own order; a list that runs out is
        // removed.
        QList<Wish>& list = wishes_.first().second;
        const Wish wish = list.takeFirst();
        if (list.isEmpty())
            wishes_.removeFirst();
        // Checks again because state may have changed while the wish waited, for example through
        // put() or another viewer's decode.
        if (index_.contains(wish.path) || failed_.contains(wish.path) || in_flight_.contains(wish.path))
            continue;
        in_flight_.insert(wish.path);
        ++decodes_;
        // If the store is destroyed before the decode returns, the callback does nothing.
        QPointer<PreviewStore> self(this);
        const QString path = wish.path;
        PreviewCache::load_async(wish.cache, path, [self, path](const QImage& decoded) {
            if (!self)
                return;
            self->in_flight_.remove(path);
            if (decoded.isNull())
                self->failed_.insert(path);
            else
                self->keep(path, decoded);
            emit self->arrived(path);
            // Fills the slot this decode freed.
            self->pump();
        });
    }
}
