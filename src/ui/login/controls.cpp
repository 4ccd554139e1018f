/*
 * Builds the sign-in window's styled controls: a spinning loading indicator, a line edit with
 * focus signals, pill buttons and tabs, radio buttons, eye toggles, labels and the send-code
 * button. Fonts and heights mostly come from ui_tokens, and styling comes from roles and sheets
 * set through theme. AppleButton and TabButton keep fully rounded ends by calling apply_pill again
 * on every resize, each with its own remembered radius, so the sheet is replaced only when the
 * height changes. AppleButton's spinner sits inside the button and runs only between show_loading
 * and hide_loading.
 */
#include "ui/login/controls.h"
#include "ui/common/accessible.h"

#include "ui/common/theme.h"
#include "ui/common/theme_focus.h"
#include "ui/login/design_tokens.h"

#include <QColor>
#include <QFocusEvent>
#include <QPainter>

namespace login_ui {

namespace {

QFont font_of(const QString& family, int point_size, QFont::Weight weight) {
    QFont f(family);
    f.setPointSize(point_size);
    f.setWeight(weight);
    return f;
}

QString token_family(const QVariantMap& tokens) {
    // The "is_windows" token picks the family: yahei when true, roboto otherwise, including when
    // the token is missing.
    return theme::family(tokens.value(QStringLiteral("is_windows")).toBool() ? theme::Family::yahei
                                                                             : theme::Family::roboto);
}

// Fully rounded ends, from the height the button really has (see login_pill.qss); `fill` holds the rules
// of a colour the window's sheet does not know.
void apply_pill(QPushButton* button, const QVariantMap& fill, int* applied_radius) {
    // Half the height, rounded down: a 56-pixel button gets radius 28, a 41-pixel one 20.
    const int radius = button->height() / 2;
    // Returns early when the radius is unchanged, so repeated resizes at the same height leave the
    // sheet alone.
    if (radius == *applied_radius)
        return;
    *applied_radius = radius;
    // An unchecked tab has no fill to read its corners from.
    theme::set_focus_radius(button, radius);
    QVariantMap values = fill;
    values.insert(QStringLiteral("radius"), radius);
    // An empty fill uses the shared pill sheet; a custom fill uses the colour sheet, filled with
    // its fill, hover and pressed values plus the radius.
    theme::set_own_sheet(
        button, fill.isEmpty() ? QStringLiteral("login_pill") : QStringLiteral("login_button_colour"),
        values);
}

}  // namespace

LoadingSpinner::LoadingSpinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(24, 24);
    // Each 30 ms tick turns 10 degrees, so a full turn takes 36 ticks, about 1.08 seconds.
    timer_.setInterval(30);
    connect(&timer_, &QTimer::timeout, this, &LoadingSpinner::rotate);
}

void LoadingSpinner::start() {
    // Resetting to 0 makes every loading run begin at the same angle.
    angle = 0;
    timer_.start();
    show();
}

void LoadingSpinner::stop() {
    timer_.stop();
    hide();
}

void LoadingSpinner::rotate() {
    angle = (angle + 10) % 360;
    update();
}

void LoadingSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(angle);
    // Eight strokes 45 degrees apart fade from alpha 255 to 80 in steps of 25 to form the trailing
    // tail. Each runs from 6 to 10 pixels out, inside the 24-pixel square whose centre is 12
    // pixels from every edge.
    for (int k = 0; k < 8; ++k) {
        p.rotate(45);
        QColor stroke = theme::color(theme::Role::spinner_green);
        stroke.setAlpha(255 - 25 * k);
        QPen pen(stroke, 3);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(0, -6), QPointF(0, -10));
    }
}

AppleInput::AppleInput(const QString& placeholder, QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(placeholder);
    const QVariantMap t = ui_tokens();
    QFont f(token_family(t));
    // Five points below the token size, never under 9: an input_font of 18 gives 13, and one of 12
    // gives 9.
    f.setPointSize(std::max(9, t.value(QStringLiteral("input_font")).toInt() - 5));
    setFont(f);
    setFixedHeight(t.value(QStringLiteral("input_h")).toInt());
}

void AppleInput::focusInEvent(QFocusEvent* event) {
    // The base handler runs first, so the field already has focus when listeners of focused react;
    // blurred likewise follows the loss of focus.
    QLineEdit::focusInEvent(event);
    emit focused();
}

void AppleInput::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    emit blurred();
}

QString darken_color(const QString& color, int times) {
    QColor c(color);
    // An unparseable colour comes back unchanged.
    if (!c.isValid())
        return color;
    for (int i = 0; i < times; ++i)
        c = c.darker(112);
    return c.name();
}

AppleButton::AppleButton(const QString& text, const QString& color, QWidget* parent)
    : QPushButton(text, parent) {
    const QVariantMap t = ui_tokens();
    const bool win = t.value(QStringLiteral("is_windows")).toBool();
    setFont(font_of(token_family(t), t.value(QStringLiteral("button_font")).toInt(),
                    win ? QFont::DemiBold : QFont::Medium));
    setFixedHeight(t.value(QStringLiteral("button_h")).toInt());
    // The window's sheet has the colours the sign-in pages use; any other gets rules of its own.
    if (const auto role = theme::role_of(color))
        theme::set_accent(this, *role);
    else
        custom_fill_ = {{QStringLiteral("fill"), color},
                        {QStringLiteral("fill-hover"), darken_color(color, 1)},
                        {QStringLiteral("fill-pressed"), darken_color(color, 2)}};
    // For a colour with a known role, custom_fill_ stays empty and the shared pill sheet is used;
    // otherwise hover is one darkening step and pressed is two.
    apply_pill(this, custom_fill_, &pill_radius_);
    spinner = new LoadingSpinner(this);
    spinner->setObjectName(QStringLiteral("button_spinner"));
    spinner->hide();
    // 16 pixels from the left edge and centred vertically; resizeEvent places it again for the new
    // height.
    place_spinner();
}

