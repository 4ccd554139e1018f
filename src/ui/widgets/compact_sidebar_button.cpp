/*
 * A clickable navigation entry drawn as a line icon over a label, with a rounded fill painted from
 * background_. The marked state changes only from outside, through setChecked. apply_state turns
 * that state into the icon colour, the label's checked property and the fill. While the entry is
 * unmarked, hover swaps in the hover fill. A left press, Space, Return, Enter or the accessibility
 * press action emits clicked.
 */
#include "ui/widgets/compact_sidebar_button.h"

#include "core/platform.h"
#include "ui/common/accessible.h"
#include "ui/common/theme.h"
#include "ui/common/theme_focus.h"
#include "ui/widgets/line_icon.h"
#include "ui/widgets/widget_fonts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// These colours are read once, when the statics are initialised, so every button shares the same
// values.
const QColor kNormal = theme::color(theme::Role::slate);
const QColor kChecked = theme::color(theme::Role::indigo);
const QColor kCheckedBackground = theme::color(theme::Role::indigo_tint);
const QColor kHoverBackground = theme::color(theme::Role::soft);
constexpr double kRadius = 12;
}  // namespace

CompactSidebarButton::CompactSidebarButton(const QString& icon_name, const QString& label_text,
                                           QWidget* parent, int icon_size, int text_size)
    : QWidget(parent) {
    const bool win = platform::is_windows();
    if (icon_size <= 0)
        icon_size = win ? 24 : 22;
    if (text_size <= 0)
        text_size = win ? 13 : 10;
    setFixedSize(win ? QSize(164, 100) : QSize(72, 68));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    theme::show_focus_ring(this);
    // An unmarked entry paints nothing to read the corners from; the ring takes the marked fill's.
    theme::set_focus_radius(this, kRadius);
    // The accessibility press emits clicked just as a mouse press does, and the checked state is
    // reported from checked_.
    accessible::speak_as_button(
        this, [this] { emit clicked(); }, [this] { return checked_; });
    accessible::name(this, label_text);

    auto* layout = new QVBoxLayout(this);
    if (win)
        layout->setContentsMargins(10, 6, 10, 6);
    else
        layout->setContentsMargins(4, 8, 4, 8);
    layout->setSpacing(4);
    layout->setAlignment(Qt::AlignCenter);

    icon_ = new LineIcon(icon_name, icon_size, kNormal, this);
    layout->addWidget(icon_, 0, Qt::AlignHCenter);

    label_ = new QLabel(label_text, this);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    // The label stays on one line, held to at most the maximum width set below.
    label_->setWordWrap(false);
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    label_->setMaximumWidth(win ? 152 : 68);
    label_->setTextInteractionFlags(Qt::NoTextInteraction);
    label_->setFont(widget_fonts::platform_font(text_size));
    theme::set_role(label_, QStringLiteral("sidebar_label"));
    layout->addWidget(label_);

    // Applied once here so the icon colour, label property and fill match the unmarked state
    // before the entry is first shown.
    apply_state();
}

void CompactSidebarButton::setChecked(bool checked) {
    checked_ = checked;
    // Changing the mark never emits clicked; only user input does.
    apply_state();
}

void CompactSidebarButton::apply_state() {
    const QColor fg = checked_ ? kChecked : kNormal;
    // Unmarked, the fill is transparent, which paintEvent skips. Hover then overwrites background_
    // until leaveEvent calls apply_state again.
    background_ = checked_ ? kCheckedBackground : QColor(Qt::transparent);
    icon_->setColor(fg);
    theme::set_property(label_, "checked", checked_);
    update();
}

void CompactSidebarButton::mousePressEvent(QMouseEvent* event) {
    // Only the left button emits; every press still reaches QWidget's handling.
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QWidget::mousePressEvent(event);
}

void CompactSidebarButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A held key opens the page once.
            if (!event->isAutoRepeat())
                emit clicked();
            // Accepted even on auto-repeat, so a held key does not reach the parent.
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void CompactSidebarButton::enterEvent(QEvent* event) {
    // A marked entry keeps its marked fill under the pointer.
    if (!checked_) {
        background_ = kHoverBackground;
        update();
    }
    QWidget::enterEvent(event);
}

void CompactSidebarButton::leaveEvent(QEvent* event) {
    // Restores the fill for the current state, which also drops the hover fill.
    apply_state();
    QWidget::leaveEvent(event);
}

void CompactSidebarButton::paintEvent(QPaintEvent*) {
    // With a transparent fill nothing is painted, leaving the parent's background visible.
    if (background_.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background_);
    // The rounded rectangle covers the whole widget, with the same radius the focus ring is given.
    painter.drawRoundedRect(rect(), kRadius, kRadius);
}
