/*
 * Shows picture entries as a wrapping grid of cells. EntryModel holds ViewEntry rows, optionally
 * mirrors an ImageHistory through its signals, and can put a loading row at row 0, so entry
 * indices and rows differ by lead(). EntryDelegate sizes and paints each cell from an EntryLook (a
 * result slot, a fixed tile, or a card with a picture band and captions). It takes previews from a
 * PreviewStore and caches their scaled pixmaps. EntryView joins model and delegate and keeps the
 * delegate's column width in step with the viewport. After each change, scroll or resize it asks
 * the store for previews of the rows on or near screen. It turns mouse events into signals that
 * carry entry indices rather than rows.
 */
#include "ui/services/entry_view.h"

#include "ui/services/loading_indicators.h"
#include "ui/widgets/attach_drag.h"
#include "ui/widgets/device_pixmap.h"
#include "ui/widgets/spinner_widget.h"

#include <QApplication>
#include <QDateTime>
#include <QDrag>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <limits>

// The full size comes from the image as given; sizeHint uses it for a slot's height and falls back
// to the picture box when it is invalid.
ViewEntry ViewEntry::of(const HistoryImage& image, const QString& path) {
    ViewEntry entry;
    entry.path = path;
    entry.image = image;
    entry.full_size = image.size();
    return entry;
}

// ---- the model

EntryModel::EntryModel(QObject* parent) : QAbstractListModel(parent) {}

int EntryModel::rowCount(const QModelIndex& parent) const {
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : lead() + entries_.size();
}

const ViewEntry* EntryModel::entry_at(const QModelIndex& index) const {
    const int i = entry_index(index);
    return i < 0 ? nullptr : &entries_.at(i);
}

int EntryModel::entry_index(const QModelIndex& index) const {
    // An index from another model, or one outside the entries, gives -1, which callers take as no
    // entry.
    if (!index.isValid() || index.model() != this)
        return -1;
    const int i = index.row() - lead();
    return i >= 0 && i < entries_.size() ? i : -1;
}

QModelIndex EntryModel::index_of_entry(int entry_index) const {
    if (entry_index < 0 || entry_index >= entries_.size())
        return QModelIndex();
    return index(entry_index + lead());
}

QVariant EntryModel::data(const QModelIndex& index, int role) const {
    // The loading row answers only LoadingRole; every other role is empty for it.
    if (loading_ && index.isValid() && index.row() == 0)
        return role == LoadingRole ? QVariant(true) : QVariant();
    const ViewEntry* entry = entry_at(index);
    if (!entry)
        return QVariant();
    switch (role) {
        case Qt::DisplayRole:
            // Entries without a number show their file name instead.
            return entry->number.isEmpty() ? QFileInfo(entry->path).fileName() : entry->number;
        case Qt::ToolTipRole:
            return QVariant();
        case Qt::AccessibleTextRole: {
            if (!entry->spoken.isEmpty())
                return entry->spoken;
            // Asked only by a reader, so the file's time is read then, not for every entry.
            const QFileInfo info(entry->path);
            // Spoken text set on the entry wins; otherwise the number or file name, then the name,
            // then the file's modification time in the locale.
            QString text = entry->number.isEmpty() ? info.fileName() : entry->number;
            if (!entry->name.isEmpty())
                text += QLatin1Char(' ') + entry->name;
            // A missing file just leaves the time out.
            if (info.exists())
                text += QLatin1Char(' ') +
                        QLocale().toString(info.lastModified(), QStringLiteral("yyyy-MM-dd HH:mm"));
            return text;
        }
        case PathRole:
            return entry->path;
        case IdRole:
            return entry->id;
        case NumberRole:
            return entry->number;
        case NameRole:
            return entry->name;
        case LoadingRole:
            return false;
        default:
            return QVariant();
    }
}

