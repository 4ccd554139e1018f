#include "ui/designer/page_parts.h"

#include "ui/common/theme.h"
#include "ui/designer/main_window.h"

#include <QLayout>
#include <QScrollArea>
#include <QWidget>

namespace page_parts {

QScrollArea* transparent_scroll_area(QWidget* parent, const QString& object_name) {
    auto* scroll = new QScrollArea(parent);
    if (!object_name.isEmpty())
        scroll->setObjectName(object_name);
    scroll->setFrameShape(QFrame::NoFrame);
    // A container, not a Tab stop: Tab goes through the controls inside and the area scrolls each into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    theme::set_role(scroll, QStringLiteral("page_scroll"));
    theme::set_property(scroll, "scrollbars", QStringLiteral("vertical"));
    return scroll;
}

void clear_layout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
}

}  // namespace page_parts
