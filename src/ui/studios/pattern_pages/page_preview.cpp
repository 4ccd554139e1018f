/*
 * Shows and hides a frameless tooltip window holding a display-sized preview of an image file. The
 * caller owns the label pointer: show creates the label on first use and reuses it on later calls.
 */
#include "ui/studios/pattern_pages/page_preview.h"

#include "ui/common/theme.h"
#include "ui/widgets/device_pixmap.h"

#include <QCursor>
#include <QFileInfo>
#include <QLabel>

void PagePreview::show(QLabel*& label, QWidget* parent, const QString& image_path, const QPoint& global_pos,
                       const PreviewCache* cache) {
    // An empty or missing path shows nothing and leaves any existing label as it is.
    if (image_path.isEmpty() || !QFileInfo::exists(image_path))
        return;
    // Display-sized from the cache: hovering never decodes a full 4K picture.
    const QImage preview = cache ? cache->load(image_path) : PreviewCache::decode_preview(image_path);
    if (preview.isNull())
        return;
    // Created once; later calls only update its picture, size and position.
    if (!label) {
        label = new QLabel(parent, Qt::ToolTip | Qt::FramelessWindowHint);
        label->setObjectName(QStringLiteral("page_hover_preview"));
        label->setAlignment(Qt::AlignCenter);
        // A window of its own, with or without a parent.
        theme::install(label, {QStringLiteral("hover_preview")});
    }
    const int side = PreviewCache::kPreviewSide;
    const QPixmap picture = device_pixmap::fitted(preview, QSize(side, side), label);
    label->setPixmap(picture);
    // The window is the picture's logical size plus 8 pixels in each dimension.
    label->setFixedSize(device_pixmap::logical_size(picture) + QSize(8, 8));
    // Placed 16 pixels right of and below the given global point.
    label->move(global_pos + QPoint(16, 16));
    label->show();
    label->raise();
}

void PagePreview::hide(QLabel* label) {
    if (label)
        label->hide();
}
