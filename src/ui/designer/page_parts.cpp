#include "ui/designer/page_parts.h"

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
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; border: none; }"
                       "QScrollArea > QWidget#qt_scrollarea_viewport { background: transparent; }") +
        MainWindow::SCROLLBAR_STYLE);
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
