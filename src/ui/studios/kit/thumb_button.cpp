/*
 * A square history-strip button that sets its thumbnail icon once the preview loads asynchronously
 * and passes pointer enter and leave to optional callbacks.
 */
#include "ui/studios/kit/thumb_button.h"

#include "ui/common/theme.h"

#include <QCursor>
#include <QEnterEvent>
#include <QIcon>

ThumbButton::ThumbButton(const HistoryImage& image_, const QString& path, std::optional<theme::Role> accent,
                         QWidget* parent)
    : QPushButton(parent), image(image_), image_path(path) {
    setObjectName(QStringLiteral("thumb_button"));
    setFixedSize(kSide, kSide);
    setIconSize(QSize(kIconSide, kIconSide));
    setCursor(Qt::PointingHandCursor);
    // Without an accent the button keeps its default role and gets no accent colour.
    if (accent) {
        theme::set_role(this, QStringLiteral("thumb"));
        theme::set_accent(this, *accent);
    }
    image.load_preview_async(this,
                             [this] { setIcon(QIcon(image.thumbnail(QSize(kIconSide, kIconSide), this))); });
}

void ThumbButton::enterEvent(QEvent* event) {
    QPushButton::enterEvent(event);
    if (on_enter) {
        // The event's own position is used when it is a QEnterEvent; otherwise the cursor's
        // current screen position stands in.
        const auto* enter = dynamic_cast<QEnterEvent*>(event);
        on_enter(enter ? enter->globalPos() : QCursor::pos());
    }
}

void ThumbButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    if (on_leave)
        on_leave();
}
