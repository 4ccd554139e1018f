#include "ui/services/library_card.h"

#include "ui/services/preview_cache.h"

#include <QFileInfo>
#include <QMouseEvent>

LibraryCard::LibraryCard(QWidget* parent) : QFrame(parent) {
    setCursor(Qt::PointingHandCursor);
}

void LibraryCard::mousePressEvent(QMouseEvent* event) {
    // With a handler set, the press never reaches QFrame's own handling.
    if (on_press) {
        // A copy: the handler may refresh the page, which schedules this card's deletion.
        const auto handler = on_press;
        handler(event);
        return;
    }
    QFrame::mousePressEvent(event);
}

namespace library_cards {

// When the path names no regular file, no decode is tried.
QPixmap preview(const PreviewCache* cache, const QString& image_path) {
    if (image_path.isEmpty() || !QFileInfo(image_path).isFile())
        return QPixmap();
    // Without a cache the picture is still fitted to preview size, but nothing is kept on disk.
    const QImage image = cache ? cache->load(image_path) : PreviewCache::decode_preview(image_path);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

}  // namespace library_cards
