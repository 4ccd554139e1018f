/*
 * A home-page card for one feature: an icon tile and an arrow above a title and a wrapping
 * description. A left press, Space, Return, Enter or the accessibility press emits clicked with
 * the feature key. Arrow keys move focus to the visible sibling card that neighbour picks from the
 * cards' geometry. This lets a grid of cards in one parent be walked from the keyboard.
 */
#include "ui/widgets/feature_card.h"

#include "core/platform.h"
#include "ui/common/accessible.h"
#include "ui/common/size_roles.h"
#include "ui/common/theme.h"
#include "ui/common/theme_focus.h"
#include "ui/widgets/line_icon.h"
#include "ui/widgets/widget_fonts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

FeatureCard::FeatureCard(const QString& feature_key, const QString& icon_name, const QString& title,
                         const QString& description, QWidget* parent)
    : QFrame(parent), feature_key_(feature_key) {
    const bool win = platform::is_windows();
    // Only the height has a floor; the width comes from the parent's layout.
    setMinimumHeight(148);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    theme::show_focus_ring(this);
    // The interface first: naming asks for one, which a screen reader keeps.
    accessible::speak_as_button(this, [this] { emit clicked(feature_key_); });
    accessible::name(this, title, description);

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
    // The margin-free layout centres the icon in the tile.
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
    // Wrapping lets a long description grow the card beyond its minimum height.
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

void FeatureCard::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A held key opens the tool once.
            if (!event->isAutoRepeat())
                emit clicked(feature_key_);
            // Accepted even on auto-repeat, so a held key does not reach the parent.
            event->accept();
            return;
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            // With no card in that direction focus stays put. The key is still accepted, so it
            // goes no further.
            if (FeatureCard* next = neighbour(event->key()))
                next->setFocus(Qt::TabFocusReason);
            event->accept();
            return;
        default:
            QFrame::keyPressEvent(event);
    }
}

FeatureCard* FeatureCard::neighbour(int key) const {
    // Without a parent there are no siblings to move to.
    if (!parentWidget())
        return nullptr;
    const QPoint from = geometry().center();
    FeatureCard* best = nullptr;
    int best_score = 0;
    for (FeatureCard* card :
         parentWidget()->findChildren<FeatureCard*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Hidden cards are skipped, so a filtered grid leaves no invisible stops.
        if (card == this || !card->isVisible())
            continue;
        const QPoint d = card->geometry().center() - from;
        // Distance along the arrow counts once, across it twice: the card in the same row or column wins.
        int along = 0;
        int across = 0;
        switch (key) {
            case Qt::Key_Left:
                along = -d.x(), across = std::abs(d.y());
                break;
            case Qt::Key_Right:
                along = d.x(), across = std::abs(d.y());
                break;
            case Qt::Key_Up:
                along = -d.y(), across = std::abs(d.x());
                break;
            default:
                along = d.y(), across = std::abs(d.x());
                break;
        }
        // Cards level with or behind this one along the arrow are not candidates.
        if (along <= 0)
            continue;
        // Example: pressing Right from (100, 100), a card centred at (300, 100) scores 200, and
        // one at (250, 180) scores 150 + 160 = 310, so the card in the same row wins.
        const int score = along + 2 * across;
        // The strict comparison keeps the first card found, in child order, when scores tie.
        if (!best || score < best_score) {
            best = card;
            best_score = score;
        }
    }
    // This is nullptr when no visible sibling lies in that direction.
    return best;
}
