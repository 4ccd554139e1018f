#pragma once

#include "ui/services/preview_cache.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <list>
#include <memory>

// The previews the views show, decoded only for the cells on screen: one decode per file, off the GUI
// thread, kept in memory within a byte budget with the least recently shown dropped first. Every view of
// the windows reads the same store, so a picture shown on two pages is decoded once.
class PreviewStore : public QObject {
    Q_OBJECT
  public:
    static constexpr qint64 kDefaultBudget = 64LL * 1024 * 1024;
    // Decodes running at once; the rest wait, newest wish first.
    static constexpr int kInFlight = 3;

    explicit PreviewStore(qint64 budget_bytes = kDefaultBudget, QObject* parent = nullptr);

    // The one store of the process, made on the GUI thread at first use.
    static PreviewStore& shared();

    // The preview when held (it then counts as just used); null otherwise.
    QImage find(const QString& path);
    // Whether the file was decoded and gave no picture (missing, damaged, above the limits).
    bool failed(const QString& path) const;

    struct Wish {
        QString path;
        std::shared_ptr<const PreviewCache> cache;
    };
    // What one viewer wants now, nearest first; it replaces that viewer's earlier wishes, so a page
    // scrolled past never waits for the cells it left. Held and failed files are skipped.
    void want(const QObject* viewer, const QList<Wish>& wishes);
    // Drops a viewer's wishes (it went away or was hidden).
    void drop(const QObject* viewer);

    // A preview already at hand (a fresh result): kept without a decode.
    void put(const QString& path, const QImage& preview);
    // The file changed or went: its preview is dropped.
    void forget(const QString& path);
    void clear();

    void set_budget(qint64 bytes);
    qint64 budget() const { return budget_; }
    qint64 used_bytes() const { return used_; }
    int held() const { return int(index_.size()); }
    // Decodes started since the store was made: the tests' measure of work done.
    int decodes_started() const { return decodes_; }
    int waiting() const;

  signals:
    // A preview (or its failure) is there; views repaint what shows it.
    void arrived(const QString& path);

  private:
    struct Held {
        QString path;
        QImage image;
    };
    void keep(const QString& path, const QImage& image);
    void trim();
    void pump();

    qint64 budget_;
    qint64 used_ = 0;
    int decodes_ = 0;
    // Most recently used first.
    std::list<Held> lru_;
    QHash<QString, std::list<Held>::iterator> index_;
    QSet<QString> failed_;
    QSet<QString> in_flight_;
    // Per viewer, its wishes in order; the viewer that asked last is served first.
    QList<std::pair<const QObject*, QList<Wish>>> wishes_;
};