void AppleButton::show_loading(const QString& text) {
    // A second call keeps the text from before the first, so hide_loading always restores it.
    if (!loading_)
        kept_text_ = this->text();
    loading_ = true;
    setText(text);
    setEnabled(false);
    spinner->start();
}

void AppleButton::hide_loading() {
    // Without a loading run in progress the text is left as it is, but the button is still enabled
    // and the spinner stopped.
    if (loading_)
        setText(kept_text_);
    loading_ = false;
    setEnabled(true);
    spinner->stop();
}

void AppleButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    apply_pill(this, custom_fill_, &pill_radius_);
    place_spinner();
}

void AppleButton::place_spinner() {
    spinner->move(16, (height() - spinner->height()) / 2);
}

TabButton::TabButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setCheckable(true);
    const QVariantMap t = ui_tokens();
    const bool win = t.value(QStringLiteral("is_windows")).toBool();
    setFont(font_of(token_family(t), t.value(QStringLiteral("tab_font")).toInt(),
                    win ? QFont::DemiBold : QFont::Medium));
    setFixedHeight(t.value(QStringLiteral("tab_h")).toInt());
    // Tabs pass an empty fill, so they always get the shared pill sheet.
    apply_pill(this, {}, &pill_radius_);
    accessible::as_choice(this, QAccessible::PageTab);
}

void TabButton::set_preferred_width(int width) {
    preferred_width_ = width;
    // updateGeometry makes the layout ask for sizeHint again with the new width.
    updateGeometry();
}

QSize TabButton::sizeHint() const {
    // The width is at least the preferred width: a tab whose text needs 80 pixels, with a
    // preferred width of 120, hints 120.
    return QPushButton::sizeHint().expandedTo(QSize(preferred_width_, 0));
}

QSize TabButton::minimumSizeHint() const {
    // Using the plain hint as the minimum lets a layout shrink the tab down to its text width, but
    // no further.
    return QPushButton::sizeHint();
}

void TabButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    apply_pill(this, {}, &pill_radius_);
}

CircularRadioButton::CircularRadioButton(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
    setFont(real_windows() ? font_of(theme::family(theme::Family::yahei), 16, QFont::Medium)
                           : font_of(theme::family(theme::Family::system_ui), 17, QFont::Medium));
}

void style_send_code_button(QPushButton* button, bool yahei_family) {
    const bool win = is_windows();
    button->setFixedHeight(56);
    // Fixed height, a platform minimum width, and the "send_code" role that the sheet styles it
    // by.
    button->setMinimumWidth(win ? 148 : 124);
    const QString family = theme::family(yahei_family ? theme::Family::yahei : theme::Family::system_ui);
    button->setFont(font_of(family, win ? 14 : 13, win ? QFont::DemiBold : QFont::Medium));
    theme::set_role(button, QStringLiteral("send_code"));
}

QPushButton* make_send_code_button(bool yahei_family, QWidget* parent) {
    auto* b = new QPushButton(QStringLiteral("获取验证码"), parent);
    style_send_code_button(b, yahei_family);
    return b;
}

QPushButton* make_login_visibility_toggle(QWidget* parent) {
    auto* b = new QPushButton(login_eye_text(), parent);
    b->setCheckable(true);
    // Square: 58 pixels on real Windows and 44 elsewhere. The font is then set in pixels rather
    // than points.
    const int side = real_windows() ? 58 : 44;
    b->setFixedSize(side, side);
    QFont f = b->font();
    f.setPixelSize(16);
    b->setFont(f);
    theme::set_role(b, QStringLiteral("login_eye"));
    accessible::name(b, QStringLiteral("显示密码"));
    return b;
}

QPushButton* make_form_visibility_toggle(QWidget* parent) {
    auto* b = new QPushButton(form_eye_text(), parent);
    b->setCheckable(true);
    // Fixed at 56 pixels, the same height as the send-code button.
    b->setFixedSize(56, 56);
    b->setFont(font_of(theme::family(theme::Family::system_ui), 20, QFont::Normal));
    theme::set_role(b, QStringLiteral("form_eye"));
    accessible::name(b, QStringLiteral("显示密码"));
    // Its rounded fill shows only under the pointer.
    theme::set_focus_radius(b, 14);
    return b;
}

QLabel* make_password_page_label(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(real_windows() ? font_of(theme::family(theme::Family::yahei), 12, QFont::DemiBold)
                              : font_of(theme::family(theme::Family::roboto), 13, QFont::Medium));
    theme::set_role(l, QStringLiteral("password_label"));
    return l;
}

QLabel* make_form_label(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font_of(theme::family(theme::Family::system_ui), 15, QFont::Medium));
    theme::set_role(l, QStringLiteral("form_label"));
    return l;
}

QLabel* make_hint_label(QWidget* parent) {
    // The hint starts empty; callers set its text later.
    auto* l = new QLabel(QString(), parent);
    l->setFont(font_of(theme::family(theme::Family::system_ui), 14, QFont::Normal));
    theme::set_role(l, QStringLiteral("hint"));
    return l;
}

}  // namespace login_ui
