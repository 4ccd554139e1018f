#include "ui/designer/page_parts.h"

#include "ui/common/theme.h"
#include "ui/designer/main_window.h"

#include "ui/widgets/widget_fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QWidget>

namespace page_parts {

QScrollArea* transparent_scroll_area(QWidget* parent, const QString& object_name) {
    auto* scroll = new QScrollArea(parent);
    if (!object_name.isEmpty())
        scroll->setObjectName(object_name);
    scroll->setFrameShape(QFrame::NoFrame);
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

QHBoxLayout* make_header(MainWindow& window, QWidget* page, const QString& title) {
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* back = new QPushButton(page);
    back->setObjectName(page->objectName() + QStringLiteral("_back_btn"));
    window._apply_feature_back_button_style(back);
    // Straight to the home page: the top-bar title and the sidebar marks stay as they were.
    QObject::connect(back, &QPushButton::clicked, page,
                     [&window] { window.stacked_widget->setCurrentIndex(0); });
    header->addWidget(back);
    auto* heading = new QLabel(title, page);
    heading->setObjectName(page->objectName() + QStringLiteral("_heading"));
    heading->setFont(widget_fonts::font(theme::family(theme::Family::system_ui), 20, QFont::Medium));
    theme::set_role(heading, QStringLiteral("page_heading"));
    header->addWidget(heading);
    header->addStretch();
    return header;
}

}  // namespace page_parts