Qt::ItemFlags EntryModel::flags(const QModelIndex& index) const {
    // The loading row is neither enabled nor selectable.
    if (!index.isValid() || (loading_ && index.row() == 0))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// A full reset: views rebuild everything from the new list.
void EntryModel::reset(QVector<ViewEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

void EntryModel::reset(const ImageHistory& history) {
    QVector<ViewEntry> entries;
    const QList<HistoryImage>& images = history.images();
    const QStringList& paths = history.paths();
    entries.reserve(images.size());
    // paths.value(i) gives an empty path when there are fewer paths than images; send_wishes asks
    // no preview for such an entry.
    for (int i = 0; i < images.size(); ++i)
        entries.append(ViewEntry::of(images.at(i), paths.value(i)));
    reset(std::move(entries));
}

void EntryModel::insert(int entry_index, const ViewEntry& entry) {
    // Out-of-range indices are clamped, so -3 inserts at the front and a too-large index appends.
    entry_index = std::clamp(entry_index, 0, int(entries_.size()));
    beginInsertRows(QModelIndex(), lead() + entry_index, lead() + entry_index);
    entries_.insert(entry_index, entry);
    endInsertRows();
}

void EntryModel::remove(int entry_index) {
    if (entry_index < 0 || entry_index >= entries_.size())
        return;
    beginRemoveRows(QModelIndex(), lead() + entry_index, lead() + entry_index);
    entries_.removeAt(entry_index);
    endRemoveRows();
}

void EntryModel::move_to_front(int entry_index) {
    // Index 0 is already first and is ignored, as is anything out of range.
    if (entry_index <= 0 || entry_index >= entries_.size())
        return;
    // beginMoveRows takes the row to insert before, so lead(), the first entry row, puts the entry
    // at the front.
    beginMoveRows(QModelIndex(), lead() + entry_index, lead() + entry_index, QModelIndex(), lead());
    entries_.move(entry_index, 0);
    endMoveRows();
}

void EntryModel::follow(ImageHistory* history) {
    // Re-following cuts the old history's connections first, so at most one history feeds the
    // model.
    for (const QMetaObject::Connection& link : follow_links_)
        disconnect(link);
    follow_links_.clear();
    followed_ = history;
    if (!history)
        return;
    follow_links_ << connect(history, &ImageHistory::entry_inserted, this, [this](int i) {
        // The history has already changed when it signals, so the new entry is read back from it
        // at i; an i outside it is ignored.
        if (!followed_ || i < 0 || i >= followed_->size())
            return;
        insert(i, ViewEntry::of(followed_->images().at(i), followed_->paths().at(i)));
    });
    follow_links_ << connect(history, &ImageHistory::entry_removed, this, [this](int i) { remove(i); });
    follow_links_ << connect(history, &ImageHistory::entry_moved_to_front, this,
                             [this](int i) { move_to_front(i); });
    follow_links_ << connect(history, &ImageHistory::entries_replaced, this, [this] {
        if (followed_)
            reset(*followed_);
    });
    // Starts from the history's current contents; a null history leaves the entries as they were.
    reset(*history);
}

void EntryModel::set_loading(bool loading) {
    // Repeating the same value emits nothing, so the loading row is never added or removed twice.
    if (loading == loading_)
        return;
    if (loading) {
        // loading_ flips between begin and end so the row count read after the signal includes the
        // new row 0.
        beginInsertRows(QModelIndex(), 0, 0);
        loading_ = true;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), 0, 0);
        loading_ = false;
        endRemoveRows();
    }
}

// ---- looks

EntryLook EntryLook::result_slot(theme::Role accent) {
    EntryLook look;
    // Two columns side by side; each slot's height follows its picture fitted in a 300×300 box,
    // and is at least 220 px.
    look.columns = 2;
    look.min_height = 220;
    look.margin = 16;
    look.spacing = 12;
    look.picture_box = QSize(300, 300);
    // The picture lies inside the frame's 1 px border.
    look.padding = 1;
    look.background = theme::color(theme::Role::panel);
    look.radius = 12;
    look.border = 1;
    look.hover_border = 1;
    look.hover_color = theme::color(accent);
    return look;
}

EntryLook EntryLook::history_tile(const QSize& size, theme::Role accent, int image_side) {
    constexpr int kTileMargin = 4;
    EntryLook look;
    look.cell = size;
    look.spacing = 8;
    // A 120×100 cell with image_side 96 gives min(96, 100 − 8) = 92; a cell 9 px or smaller clamps
    // the side to 1.
    const int side =
        std::max(1, std::min(image_side, std::min(size.width(), size.height()) - 2 * kTileMargin));
    look.picture_box = QSize(side, side);
    // The border is inside the frame: the picture sits in the frame's inside less the margins.
    look.padding = 2 + kTileMargin;
    look.background = theme::color(theme::Role::panel);
    look.radius = 8;
    look.border = 2;
    look.hover_border = 2;
    look.hover_color = theme::color(accent);
    return look;
}

