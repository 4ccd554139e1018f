/*
 * Builds the home page: a transparent scroll area around a section that holds a heading and a
 * two-column grid of feature cards. The grid has one card for each entry that
 * feature_catalogue::home_cards returns, in the same order. Each card's clicked signal goes to
 * on_feature_clicked, so the grid holds no navigation of its own.
 */
#include "ui/common/theme.h"
#include "ui/designer/main_window.h"
#include "ui/services/feature_catalogue.h"
#include "ui/services/page_parts.h"

#include "ui/widgets/feature_card.h"
#include "ui/widgets/widget_fonts.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

QWidget* MainWindow::create_home_page() {
    auto* scroll = page_parts::transparent_scroll_area(this, QStringLiteral("home_page"));
    QWidget* tools = create_tools_section();
    scroll->setWidget(tools);
    return scroll;
}

QWidget* MainWindow::create_tools_section() {
    auto* section = new QWidget();
    section->setObjectName(QStringLiteral("tools_section"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(20);

    auto* heading = new QLabel(QStringLiteral("全部工具"), section);
    heading->setObjectName(QStringLiteral("tools_heading"));
    heading->setFont(widget_fonts::font(theme::family(theme::Family::system_ui), 16, QFont::Medium));
    layout->addWidget(heading);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(20);
    // Equal stretch on both columns keeps the two card columns the same width as the window
    // resizes.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    const std::vector<const feature_catalogue::FeatureInfo*> cards = feature_catalogue::home_cards();
    for (int i = 0; i < int(cards.size()); ++i) {
        const feature_catalogue::FeatureInfo& c = *cards[i];
        auto* card = new FeatureCard(c.key, c.icon, c.title, c.blurb, section);
        card->setObjectName(QStringLiteral("feature_card_") + c.key);
        connect(card, &FeatureCard::clicked, this, &MainWindow::on_feature_clicked);
        // Index i goes to row i / 2, column i % 2. With five cards, index 4 lands at row 2, column
        // 0, so the last row holds one card.
        grid->addWidget(card, i / 2, i % 2);
    }
    layout->addLayout(grid);
    // The trailing stretch keeps the cards packed at the top when the page is taller than the
    // grid.
    layout->addStretch();
    return section;
}
