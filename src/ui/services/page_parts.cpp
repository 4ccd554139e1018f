/*
 * Shared setup for the designer's pages. It applies the host's palette and theme sheet, gives
 * scroll areas a common frameless, vertical-only look, and empties layouts while deferring widget
 * deletion, since a refresh may be running inside an event of one of those widgets.
 */
#include "ui/services/page_parts.h"

#include "core/platform.h"
#include "ui/common/theme.h"
#include "ui/services/size_profile.h"

#include <QLayout>
#include <QPalette>
#include <QScrollArea>
#include <QWidget>

namespace page_parts {

void dress_host(QWidget* host) {
    QPalette pal = host->palette();
    pal.setColor(QPalette::Window, theme::color(theme::Role::canvas));
    pal.setColor(QPalette::WindowText, theme::color(theme::Role::ink));
    host->setPalette(pal);
    // Without auto-fill the Window colour set above would not be painted behind the host.
    host->setAutoFillBackground(true);
    // After the palette, which the sheet's style keeps from its first polish on.
    theme::install(
        host,
        {QStringLiteral("designer"), QStringLiteral("widgets"), QStringLiteral("studios"),
         QStringLiteral("scrollbar"), QStringLiteral("h_scrollbar"), QStringLiteral("result_menu")},
        {{QStringLiteral("win"), platform::is_windows()},
         {QStringLiteral("profile"), size_profile::windows_profile()}});
}

QScrollArea* transparent_scroll_area(QWidget* parent, const QString& object_name) {
    auto* scroll = new QScrollArea(parent);
    dress_scroll_area(scroll, object_name);
    return scroll;
}

void dress_scroll_area(QScrollArea* scroll, const QString& object_name) {
    // An empty name keeps whatever name the area already has.
    if (!object_name.isEmpty())
        scroll->setObjectName(object_name);
    scroll->setFrameShape(QFrame::NoFrame);
    // A container, not a Tab stop: Tab goes through the controls inside and the area scrolls each into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The inner widget is resized to fit the viewport; with the horizontal bar always off, it
    // follows the area's width.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    theme::set_role(scroll, QStringLiteral("page_scroll"));
    theme::set_property(scroll, "scrollbars", QStringLiteral("vertical"));
}

void clear_layout(QLayout* layout) {
    // takeAt(0) returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        // This frees the layout's item; a widget it held is deleted only by the deleteLater above.
        delete item;
    }
}

}  // namespace page_parts