// ---- the delegate

EntryDelegate::EntryDelegate(const EntryLook& look, PreviewStore& store, QObject* parent)
    : QStyledItemDelegate(parent), look_(look), store_(store) {}

// Looks without columns use their fixed cell width whatever the view's width.
int EntryDelegate::column_width(int view_width) const {
    if (look_.columns <= 0)
        return look_.cell.width();
    // The view puts spacing before every cell and after the last; the margins beyond it lie outside the
    // viewport.
    const int room = view_width - (look_.columns + 1) * look_.spacing;
    return std::max(1, room / look_.columns);
}

int EntryDelegate::name_height(const QString& name, int width) const {
    if (name.isEmpty())
        return 0;
    const QFontMetrics metrics(look_.name_font);
    if (!look_.name_wraps)
        return metrics.height();
    // Wrapped names are measured at the width less the caption padding on both sides, in a box
    // tall enough that the height is never cut.
    const int inner = std::max(1, width - 2 * look_.caption_padding);
    return metrics.boundingRect(QRect(0, 0, inner, 100000), Qt::TextWordWrap, name).height();
}

QSize EntryDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto* model = qobject_cast<const EntryModel*>(index.model());
    const int width = look_.columns > 0 ? column_width(view_width_) : look_.cell.width();
    if (!model)
        return QSize(width, std::max(look_.min_height, look_.cell.height()));
    const ViewEntry* entry = model->entry_at(index);
    // Fixed cells in a row return the cell as is, unless a card has a picture band and no fixed
    // height, in which case its height is measured below.
    if (look_.columns <= 0 && (look_.picture_band == 0 || look_.cell.height() > 0))
        return look_.cell;
    if (!entry)
        return QSize(width, std::max(look_.min_height, look_.cell.height()));
    int height = 0;
    if (look_.picture_band > 0) {
        // A card: the band, the number, the name when set, the bottom padding.
        const int inset = int(std::lround(look_.border));
        // A card with band 160, spacing 6, an 18 px number line, no name, bottom padding 10 and
        // border 1 comes to 160 + 6 + 18 + 10 + 2 = 196.
        height = look_.picture_band + look_.caption_spacing + QFontMetrics(look_.number_font).height();
        if (!entry->name.isEmpty())
            height += look_.caption_spacing + name_height(entry->name, width - 2 * inset);
        height += look_.bottom_padding + 2 * inset;
    } else if (look_.columns > 0) {
        // A result slot keeps the height of its picture fitted into the box, read from the file's header.
        const QSize full = entry->full_size.isValid() ? entry->full_size : look_.picture_box;
        // A 1200×800 picture fitted in 300×300 is 300×200, plus 2 × 1 padding gives 202, which
        // min_height 220 then raises to 220.
        height = full.scaled(look_.picture_box, Qt::KeepAspectRatio).height() + 2 * look_.padding;
        if (!caption_.isEmpty())
            height += look_.caption_gap + QFontMetrics(look_.caption_font).height();
    } else {
        height = look_.cell.height();
    }
    return QSize(width, std::max(look_.min_height, height));
}

QPixmap EntryDelegate::picture(const ViewEntry& entry, const QWidget* shown_on) const {
    // The shared store is asked first; an entry carrying its own ready preview fills the store, so
    // later paints and other views reuse it.
    QImage preview = store_.find(entry.path);
    if (preview.isNull() && entry.image.preview_ready() && !entry.image.isNull()) {
        // A fresh result brings its preview along: kept in the store, no decode.
        preview = entry.image.preview();
        store_.put(entry.path, preview);
    }
    if (preview.isNull())
        return QPixmap();
    const qreal ratio = device_pixmap::ratio(shown_on);
    // The key holds the preview's cacheKey, the box size and the device ratio, so another look or
    // a screen of another ratio gets its own scaled pixmap. QPixmapCache can evict it at any time;
    // it is then rebuilt here.
    const QString key = QStringLiteral("entry:") + QString::number(preview.cacheKey()) + QLatin1Char(':') +
                        QString::number(look_.picture_box.width()) + QLatin1Char('x') +
                        QString::number(look_.picture_box.height()) + QLatin1Char('@') +
                        QString::number(ratio);
    QPixmap fitted;
    if (!QPixmapCache::find(key, &fitted)) {
        fitted = look_.picture_cover
                     ? device_pixmap::cover_band(preview, look_.picture_box, look_.radius, ratio)
                     : device_pixmap::fitted(preview, look_.picture_box, ratio);
        QPixmapCache::insert(key, fitted);
    }
    return fitted;
}

