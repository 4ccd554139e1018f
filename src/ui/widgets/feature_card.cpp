#include "ui/widgets/feature_card.h"

#include "core/platform.h"
#include "ui/common/style_sheets.h"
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
    setStyleSheet(
        QStringLiteral("FeatureCard { background: #FFFFFF; border: 1px solid #E0D7EA; border-radius: 14px; }"
                       "FeatureCard:hover { background: #FFFBFE; border: 1.5px solid #6750A4; }"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(8);

    auto* icon_row = new QHBoxLayout();
    icon_row->setContentsMargins(0, 0, 0, 0);
    const int tile_side = win ? 61 : 34;
    auto* tile = new QFrame(this);
    tile->setObjectName(QStringLiteral("feature_icon_tile"));
    tile->setFixedSize(tile_side, tile_side);
    tile->setStyleSheet(QStringLiteral("QFrame#feature_icon_tile { background: #F3EDF7; border: none; "
                                       "border-radius: %1px; }")
                            .arg(win ? 17 : 10));
    auto* tile_layout = new QHBoxLayout(tile);
    tile_layout->setContentsMargins(0, 0, 0, 0);
    tile_layout->addWidget(new LineIcon(icon_name, win ? 34 : 17, QColor(0x67, 0x50, 0xA4), tile), 0,
                           Qt::AlignCenter);
    icon_row->addWidget(tile);
    icon_row->addStretch();
    auto* arrow = new QLabel(QStringLiteral("→"), this);
    style_sheets::set_own(arrow, QStringLiteral("color: #B2A8C2; background: transparent; border: none;"));
    icon_row->addWidget(arrow);
    layout->addLayout(icon_row);

    title_ = new QLabel(title, this);
    style_sheets::set_own(title_, QStringLiteral("color: #2B233C; background: transparent; border: none;"));
    title_->setFont(win ? widget_fonts::font(QStringLiteral("Microsoft YaHei"), 18, QFont::DemiBold)
                        : widget_fonts::font(QStringLiteral(".AppleSystemUIFont"), 19, QFont::Medium));
    layout->addWidget(title_);

    description_ = new QLabel(description, this);
    description_->setWordWrap(true);
    style_sheets::set_own(description_,
                          QStringLiteral("color: #6F6484; background: transparent; border: none;"));
    // 5 points on Windows on purpose: the window's typography pass lifts every label to at least 11.
    description_->setFont(win ? widget_fonts::font(QStringLiteral("Microsoft YaHei"), 5)
                              : widget_fonts::font(QStringLiteral(".AppleSystemUIFont"), 12));
    layout->addWidget(description_);
}

void FeatureCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit clicked(feature_key_);
    QFrame::mousePressEvent(event);
}
