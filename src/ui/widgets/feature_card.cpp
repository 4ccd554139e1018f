#include "ui/widgets/feature_card.h"

#include "core/platform.h"
#include "ui/common/size_roles.h"
#include "ui/common/theme.h"
#include "ui/widgets/line_icon.h"
#include "ui/widgets/widget_fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

FeatureCard::FeatureCard(const QString& feature_key, const QString& icon_name, const QString& title,
                         const QString& description, QWidget* parent)
    : QFrame(parent), feature_key_(feature_key) {
    const bool win = platform::is_windows();
    setMinimumHeight(148);
    setCursor(Qt::PointingHandCursor);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(8);

    auto* icon_row = new QHBoxLayout();
    icon_row->setContentsMargins(0, 0, 0, 0);
    const int tile_side = win ? 61 : 34;
    auto* tile = new QFrame(this);
    tile->setObjectName(QStringLiteral("feature_icon_tile"));
    tile->setFixedSize(tile_side, tile_side);
    auto* tile_layout = new QHBoxLayout(tile);
    tile_layout->setContentsMargins(0, 0, 0, 0);
    tile_layout->addWidget(new LineIcon(icon_name, win ? 34 : 17, theme::color(theme::Role::accent), tile), 0,
                           Qt::AlignCenter);
    icon_row->addWidget(tile);
    icon_row->addStretch();
    auto* arrow = new QLabel(QStringLiteral("→"), this);
    theme::set_role(arrow, QStringLiteral("feature_arrow"));
    icon_row->addWidget(arrow);
    layout->addLayout(icon_row);

    title_ = new QLabel(title, this);
    theme::set_role(title_, QStringLiteral("feature_title"));
    size_roles::marked(title_, size_roles::SizeRole::heading);
    title_->setFont(win ? widget_fonts::font(theme::family(theme::Family::yahei), 18, QFont::DemiBold)
                        : widget_fonts::font(theme::family(theme::Family::system_ui), 19, QFont::Medium));
    layout->addWidget(title_);

    description_ = new QLabel(description, this);
    description_->setWordWrap(true);
    theme::set_role(description_, QStringLiteral("feature_description"));
    // 5 points on Windows on purpose: the window's typography pass lifts every label to at least 11.
    description_->setFont(win ? widget_fonts::font(theme::family(theme::Family::yahei), 5)
                              : widget_fonts::font(theme::family(theme::Family::system_ui), 12));
    layout->addWidget(description_);
}

void FeatureCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit clicked(feature_key_);
    QFrame::mousePressEvent(event);
}