QRect EntryDelegate::picture_rect(const QRect& rect, const QSize& shown) const {
    QRect area = look_.picture_band > 0
                     ? QRect(rect.left(), rect.top(), rect.width(), look_.picture_band)
                     : rect.adjusted(look_.padding, look_.padding, -look_.padding, -look_.padding);
    if (look_.columns > 0 && look_.picture_band == 0) {
        // The slot's picture band is as tall as the fitted picture; the column may be narrower. With a
        // caption the band sits at the top and the caption under it.
        const QSize full = shown.scaled(QSize(area.width(), shown.height()), Qt::KeepAspectRatio);
        // Only a picture wider than the column is shrunk: 400×300 in a 302 px area becomes
        // 302×226, while a narrower picture keeps its size.
        const QSize size = shown.width() > area.width() ? full : shown;
        if (!caption_.isEmpty())
            area.setHeight(shown.height());
        return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, area);
    }
    // A covering picture is cut to the band already; it starts where the band does.
    if (look_.picture_cover)
        return QRect(area.topLeft(), shown);
    // Other looks place the picture by the look's alignment inside the padded area.
    return QStyle::alignedRect(Qt::LeftToRight, look_.picture_alignment, shown, area);
}

void EntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    const auto* model = qobject_cast<const EntryModel*>(index.model());
    const ViewEntry* entry = model ? model->entry_at(index) : nullptr;
    if (!entry)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QRect rect = option.rect;
    // A single row stretches its cells' rectangles to the view's height; a fixed cell keeps its size (a
    // strip lower than its tiles cuts them, it does not squash them).
    if (look_.columns <= 0 && look_.picture_band == 0 && look_.cell.isValid())
        rect.setSize(look_.cell);
    const bool hovered = option.state & QStyle::State_MouseOver;
    const qreal border = hovered ? look_.hover_border : look_.border;
    const QColor border_color = hovered ? look_.hover_color : look_.border_color;
    // A card's contents lie inside its border, as a frame's do.
    const int inset = look_.picture_band > 0 ? int(std::lround(look_.border)) : 0;
    const QRect inside = rect.adjusted(inset, inset, -inset, -inset);
    QPainterPath frame;
    // Hover swaps border width and colour; the frame is inset by half the pen width so the stroke
    // stays inside the cell's rectangle.
    const QRectF inner = QRectF(rect).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    frame.addRoundedRect(inner, look_.radius, look_.radius);
    painter->fillPath(frame, look_.background);
    if (look_.picture_band > 0) {
        // The band's top corners follow the card's.
        QPainterPath band;
        // The band is drawn as a rounded rect one radius taller, and its bottom strip is cut off.
        // That leaves rounded top corners and a square lower edge, and intersecting with the frame
        // keeps it inside the card's outline.
        band.addRoundedRect(
            QRectF(inside.left(), inside.top(), inside.width(), look_.picture_band + look_.radius),
            look_.radius, look_.radius);
        QPainterPath below;
        below.addRect(
            QRectF(inside.left(), inside.top() + look_.picture_band, inside.width(), look_.radius + 1));
        painter->fillPath(band.subtracted(below).intersected(frame), look_.picture_band_color);
    }

    // Empty while the preview hasn't arrived; the store's arrived signal repaints the viewport
    // once it does.
    const QPixmap pixmap = picture(*entry, option.widget);
    if (!pixmap.isNull()) {
        const QRect target = picture_rect(inside, device_pixmap::logical_size(pixmap));
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawPixmap(target, pixmap);
        if (!caption_.isEmpty()) {
            // The caption starts caption_gap below the picture's logical height, measured from the
            // padded top of the cell.
            const int top = inside.top() + look_.padding + device_pixmap::logical_size(pixmap).height() +
                            look_.caption_gap;
            painter->setFont(look_.caption_font);
            painter->setPen(caption_color_);
            painter->drawText(
                QRect(inside.left(), top, inside.width(), QFontMetrics(look_.caption_font).height()),
                Qt::AlignCenter, caption_);
        }
    } else if (!look_.missing_text.isEmpty() && (store_.failed(entry->path) || entry->path.isEmpty())) {
        // The missing text shows only for a load the store marked failed or an entry with no path;
        // a picture still on its way leaves the cell blank.
        painter->setPen(look_.missing_color);
        painter->setFont(look_.missing_font);
        painter->drawText(QRect(inside.left(), inside.top(), inside.width(), look_.picture_band),
                          Qt::AlignCenter, look_.missing_text);
    }

    if (look_.picture_band > 0) {
        const int left = inside.left() + look_.caption_padding;
        const int width = inside.width() - 2 * look_.caption_padding;
        // The captions stack under the band: the number line, then the name after another spacing,
        // the same sum sizeHint adds up.
        int y = inside.top() + look_.picture_band + look_.caption_spacing;
        const int number_height = QFontMetrics(look_.number_font).height();
        painter->setFont(look_.number_font);
        painter->setPen(look_.number_color);
        painter->drawText(QRect(left, y, width, number_height), Qt::AlignLeft | Qt::AlignVCenter,
                          entry->number);
        y += number_height;
        if (!entry->name.isEmpty()) {
            y += look_.caption_spacing;
            painter->setFont(look_.name_font);
            painter->setPen(look_.name_color);
            painter->drawText(QRect(left, y, width, name_height(entry->name, inside.width())),
                              Qt::AlignLeft | Qt::AlignTop | (look_.name_wraps ? Qt::TextWordWrap : 0),
                              entry->name);
        }
    }
    // The border is stroked last so it lies over band and picture; a zero width or fully
    // transparent colour skips it.
    if (border > 0 && border_color.alpha() > 0) {
        painter->setPen(QPen(border_color, border));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(frame);
    }
    painter->restore();
}

