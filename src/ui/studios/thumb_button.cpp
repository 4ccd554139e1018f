/*
 * A fixed-size square button that shows a history picture's thumbnail once its preview has loaded,
 * and reports the pointer entering and leaving through the optional on_enter and on_leave
 * callbacks. Callers can use these to show and hide something near the cursor.
 */
#include "ui/studios/thumb_button.h"

#include <QCursor>
#include <QEnterEvent>
#include <QIcon>

ThumbButton::ThumbButton(const HistoryImage& image_, const QString& path, const QString& accent,
                         QWidget* parent)
    : QPushButton(parent), image(image_), image_path(path) {
    setObjectName(QStringLiteral("thumb_button"));
    setFixedSize(kSide, kSide);
    setIconSize(QSize(kIconSide, kIconSide));
    setCursor(Qt::PointingHandCursor);
    if (!accent.isEmpty())
        setStyleSheet(
            QStringLiteral("QPushButton#thumb_button { background: #FAFAFA; border: 2px solid transparent;"
                           " border-radius: 8px; padding: 0; }"
                           "QPushButton#thumb_button:hover { border: 2px solid %1; }")
                .arg(accent));
    // The icon is set only when the preview callback runs; until then the button shows no icon.
    image.load_preview_async(this, [this] { setIcon(QIcon(image.thumbnail(QSize(kIconSide, kIconSide)))); });
}

void ThumbButton::enterEvent(QEvent* event) {
    QPushButton::enterEvent(event);
    if (on_enter) {
        const auto* enter = dynamic_cast<QEnterEvent*>(event);
        // The global position comes from the event when it is a QEnterEvent; otherwise the
        // cursor's current global position is used.
        on_enter(enter ? enter->globalPos() : QCursor::pos());
    }
}

void ThumbButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    if (on_leave)
        on_leave();
}
