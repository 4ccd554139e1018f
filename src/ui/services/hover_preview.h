#pragma once

#include "ui/services/preview_cache.h"

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class QLabel;
class QWidget;

// The one enlarged preview of the window that follows the pointer over history thumbnails. A picture
// not shown before is decoded off the GUI thread and appears when it is there, if the pointer is still
// over the thumbnail that asked for it.
class HoverPreview : public QObject {
  public:
    explicit HoverPreview(std::shared_ptr<const PreviewCache> cache = {}, QObject* parent = nullptr);
    ~HoverPreview() override;

    // Pointer enter shows the preview at the pointer, moves follow it, leave hides it. An empty path
    // binds nothing.
    void _bind_history_hover_preview(QWidget* widget, const QString& image_path, QWidget* parent_widget);
    // Nothing for an empty path, a missing file or a picture that does not load; a picture still being
    // decoded shows once it is there, unless hide_preview() or another picture came first.
    void _show_hover_preview(QWidget* anchor_widget, const QString& image_path, QWidget* parent_widget,
                             std::optional<QPoint> global_pos = std::nullopt);
    void hide_preview();

    // Created on first use, as a child of the parent widget of that first call.
    QPointer<QLabel> _history_hover_preview;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Binding {
        QString path;
        QPointer<QWidget> parent;
    };
    // The file as it is now (path, size, time); empty for a missing file.
    static QString key_of(const QString& path);
    void show_picture(const QPixmap& picture, QWidget* parent_widget, std::optional<QPoint> global_pos);
    void arrived(const QString& key, const QImage& preview);

    std::shared_ptr<const PreviewCache> cache_;
    QHash<QObject*, Binding> bindings_;
    // The last picture loaded, so pointer moves over one thumbnail do not reload it.
    QString shown_key_;
    QPixmap shown_;
    // The picture being decoded, and the last one that did not load (not asked for again each move).
    QString loading_key_;
    QString failed_key_;
    // What the pointer waits for: shown when its picture arrives.
    struct Wanted {
        QString key;
        QPointer<QWidget> anchor;
        bool anchored = false;  // an anchor that has gone since shows nothing
        QPointer<QWidget> parent;
        std::optional<QPoint> global_pos;
    };
    std::optional<Wanted> wanted_;
    bool owns_label_ = false;
};