// ---- the view

namespace {
// The extra pixel column looks get on the viewport, so a row filled exactly to its width doesn't
// wrap its last cell.
constexpr int kSpareColumnPixel = 1;
}

EntryView::EntryView(const EntryLook& look, QWidget* parent, PreviewStore* store)
    : QListView(parent), store_(store ? *store : PreviewStore::shared()) {
    model_ = new EntryModel(this);
    delegate_ = new EntryDelegate(look, store_, this);
    setModel(model_);
    setItemDelegate(delegate_);
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    // Batched layout places 256 items at a time, so send_wishes treats cells not laid out yet as
    // lying beyond the screen, and viewportEvent retries once they land.
    setLayoutMode(QListView::Batched);
    setBatchSize(256);
    // Fixed cells are the same size whatever the entry; cells that follow their picture are not.
    setUniformItemSizes(look.columns <= 0 && look.picture_band == 0);
    setSpacing(look.spacing);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The cells answer the pointer; the keyboard helper gives them focus where they need it.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_Hover, true);
    setAttribute(Qt::WA_TranslucentBackground);
    // Spacing lies around every cell; the margins beyond it come from the viewport's (below zero when
    // the cells start at the edge).
    const int outer = look.margin - look.spacing;
    // Cells sharing the width get a viewport one pixel wider than the width they divide: a row filled
    // to its last pixel wraps its last cell.
    setViewportMargins(outer, outer, look.columns > 0 ? outer - kSpareColumnPixel : outer,
                       std::max(0, outer));
    theme::set_role(this, QStringLiteral("entry_view"));

    wish_timer_ = new QTimer(this);
    wish_timer_->setSingleShot(true);
    wish_timer_->setInterval(0);
    connect(wish_timer_, &QTimer::timeout, this, &EntryView::send_wishes);
    // Any row change clears the hover (that row may be gone), re-decides the empty label and asks
    // for previews anew.
    const auto changed = [this] {
        hovered_row_ = -1;
        place_empty_label();
        schedule_wishes();
    };
    connect(model_, &QAbstractItemModel::modelReset, this, [this, changed] {
        // filled_ marks that the model has been reset at least once, so the empty label can't show
        // before the first contents arrive.
        filled_ = true;
        changed();
    });
    connect(model_, &QAbstractItemModel::rowsInserted, this, changed);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model_, &QAbstractItemModel::rowsMoved, this, changed);
    // A preview arriving for any path repaints the whole viewport of each visible view.
    connect(&store_, &PreviewStore::arrived, this, [this](const QString&) {
        if (isVisible())
            viewport()->update();
    });
    // The connection's context is the store, not the view, so it still fires while the view is
    // being destroyed. It captures the view's address, not this, to hand that address to drop().
    connect(this, &QObject::destroyed, &store_,
            [store = &store_, self = static_cast<QObject*>(this)] { store->drop(self); });
}

