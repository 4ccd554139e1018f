#pragma once

#include "ui/designer/preview_cache.h"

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

// The one enlarged preview of the window that follows the pointer over history thumbnails.
class HoverPreview : public QObject {
  public:
    explicit HoverPreview(std::shared_ptr<const PreviewCache> cache = {}, QObject* parent = nullptr);
    ~HoverPreview() override;

    // Pointer enter shows the preview at the pointer, moves follow it, leave hides it. An empty path
    // binds nothing.
    void _bind_history_hover_preview(QWidget* widget, const QString& image_path, QWidget* parent_widget);
    // Nothing for an empty path, a missing file or a picture that does not load.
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
    QPixmap picture_for(const QString& path);

    std::shared_ptr<const PreviewCache> cache_;
    QHash<QObject*, Binding> bindings_;
    // The last picture shown, so pointer moves over one thumbnail do not reload it.
    QString shown_key_;
    QPixmap shown_;
    bool owns_label_ = false;
};
