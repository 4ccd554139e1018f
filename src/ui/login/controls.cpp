#include "ui/login/controls.h"

#include "ui/common/style_sheets.h"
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
    return tokens.value(QStringLiteral("is_windows")).toBool() ? QStringLiteral("Microsoft YaHei")
                                                               : QStringLiteral("Roboto");
}

// Fully rounded ends. Qt's style sheets draw square corners for a radius above half the height, so the
// radius is exactly half of the height the button really has, which a global sheet or a layout may change.
void apply_pill_sheet(QPushButton* button, const QString& sheet, int* applied_radius) {
    const int radius = button->height() / 2;
    if (radius == *applied_radius)
        return;
    *applied_radius = radius;
    button->setStyleSheet(sheet.arg(radius));
}

}  // namespace

LoadingSpinner::LoadingSpinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(24, 24);
    timer_.setInterval(30);
    connect(&timer_, &QTimer::timeout, this, &LoadingSpinner::rotate);
}

void LoadingSpinner::start() {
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
    for (int k = 0; k < 8; ++k) {
        p.rotate(45);
        QPen pen(QColor(46, 125, 50, 255 - 25 * k), 3);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(0, -6), QPointF(0, -10));
    }
}

AppleInput::AppleInput(const QString& placeholder, QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(placeholder);
    const QVariantMap t = ui_tokens();
    QFont f(token_family(t));
    f.setPointSize(std::max(9, t.value(QStringLiteral("input_font")).toInt() - 5));
    setFont(f);
    setFixedHeight(t.value(QStringLiteral("input_h")).toInt());
    setStyleSheet(
        QStringLiteral("QLineEdit { background: #F6F1FA; border: none; border-radius: 14px; padding: 0 16px; "
                       "color: #1C1B1F; }"
                       "QLineEdit:focus { background: #F6F1FA; border: none; }"
                       "QLineEdit:hover { background: #F6F1FA; border: none; }"
                       "QLineEdit:disabled { background: #F3EDF7; color: #79747E; }"));
}

void AppleInput::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    emit focused();
}

void AppleInput::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    emit blurred();
}

QString darken_color(const QString& color, int times) {
    QColor c(color);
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
    const int h = t.value(QStringLiteral("button_h")).toInt();
    setFixedHeight(h);
    pill_sheet_ = QStringLiteral(
                      "QPushButton { background-color: %1; color: white; border-radius: %4px;"
                      " border: none; padding: 0 24px; font-weight: 700; }"
                      "QPushButton:hover { background-color: %2; }"
                      "QPushButton:pressed { background-color: %3; }"
                      "QPushButton:disabled { background-color: #C7C7CC; color: white; }")
                      .arg(color, darken_color(color, 1), darken_color(color, 2), QStringLiteral("%1"));
    apply_pill_sheet(this, pill_sheet_, &pill_radius_);
    spinner = new LoadingSpinner(this);
    spinner->hide();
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
    if (loading_)
        setText(kept_text_);
    loading_ = false;
    setEnabled(true);
    spinner->stop();
}

void AppleButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    apply_pill_sheet(this, pill_sheet_, &pill_radius_);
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
    const int h = t.value(QStringLiteral("tab_h")).toInt();
    setFixedHeight(h);
    pill_sheet_ = QStringLiteral(
        "QPushButton { background: transparent; color: #49454F; border: none;"
        " border-radius: %1px; padding: 0 16px; }"
        "QPushButton:checked { background: #E8DEF8; color: #1D192B; }"
        "QPushButton:hover:!checked { background: rgba(103, 80, 164, 26); color: #1C1B1F; }");
    apply_pill_sheet(this, pill_sheet_, &pill_radius_);
}

void TabButton::set_preferred_width(int width) {
    preferred_width_ = width;
    updateGeometry();
}

QSize TabButton::sizeHint() const {
    return QPushButton::sizeHint().expandedTo(QSize(preferred_width_, 0));
}

QSize TabButton::minimumSizeHint() const {
    return QPushButton::sizeHint();
}

void TabButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    apply_pill_sheet(this, pill_sheet_, &pill_radius_);
}

CircularRadioButton::CircularRadioButton(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
    setFont(real_windows() ? font_of(QStringLiteral("Microsoft YaHei"), 16, QFont::Medium)
                           : font_of(QStringLiteral(".AppleSystemUIFont"), 17, QFont::Medium));
    setStyleSheet(QStringLiteral(
        "QRadioButton { color: #1D1D1F; spacing: 12px; }"
        "QRadioButton::indicator { width: 24px; height: 24px; border-radius: 12px;"
        " border: 2px solid #D1D1D6; background: #FFFFFF; }"
        "QRadioButton::indicator:hover { border: 2px solid #007AFF; }"
        "QRadioButton::indicator:checked { border: 2px solid #007AFF; background: #007AFF; }"));
}

void style_send_code_button(QPushButton* button, bool yahei_family) {
    const bool win = is_windows();
    button->setFixedHeight(56);
    button->setMinimumWidth(win ? 148 : 124);
    const QString family =
        yahei_family ? QStringLiteral("Microsoft YaHei") : QStringLiteral(".AppleSystemUIFont");
    button->setFont(font_of(family, win ? 14 : 13, win ? QFont::DemiBold : QFont::Medium));
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #007AFF; color: white; border-radius: 14px; border: none;"
        " padding: 0 12px; }"
        "QPushButton:hover { background-color: #0056CC; }"
        "QPushButton:pressed { background-color: #004099; }"
        "QPushButton:disabled { background-color: #C7C7CC; color: white; }"));
}

QPushButton* make_send_code_button(bool yahei_family, QWidget* parent) {
    auto* b = new QPushButton(QStringLiteral("获取验证码"), parent);
    style_send_code_button(b, yahei_family);
    return b;
}

QPushButton* make_login_visibility_toggle(QWidget* parent) {
    auto* b = new QPushButton(login_eye_text(), parent);
    b->setCheckable(true);
    const int side = real_windows() ? 58 : 44;
    b->setFixedSize(side, side);
    QFont f = b->font();
    f.setPixelSize(16);
    b->setFont(f);
    b->setStyleSheet(
        QStringLiteral("QPushButton { background: #F3EDF7; border: none; border-radius: 22px; }"
                       "QPushButton:hover { background: #F3EDF7; }"));
    return b;
}

QPushButton* make_form_visibility_toggle(QWidget* parent) {
    auto* b = new QPushButton(form_eye_text(), parent);
    b->setCheckable(true);
    b->setFixedSize(56, 56);
    b->setFont(font_of(QStringLiteral(".AppleSystemUIFont"), 20, QFont::Normal));
    b->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; }"
                       "QPushButton:hover { background: #E5E5EA; border-radius: 14px; }"));
    return b;
}

QLabel* make_password_page_label(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(real_windows() ? font_of(QStringLiteral("Microsoft YaHei"), 12, QFont::DemiBold)
                              : font_of(QStringLiteral("Roboto"), 13, QFont::Medium));
    style_sheets::set_own(l, QStringLiteral("color: #49454F;"));
    return l;
}

QLabel* make_form_label(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font_of(QStringLiteral(".AppleSystemUIFont"), 15, QFont::Medium));
    style_sheets::set_own(l, QStringLiteral("color: #1D1D1F;"));
    return l;
}

QLabel* make_hint_label(QWidget* parent) {
    auto* l = new QLabel(QString(), parent);
    l->setFont(font_of(QStringLiteral(".AppleSystemUIFont"), 14, QFont::Normal));
    return l;
}

}  // namespace login_ui