void EntryView::set_caption(const QString& text, const QColor& color) {
    // Only turning a caption on or off changes cell heights, so only that schedules a relayout;
    // new text or colour just repaints.
    const bool relayout = text.isEmpty() != delegate_->caption().isEmpty();
    delegate_->set_caption(text, color);
    if (relayout)
        scheduleDelayedItemsLayout();
    viewport()->update();
}

void EntryView::set_empty_text(const QString& text, const QString& object_name) {
    if (!empty_label_) {
        empty_label_ = new QLabel(this);
        empty_label_->setAlignment(Qt::AlignCenter);
        designer::mark_empty_state(empty_label_);
    }
    if (!object_name.isEmpty())
        empty_label_->setObjectName(object_name);
    empty_label_->setText(text);
    place_empty_label();
}

void EntryView::place_empty_label() {
    if (!empty_label_)
        return;
    // Shows only after the first reset, with no rows at all and a non-empty text; while loading,
    // the loading row counts as a row.
    const bool empty = filled_ && model_->rowCount() == 0 && !empty_label_->text().isEmpty();
    if (empty) {
        const EntryLook& look = delegate_->look();
        const int margin = look.margin;
        int span = width() - 2 * margin;
        // Across the columns of cards, as the text spanned the grid's.
        if (look.max_columns > 0 && look.cell.width() > 0)
            span =
                std::min(span, look.max_columns * look.cell.width() + (look.max_columns - 1) * look.spacing);
        const QSize hint = empty_label_->sizeHint();
        empty_label_->setGeometry(margin, margin, std::max(1, span), hint.height());
    }
    empty_label_->setVisible(empty);
}

void EntryView::show_loading(QWidget* loading_frame) {
    // Any earlier loading row is removed first, so at most one loading frame is ever shown.
    clear_loading();
    model_->set_loading(true);
    if (!loading_frame)
        return;
    // follow_width runs first so the column width used for the frame matches the current viewport.
    follow_width();
    const int width = delegate_->column_width(viewport()->width());
    loading_frame->setFixedSize(width,
                                std::max(loading_frame->minimumHeight(), delegate_->look().min_height));
    // setIndexWidget hands the frame to the view for row 0.
    setIndexWidget(model_->index(0), loading_frame);
}

QWidget* EntryView::loading_widget() const {
    return model_->loading() ? indexWidget(model_->index(0)) : nullptr;
}

void EntryView::clear_loading() {
    if (!model_->loading())
        return;
    if (QWidget* widget = indexWidget(model_->index(0))) {
        // The spinner is stopped before its row, and with it the widget, goes away.
        if (auto* spinner = qobject_cast<SpinnerWidget*>(designer::loading_spinner_of(widget)))
            spinner->stop();
    }
    // Removing the row deletes its widget with it.
    model_->set_loading(false);
}

QRect EntryView::entry_rect(int entry_index) const {
    const QModelIndex index = model_->index_of_entry(entry_index);
    // An out-of-range entry gives an empty rectangle.
    return index.isValid() ? visualRect(index) : QRect();
}

int EntryView::entry_at(const QPoint& viewport_pos) const {
    // -1 both over empty space and over the loading row.
    return model_->entry_index(indexAt(viewport_pos));
}

void EntryView::schedule_wishes() {
    // Several changes within one pass of the event loop collapse into a single send_wishes, run by
    // the zero-interval single-shot timer.
    if (!wish_timer_->isActive())
        wish_timer_->start();
}

