/*
 * Provides three pieces for a sideways strip of history thumbnails. HistoryStrip keeps its tiles
 * in a horizontal layout whose last item is a stretch, so every count and index skips that final
 * item and new tiles go just before it. HistoryTile is a fixed-size frame that loads its image's
 * preview asynchronously and hands press, enter and leave to optional callbacks. TileStrip paints
 * its tiles as cells of an entry view instead, and recentres them vertically on each geometry
 * update.
 */
#include "ui/studios/kit/history_strip.h"

#include "ui/common/theme.h"

#include <QCursor>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

HistoryStrip::HistoryStrip(int max_height, QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("history_strip"));
    setFrameShape(QFrame::NoFrame);
    // Its tiles answer the pointer only, so a Tab stop here would show and do nothing.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    // Fixed: a strip given only a maximum shrinks below its tiles and cuts them.
    setFixedHeight(max_height);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    theme::set_property(this, "scrollbars", QStringLiteral("horizontal"));
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("history_strip_content"));
    row_ = new QHBoxLayout(content_);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(8);
    // The stretch is added once here and must stay the row's last item: clear, add and
    // thumbnail_count all count on it.
    row_->addStretch();
    setWidget(content_);
}

void HistoryStrip::clear() {
    // Stops at one item so the trailing stretch survives; takeAt(0) always takes the current front
    // tile.
    while (row_->count() > 1) {
        QLayoutItem* item = row_->takeAt(0);
        // Later: a press on the tile may be what led here.
        if (QWidget* w = item->widget()) {
            // Hidden at once so the tile disappears before its deferred deletion runs.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands the layout item over, so it is deleted here; the widget itself is left to
        // deleteLater.
        delete item;
    }
}

void HistoryStrip::add(QWidget* thumbnail) {
    thumbnail->setParent(content_);
    // count() - 1 is the stretch's index: with two tiles the count is 3 and the new tile goes to
    // index 2, just before the stretch.
    row_->insertWidget(row_->count() - 1, thumbnail);
}

int HistoryStrip::thumbnail_count() const {
    // An empty strip still holds the stretch, so its count of 1 reports 0 tiles.
    return row_->count() - 1;
}

QWidget* HistoryStrip::thumbnail(int index) const {
    if (index < 0 || index >= thumbnail_count())
        return nullptr;
    // The range check above keeps itemAt off the stretch, whose widget() would be null.
    return row_->itemAt(index)->widget();
}

namespace {
// The tile's inner margin on each side; the picture side is capped at the tile's smaller side
// minus twice this.
constexpr int kTileMargin = 4;
}

// The picture side is clamped to the frame's inside and to at least 1: a 64×80 tile with the
// default 72 gives min(72, 64 − 8) = 56, and a tile 8 px across or smaller gives 1.
HistoryTile::HistoryTile(const HistoryImage& image_, const QString& path, const QSize& size,
                         theme::Role accent, QWidget* parent, int image_side)
    : QFrame(parent),
      image(image_),
      image_path(path),
      image_side_(
          std::max(1, std::min(image_side, std::min(size.width(), size.height()) - 2 * kTileMargin))) {
    setObjectName(QStringLiteral("history_tile"));
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    theme::set_accent(this, accent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kTileMargin, kTileMargin, kTileMargin, kTileMargin);
    image_label = new QLabel(this);
    image_label->setObjectName(QStringLiteral("history_tile_image"));
    image_label->setAlignment(Qt::AlignCenter);
    theme::set_role(image_label, QStringLiteral("tile_image"));
    layout->addWidget(image_label);
    // Until the preview arrives the label is empty and current_pixmap null; the callback then asks
    // for a square thumbnail of image_side_ and keeps it for the current_pixmap property that
    // drags read.
    image.load_preview_async(this, [this] {
        current_pixmap = image.thumbnail(QSize(image_side_, image_side_), image_label);
        image_label->setPixmap(current_pixmap);
    });
}

void HistoryTile::set_image_alignment(Qt::Alignment alignment) {
    image_label->setAlignment(alignment);
}

// A set on_press takes the press entirely; without one the event goes to QFrame's own handling.
void HistoryTile::mousePressEvent(QMouseEvent* event) {
    if (on_press)
        on_press(event);
    else
        QFrame::mousePressEvent(event);
}

void HistoryTile::enterEvent(QEvent* event) {
    // The base handler runs first, then the callback.
    QFrame::enterEvent(event);
    if (on_enter) {
        const auto* enter = dynamic_cast<QEnterEvent*>(event);
        // Falls back to the cursor's current position when the event is not a QEnterEvent.
        on_enter(enter ? enter->globalPos() : QCursor::pos());
    }
}

void HistoryTile::leaveEvent(QEvent* event) {
    QFrame::leaveEvent(event);
    if (on_leave)
        on_leave();
}

TileStrip::TileStrip(const EntryLook& look, int height, QWidget* parent) : EntryView(look, parent) {
    setObjectName(QStringLiteral("history_strip"));
    setWrapping(false);
    setFixedHeight(height);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    theme::set_property(this, "scrollbars", QStringLiteral("horizontal"));
    // The tiles start at the strip's edge; spacing lies between them only.
    setViewportMargins(-look.spacing, -look.spacing, 0, 0);
}

// Recomputes the top margin after each layout pass: with height 100, a visible 12 px bar, cell
// height 72 and spacing 8, top is (100 − 12 − 72) / 2 − 8 = 0, the − spacing cancelling the
// spacing above the first cell.
void TileStrip::updateGeometries() {
    EntryView::updateGeometries();
    const EntryLook& look = delegate()->look();
    const int bar = horizontalScrollBar()->isVisible() ? horizontalScrollBar()->height() : 0;
    const int top = std::max(0, (height() - bar - look.cell.height()) / 2) - look.spacing;
    const QMargins now = viewportMargins();
    // Only a changed margin is set, so repeated layout passes do not reapply the same value.
    if (now.top() != top)
        setViewportMargins(now.left(), top, now.right(), now.bottom());
}

QString TileStrip::thumbnail_path(int index) const {
    // Out-of-range indexes, including any index on an empty history, give an empty path.
    if (index < 0 || index >= thumbnail_count())
        return QString();
    return entries()->entry(index).path;
}
