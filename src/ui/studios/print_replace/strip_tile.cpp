/*
 * A fixed square frame with one centred label, whose picture arrives later from an asynchronous
 * preview load. Clicks go to on_press when it is set.
 */
#include "ui/studios/print_replace/strip_tile.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int kMargin = 4;
}

// The picture side is clamped to the frame's inside and kept at least 1. A frame of 72 and a side
// of 80 give 64, and a frame of 6 gives 1.
StripTile::StripTile(const HistoryImage& image_, const QString& path, int frame_side, int image_side,
                     QWidget* parent)
    : QFrame(parent),
      image(image_),
      image_path(path),
      image_side_(std::max(1, std::min(image_side, frame_side - 2 * kMargin))) {
    setObjectName(QStringLiteral("history_tile"));
    setFixedSize(frame_side, frame_side);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(
        QStringLiteral("QFrame#history_tile { background: #FAFAFA; border-radius: 8px;"
                       " border: 2px solid transparent; }"
                       "QFrame#history_tile:hover { border: 2px solid #6750A4; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    image_label = new QLabel(this);
    image_label->setAlignment(Qt::AlignCenter);
    image_label->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    layout->addWidget(image_label);
    // The label stays empty until the preview has loaded; the tile is passed as the load's
    // context.
    image.load_preview_async(
        this, [this] { image_label->setPixmap(image.thumbnail(QSize(image_side_, image_side_))); });
}

void StripTile::mousePressEvent(QMouseEvent* event) {
    // A set on_press takes the whole press, so QFrame's handling is skipped.
    if (on_press)
        on_press(event);
    else
        QFrame::mousePressEvent(event);
}