void EntryView::send_wishes() {
    const int rows = model_->rowCount();
    // A hidden or empty view withdraws its wishes and marks the range unset ({-1, -1});
    // viewportEvent retries from that mark once rows paint.
    if (!isVisible() || rows == 0) {
        wished_ = {-1, -1};
        store_.drop(this);
        return;
    }
    const bool down = isWrapping();
    // The seen rectangle reaches kPreviewMargin pixels beyond the viewport on every side, so rows
    // about to scroll in are asked for too.
    const QRect seen =
        viewport()->rect().adjusted(-kPreviewMargin, -kPreviewMargin, kPreviewMargin, kPreviewMargin);
    const int start = down ? seen.top() : seen.left();
    const int end = down ? seen.bottom() : seen.right();
    // Cells run in order along the flow; cells not laid out yet (a batch still to come) lie beyond.
    const auto far_edge = [&](int row) {
        const QRect r = visualRect(model_->index(row));
        if (!r.isValid())
            return std::numeric_limits<int>::max();
        return down ? r.bottom() : r.right();
    };
    const auto near_edge = [&](int row) {
        const QRect r = visualRect(model_->index(row));
        if (!r.isValid())
            return std::numeric_limits<int>::max();
        return down ? r.top() : r.left();
    };
    // First row whose far edge reaches start; the test is monotonic because cells run in flow
    // order. With 100 px rows of 4 cells and start 250, rows 0–7 end at 199 or less, so first is
    // 8.
    int lo = 0, hi = rows;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (far_edge(mid) < start)
            lo = mid + 1;
        else
            hi = mid;
    }
    const int first = lo;
    hi = rows;
    // Continues from first to find the last row whose near edge is at or above end. With end 420,
    // rows 16–19 start at 400 and row 20 at 500, so last is 19.
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (near_edge(mid) <= end)
            lo = mid + 1;
        else
            hi = mid;
    }
    // When no row qualifies, last is first − 1 and the loop asks for nothing.
    const int last = lo - 1;
    wished_ = {first, last};
    QList<PreviewStore::Wish> wishes;
    // The range may include the loading row; entry_at gives null for it and it is skipped.
    for (int row = first; row <= last; ++row) {
        const ViewEntry* entry = model_->entry_at(model_->index(row));
        if (!entry || entry->path.isEmpty())
            continue;
        if (entry->image.preview_ready() && !entry->image.isNull())
            continue;  // drawn from the preview it brought
        // The cache setting comes from the entry's image, or from the view's own cache_ for an
        // entry without an image.
        wishes.append({entry->path, entry->image.isNull() ? cache_ : entry->image.cache()});
    }
    store_.want(this, wishes);
}

void EntryView::scrollContentsBy(int dx, int dy) {
    // A scroll changes which rows are seen.
    QListView::scrollContentsBy(dx, dy);
    schedule_wishes();
}

void EntryView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    follow_width();
    place_empty_label();
    schedule_wishes();
}

void EntryView::follow_width() {
    const EntryLook& look = delegate_->look();
    if (look.max_columns > 0 && look.cell.width() > 0) {
        // As many cells a row as the look allows, from the left: the viewport ends after the last
        // column (one pixel to spare, or the row wraps), and the scroll bar's room is kept whether it
        // shows or not.
        const int wanted = look.max_columns * look.cell.width() + (look.max_columns + 1) * look.spacing + 1;
        const QMargins now = viewportMargins();
        const int bar =
            verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? 0 : verticalScrollBar()->sizeHint().width();
        // With max_columns 3, cell 200 and spacing 8, wanted is 600 + 32 + 1 = 633. A 900 px
        // contents width, left margin 0 and a 15 px bar then give a right margin of 252. It never
        // goes below −spacing, so a narrow view still reaches the edge.
        const int right = std::max(-look.spacing, contentsRect().width() - now.left() - bar - wanted);
        if (right != now.right())
            setViewportMargins(now.left(), now.top(), right, now.bottom());
    }
    // Cells that share the width leave room for the vertical scroll bar whether it shows or not: cells
    // that widened when it hid could wrap and call it back, and the view would never settle.
    const QMargins margins = viewportMargins();
    // Column looks take the spare pixel and the scroll bar's room off the width they divide.
    int width = contentsRect().width() - margins.left() - margins.right() -
                (delegate_->look().columns > 0 ? kSpareColumnPixel : 0);
    if (verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && delegate_->look().columns > 0)
        width -= verticalScrollBar()->sizeHint().width();
    width = std::max(1, width);
    delegate_->set_view_width(width);
    // An unchanged width skips the relayout, which stops resize and relayout from feeding each
    // other; fixed-cell looks never relayout here.
    if (delegate_->look().columns <= 0 || width == laid_width_)
        return;
    laid_width_ = width;
    // The loading frame keeps the width of one column.
    if (QWidget* loading = loading_widget())
        loading->setFixedWidth(delegate_->column_width(width));
    scheduleDelayedItemsLayout();
}

void EntryView::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    place_empty_label();
    schedule_wishes();
}

void EntryView::hideEvent(QHideEvent* event) {
    QListView::hideEvent(event);
    // A hidden view asks for nothing and drops any hover, which emits entry_left when a cell was
    // hovered.
    store_.drop(this);
    set_hovered(-1, QPoint());
}

