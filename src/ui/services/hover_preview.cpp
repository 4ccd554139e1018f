/*
 * Shows one enlarged preview label for bound thumbnails: the event filter turns pointer enter and
 * move into _show_hover_preview and leave into hide_preview. Each request is keyed by the file's
 * path, size and modification time, and the last shown pixmap, the key being decoded and the last
 * key that failed are kept so that pointer moves do not repeat work. Decoding goes through
 * PreviewCache::load_async and comes back to arrived(), which shows the picture only while wanted_
 * still asks for that key. show_picture creates the label on first use.
 */
#include "ui/services/hover_preview.h"

#include "ui/common/theme.h"
#include "ui/widgets/device_pixmap.h"

#include <QCursor>
#include <QDateTime>
#include <QEnterEvent>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

HoverPreview::HoverPreview(std::shared_ptr<const PreviewCache> cache, QObject* parent)
    : QObject(parent), cache_(std::move(cache)) {}

// Only a label made without a parent is deleted here; one with a parent goes with that widget, and
// the QPointer is null once it has gone.
HoverPreview::~HoverPreview() {
    if (owns_label_ && _history_hover_preview)
        delete _history_hover_preview.data();
}

void HoverPreview::_bind_history_hover_preview(QWidget* widget, const QString& image_path,
                                               QWidget* parent_widget) {
    if (!widget || image_path.isEmpty())
        return;
    widget->setMouseTracking(true);
    // Binding a widget again only replaces its path and parent; the filter and the destroyed hook
    // are installed once, so its events are not handled twice.
    if (!bindings_.contains(widget)) {
        widget->installEventFilter(this);
        connect(widget, &QObject::destroyed, this, [this](QObject* gone) { bindings_.remove(gone); });
    }
    bindings_.insert(widget, Binding{image_path, parent_widget});
}

QString HoverPreview::key_of(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    // A file rewritten with a new size or time gets a new key, so a stale pixmap, loading state or
    // failure is not reused for it.
    return info.absoluteFilePath() + QLatin1Char('\n') + QString::number(info.size()) + QLatin1Char('\n') +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}

void HoverPreview::_show_hover_preview(QWidget* anchor_widget, const QString& image_path,
                                       QWidget* parent_widget, std::optional<QPoint> global_pos) {
    if (image_path.isEmpty())
        return;
    const QString key = key_of(image_path);
    // A key that failed once is not asked for again until the file changes and so gives a new key.
    if (key.isEmpty() || key == failed_key_)
        return;
    if (key == shown_key_) {
        // Clearing wanted_ keeps a decode still running for an earlier thumbnail from replacing
        // this picture when it arrives.
        wanted_.reset();
        show_picture(shown_, parent_widget, global_pos);
        return;
    }
    // anchored records whether an anchor was given at all, so a null anchor later can be told
    // apart from one destroyed since.
    wanted_ = Wanted{key, anchor_widget, anchor_widget != nullptr, parent_widget, global_pos};
    // A decode already running for this key is not started twice; its arrival serves the new
    // wanted_.
    if (key == loading_key_)
        return;
    loading_key_ = key;
    // The callback checks this pointer, so a result that arrives after this object was destroyed
    // is dropped.
    const QPointer<HoverPreview> self(this);
    PreviewCache::load_async(cache_, image_path, [self, key](const QImage& preview) {
        if (self)
            self->arrived(key, preview);
    });
}

void HoverPreview::arrived(const QString& key, const QImage& preview) {
    // An older decode finishing must not clear the key of a newer one still running.
    if (loading_key_ == key)
        loading_key_.clear();
    if (preview.isNull()) {
        failed_key_ = key;
        if (wanted_ && wanted_->key == key)
            wanted_.reset();
        return;
    }
    const int side = PreviewCache::kPreviewSide;
    // Kept even when nobody waits for it, so returning to that thumbnail shows it without a
    // reload.
    shown_key_ = key;
    // For the screen of the preview once it has shown; before, the highest ratio of the screens.
    shown_ = device_pixmap::fitted(preview, QSize(side, side), _history_hover_preview.data());
    // Only for the thumbnail still under the pointer; one it has left since gets nothing.
    if (!wanted_ || wanted_->key != key)
        return;
    const Wanted wanted = *wanted_;
    wanted_.reset();
    if (wanted.anchor || !wanted.anchored)
        show_picture(shown_, wanted.parent, wanted.global_pos);
}

void HoverPreview::show_picture(const QPixmap& picture, QWidget* parent_widget,
                                std::optional<QPoint> global_pos) {
    if (picture.isNull())
        return;
    if (!_history_hover_preview) {
        _history_hover_preview = new QLabel(parent_widget, Qt::ToolTip);
        // True only for a label without a parent, which the destructor then deletes.
        owns_label_ = parent_widget == nullptr;
        _history_hover_preview->setObjectName(QStringLiteral("history_hover_preview"));
        _history_hover_preview->setAlignment(Qt::AlignCenter);
        // A window of its own, with or without a parent.
        theme::install(_history_hover_preview, {QStringLiteral("hover_preview")});
    }
    QLabel* label = _history_hover_preview;
    label->setPixmap(picture);
    // Logical size keeps a high-ratio pixmap at its intended on-screen size; the 8 pixels leave a
    // margin round the picture.
    label->resize(device_pixmap::logical_size(picture) + QSize(8, 8));
    // Without a position (an Enter event) the current cursor position is used; the picture sits 16
    // pixels right of and below it.
    label->move(global_pos.value_or(QCursor::pos()) + QPoint(16, 16));
    label->show();
}

void HoverPreview::hide_preview() {
    wanted_.reset();
    if (_history_hover_preview)
        _history_hover_preview->hide();
}

bool HoverPreview::eventFilter(QObject* watched, QEvent* event) {
    // Events of widgets not bound pass untouched; every path returns false, so bound widgets still
    // get their own events.
    const auto it = bindings_.constFind(watched);
    if (it == bindings_.constEnd())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
        case QEvent::Enter:
            _show_hover_preview(widget, it->path, it->parent);
            break;
        case QEvent::MouseMove:
            _show_hover_preview(widget, it->path, it->parent, static_cast<QMouseEvent*>(event)->globalPos());
            break;
        case QEvent::Leave:
            hide_preview();
            break;
        default:
            break;
    }
    return false;
}