bool EntryView::viewportEvent(QEvent* event) {
    const bool handled = QListView::viewportEvent(event);
    // A batch of the layout has come in: the cells on screen may be new.
    if (event->type() == QEvent::Paint && wished_.first < 0 && model_->rowCount() > 0)
        schedule_wishes();
    return handled;
}

void EntryView::set_hovered(int row, const QPoint& global_pos) {
    if (row == hovered_row_)
        return;
    const int before = hovered_row_;
    hovered_row_ = row;
    // The previous row may have been removed, hence the bound check before repainting it.
    if (before >= 0 && before < model_->rowCount())
        viewport()->update(visualRect(model_->index(before)));
    if (row >= 0) {
        viewport()->update(visualRect(model_->index(row)));
        viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        viewport()->unsetCursor();
    }
    // entry_left fires for any previous hover, then entry_entered for the new one, so moving
    // between cells gives left, then entered.
    const int entry = row >= 0 ? model_->entry_index(model_->index(row)) : -1;
    if (before >= 0)
        emit entry_left();
    if (entry >= 0)
        emit entry_entered(entry, global_pos);
}

void EntryView::mousePressEvent(QMouseEvent* event) {
    const int entry = entry_at(event->pos());
    // Press state is kept for drag and click detection. The event is accepted without the base
    // class, so QListView's own press handling never runs.
    pressed_entry_ = entry;
    press_pos_ = event->pos();
    dragged_ = false;
    if (entry >= 0)
        emit entry_pressed(entry, event->button(), event->globalPos());
    event->accept();
}

void EntryView::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    const int row = model_->entry_index(index) >= 0 ? index.row() : -1;
    set_hovered(row, event->globalPos());
    // A drag starts on a draggable view once the pointer, left button held, has moved the
    // platform's drag distance from the press. dragged_ then blocks a second start and turns the
    // release into no click.
    if (draggable_ && (event->buttons() & Qt::LeftButton) && press_pos_ && !dragged_ && pressed_entry_ >= 0 &&
        (event->pos() - *press_pos_).manhattanLength() >= QApplication::startDragDistance())
        start_drag(pressed_entry_);
    event->accept();
}

void EntryView::mouseReleaseEvent(QMouseEvent* event) {
    const int entry = pressed_entry_;
    const bool dragged = dragged_;
    pressed_entry_ = -1;
    press_pos_.reset();
    dragged_ = false;
    // A click needs press and release over the same entry with no drag; releasing over another
    // cell or empty space emits nothing.
    if (!dragged && entry >= 0 && entry_at(event->pos()) == entry)
        emit entry_clicked(entry, event->button(), event->globalPos());
    event->accept();
}

void EntryView::mouseDoubleClickEvent(QMouseEvent* event) {
    const int entry = entry_at(event->pos());
    // A double click is also the second press of a click.
    pressed_entry_ = entry;
    press_pos_ = event->pos();
    dragged_ = false;
    if (entry >= 0) {
        emit entry_pressed(entry, event->button(), event->globalPos());
        // entry_pressed goes out for any button, entry_double_clicked only for the left one.
        if (event->button() == Qt::LeftButton)
            emit entry_double_clicked(entry);
    }
    event->accept();
}

void EntryView::leaveEvent(QEvent* event) {
    QListView::leaveEvent(event);
    set_hovered(-1, QPoint());
}

void EntryView::start_drag(int entry_index) {
    if (entry_index < 0 || entry_index >= model_->entry_count())
        return;
    const ViewEntry entry = model_->entry(entry_index);
    // Only an entry whose path is an existing regular file can be dragged; the drag carries its
    // absolute file URL.
    if (entry.path.isEmpty() || !QFileInfo(entry.path).isFile())
        return;
    dragged_ = true;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QFileInfo(entry.path).absoluteFilePath())});
    drag->setMimeData(mime);
    const QPixmap pixmap = delegate_->picture(entry, this);
    if (!pixmap.isNull()) {
        // The drag image is the cell's picture fitted into 80×80, with the hot spot at its centre.
        const QPixmap thumb = device_pixmap::fitted(pixmap, QSize(80, 80), this);
        drag->setPixmap(thumb);
        const QSize shown = device_pixmap::logical_size(thumb);
        drag->setHotSpot(QPoint(shown.width() / 2, shown.height() / 2));
    }
    drag_runner::run(drag);
}
