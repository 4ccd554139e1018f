/*
 * Builds the registration and password-reset pages of the sign-in window, together with their
 * checks. Each page lays out a role row, its text fields, password fields with visibility toggles
 * and live hints, a code row and a submit button. The hints are refreshed on every text change
 * through show_strength_hint and show_match_hint. Submitting runs form_problem and warns about the
 * first failure; otherwise it puts the button into its loading state and defers the back-end call
 * by form_defer_ms. The completion hides the loading state, shows the answer and emits
 * back_to_sign_in when the back end accepted.
 */
#include "ui/login/form_pages.h"
#include "ui/common/accessible.h"

#include "core/api_client.h"
#include "core/sms_service.h"
#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/common/theme_focus.h"
#include "ui/login/controls.h"
#include "ui/login/design_tokens.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace login_ui {

namespace {

constexpr theme::Role kRed = theme::Role::danger;
constexpr theme::Role kGreen = theme::Role::success;

void show_hint(QLabel* label, const QString& text, theme::Role color) {
    label->setText(text);
    // The hint's colour comes from the "tone" property, which is set to the role's key.
    theme::set_property(label, "tone", theme::key(color));
}

struct CharacterKinds {
    bool upper = false;
    bool lower = false;
    bool digit = false;
    int length = 0;  // code points
};

CharacterKinds kinds_of(const QString& text) {
    CharacterKinds k;
    // toUcs4 makes each code point count once, so a character outside the BMP adds 1 to length
    // where QString::length would add 2.
    for (uint c : text.toUcs4()) {
        k.upper = k.upper || QChar::isUpper(c);
        k.lower = k.lower || QChar::isLower(c);
        k.digit = k.digit || QChar::isDigit(c);
        ++k.length;
    }
    return k;
}

// Live hint of a password field, from its text as typed.
void show_strength_hint(QLabel* label, const QString& text) {
    if (text.isEmpty()) {
        label->setText(QString());
        return;
    }
    const CharacterKinds k = kinds_of(text);
    // Length is checked first: "Ab1" gets the length message even though it has all three kinds.
    if (k.length < 8) {
        show_hint(label, QStringLiteral("❌ 密码长度不足8位"), kRed);
    } else if (k.upper && k.lower && k.digit) {
        show_hint(label, QStringLiteral("✅ 密码强度符合要求"), kGreen);
    } else {
        // Each missing kind is named in order; "abcdefgh1" lacks only an upper-case letter and
        // shows "❌ 缺少: 大写字母".
        QStringList missing;
        if (!k.upper)
            missing << QStringLiteral("大写字母");
        if (!k.lower)
            missing << QStringLiteral("小写字母");
        if (!k.digit)
            missing << QStringLiteral("数字");
        show_hint(label, QStringLiteral("❌ 缺少: ") + missing.join(QStringLiteral(", ")), kRed);
    }
}

void show_match_hint(QLabel* label, const QString& password, const QString& confirm) {
    // An empty confirmation clears the hint. The texts are compared untrimmed here, while the
    // submit handlers trim both before comparing.
    if (confirm.isEmpty())
        label->setText(QString());
    else if (confirm == password)
        show_hint(label, QStringLiteral("✅ 两次密码一致"), kGreen);
    else
        show_hint(label, QStringLiteral("❌ 两次密码不一致"), kRed);
}

// Keeps a field's hint in view while the field has focus: the hint grows as the typing changes it.
class HintFollower : public QObject {
  public:
    // The follower is parented to the hint, so it is deleted with it, and it watches only the
    // hint's own events.
    HintFollower(QLabel* hint, QWidget* field) : QObject(hint), field_(field) {
        hint->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Once the page has grown to the hint's new height (the rows above may move as it does), so the
        // area can scroll that far.
        const QEvent::Type t = event->type();
        // Only a resize, move or show of the hint counts, and only while the field holds focus.
        if ((t == QEvent::Resize || t == QEvent::Move || t == QEvent::Show) && field_->hasFocus())
            QTimer::singleShot(0, this, [this] {
                if (field_->hasFocus())
                    theme::bring_into_view(field_);
            });
        // Never consumes the event, so the hint handles it as usual.
        return false;
    }

  private:
    QWidget* field_;
};

// A password field with its visibility toggle; the toggle flips the echo and its own text.
QHBoxLayout* secret_row(AppleInput* field, QPushButton* toggle) {
    QHBoxLayout* row = row_layout(12);
    // The field starts masked; set_visible_text is what changes this later.
    field->setEchoMode(QLineEdit::Password);
    row->addWidget(field, 1);
    row->addWidget(toggle);
    return row;
}

void set_visible_text(AppleInput* field, QPushButton* toggle, bool checked) {
    // Checked shows plain text and the hidden-eye glyph; unchecked masks the text again and
    // restores form_eye_text.
    field->setEchoMode(checked ? QLineEdit::Normal : QLineEdit::Password);
    toggle->setText(checked ? hidden_eye_text() : form_eye_text());
}

template <typename T>
T* named(T* widget, const char* name) {
    // Returns the widget so it can be created, named and stored in one expression.
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// "选择身份" / "选择账号类型" with the two roles in an exclusive group of their own, the designer checked.
void add_role_row(QVBoxLayout* layout, QWidget* page, const QString& label, CircularRadioButton** designer,
                  const char* designer_name, CircularRadioButton** supplier, const char* supplier_name) {
    layout->addWidget(make_form_label(label, page));
    QHBoxLayout* roles = row_layout(40);
    *designer = named(new CircularRadioButton(QStringLiteral("服装设计师"), page), designer_name);
    *supplier = named(new CircularRadioButton(QStringLiteral("面料供应商"), page), supplier_name);
    // Its own group per call keeps this pair exclusive between themselves, apart from any other
    // radio buttons on the page.
    auto* group = new QButtonGroup(page);
    group->addButton(*designer);
    group->addButton(*supplier);
    (*designer)->setChecked(true);
    roles->addWidget(*designer);
    roles->addWidget(*supplier);
    roles->addStretch();
    layout->addLayout(roles);
    layout->addSpacing(8);
}

// A labelled password field with its visibility toggle and its hint label below.
void add_secret_field(QVBoxLayout* layout, QWidget* page, const QString& label, const QString& placeholder,
                      AppleInput** field, const char* field_name, QPushButton** toggle,
                      const char* toggle_name, QLabel** hint, const char* hint_name) {
    QLabel* title = make_form_label(label, page);
    layout->addWidget(title);
    *field = named(new AppleInput(placeholder, page), field_name);
    accessible::label_field(title, *field);
    *toggle = named(make_form_visibility_toggle(page), toggle_name);
    layout->addLayout(secret_row(*field, *toggle));
    *hint = named(make_hint_label(page), hint_name);
    layout->addWidget(*hint);
    // On a short screen the hint that typing brings up shows with its field.
    theme::scroll_with(*field, *hint);
    // Owned by the hint through its parent; no pointer to it is kept.
    new HintFollower(*hint, *field);
}

QString payload_message(const ApiResult& result) {
    // Only a map payload can carry a message; any other payload, or a null "message", gives "" and
    // lets the caller fall back to its default text.
    if (result.payload.userType() != QMetaType::QVariantMap)
        return QString();
    const QVariant m = result.map().value(QStringLiteral("message"));
    return m.isNull() ? QString() : m.toString();
}

}  // namespace

// The same rule the strength hint shows in green: at least 8 code points with an upper-case
// letter, a lower-case letter and a digit. "Passw0rd" passes, "password1" does not.
bool is_strong_password(const QString& password) {
    const CharacterKinds k = kinds_of(password);
    return k.length >= 8 && k.upper && k.lower && k.digit;
}

namespace {

// The first failed check of the registration and reset forms, in their order; "" when all pass.
QString form_problem(const QString& phone, const QString& password, const QString& confirm,
                     const QString& code) {
    // Completeness is checked first, so an empty field gets the generic message even when the
    // phone number is also wrong.
    if (phone.isEmpty() || password.isEmpty() || confirm.isEmpty() || code.isEmpty())
        return QStringLiteral("请填写完整信息");
    if (!is_valid_phone(phone))
        return QStringLiteral("请输入正确的手机号");
    if (!is_strong_password(password))
        return QStringLiteral("密码至少8位，需包含大小写字母和数字");
    // Callers pass trimmed texts, so "Abcdefg1 " and "Abcdefg1" match here even though the live
    // hint showed them as different.
    if (password != confirm)
        return QStringLiteral("两次密码不一致");
    // The code itself is the back end's to check: it drew it, and refuses a wrong one.
    return QString();
}

// Shows the back end's answer to a submitted form, its own message or the default; true when accepted.
bool show_form_result(QWidget* window, const ApiResult& result, const QString& done_text,
                      const QString& failed_text) {
    // On success, the payload's own message replaces done_text only when it is non-empty; on
    // failure, result.message() replaces failed_text in the same way.
    if (result.ok) {
        const QString message = payload_message(result);
        dialogs::information(window, QStringLiteral("成功"), message.isEmpty() ? done_text : message);
        return true;
    }
    const QString message = result.message();
    dialogs::warning(window, QStringLiteral("提示"), message.isEmpty() ? failed_text : message);
    return false;
}

}  // namespace

RegisterPage::RegisterPage(LoginServices& services, QWidget* parent)
    : CodePage(services, SMSService::kRegister, parent) {
    setObjectName(QStringLiteral("register_page"));
    QVBoxLayout* layout = page_layout(this, 20);
    QWidget* page = this;

    add_role_row(layout, page, QStringLiteral("选择身份"), &role_designer, "role_designer", &role_supplier,
                 "role_supplier");
    const auto add_field = [&](const QString& label, const QString& placeholder, const char* name) {
        QLabel* title = make_form_label(label, page);
        layout->addWidget(title);
        AppleInput* field = named(new AppleInput(placeholder, page), name);
        accessible::label_field(title, field);
        layout->addWidget(field);
        return field;
    };
    register_username =
        add_field(QStringLiteral("用户名"), QStringLiteral("请输入用户名"), "register_username");
    register_phone = add_field(QStringLiteral("手机号"), QStringLiteral("请输入手机号"), "register_phone");
    register_email = add_field(QStringLiteral("邮箱"), QStringLiteral("请输入邮箱"), "register_email");
    add_secret_field(layout, page, QStringLiteral("密码"),
                     QStringLiteral("请输入密码（至少8位，包含大小写字母+数字）"), &register_password,
                     "register_password", &toggle_password_btn, "toggle_password_btn", &password_hint_label,
                     "password_hint_label");
    add_secret_field(layout, page, QStringLiteral("确认密码"), QStringLiteral("请确认密码"),
                     &register_confirm, "register_confirm", &toggle_confirm_btn, "toggle_confirm_btn",
                     &confirm_hint_label, "confirm_hint_label");
    // real_windows() is passed, so FORCE_WINDOWS_UI leaves this argument unchanged.
    add_code_row(layout, page, real_windows(), &register_code_input, "register_code_input",
                 &register_send_btn, "register_send_btn");

    layout->addSpacing(32);
    register_btn = named(new AppleButton(QStringLiteral("注 册"), theme::name(theme::Role::success), page),
                         "register_btn");
    layout->addWidget(register_btn);

    connect(register_password, &QLineEdit::textChanged, this, &RegisterPage::check_password_strength);
    connect(register_confirm, &QLineEdit::textChanged, this, &RegisterPage::check_password_match);
    connect(toggle_password_btn, &QPushButton::toggled, this,
            &RegisterPage::toggle_register_password_visibility);
    connect(toggle_confirm_btn, &QPushButton::toggled, this,
            &RegisterPage::toggle_register_confirm_visibility);
    connect(register_send_btn, &QPushButton::clicked, this, &RegisterPage::send_sms_code);
    connect(register_btn, &QPushButton::clicked, this, &RegisterPage::handle_register);
    submit_on_enter(register_code_input, register_btn);
}

QLineEdit* RegisterPage::phone_field() const {
    return register_phone;
}

QPushButton* RegisterPage::send_button() const {
    return register_send_btn;
}

// The form's inputs and its submit button; the visibility toggles and the send button are not
// listed.
QList<QWidget*> RegisterPage::scene_controls() const {
    return {role_designer,     role_supplier,    register_username,   register_phone, register_email,
            register_password, register_confirm, register_code_input, register_btn};
}

void RegisterPage::check_password_strength() {
    show_strength_hint(password_hint_label, register_password->text());
}

void RegisterPage::check_password_match() {
    show_match_hint(confirm_hint_label, register_password->text(), register_confirm->text());
}

void RegisterPage::toggle_register_password_visibility(bool checked) {
    set_visible_text(register_password, toggle_password_btn, checked);
}

void RegisterPage::toggle_register_confirm_visibility(bool checked) {
    set_visible_text(register_confirm, toggle_confirm_btn, checked);
}

// Toggles are unchecked first; one that was checked emits toggled, which masks its field again and
// restores its text. An unchecked toggle emits nothing.
void RegisterPage::clear_secrets() {
    for (QPushButton* toggle : {toggle_password_btn, toggle_confirm_btn})
        toggle->setChecked(false);
    for (QLineEdit* field : {register_password, register_confirm, register_code_input})
        field->clear();
}

void RegisterPage::handle_register() {
    // The flag passed to role_text is true exactly when the supplier is chosen.
    const QString role = APIClient::role_text(!role_designer->isChecked());
    const QString username = register_username->text().trimmed();
    const QString phone = register_phone->text().trimmed();
    const QString email = register_email->text().trimmed();
    const QString password = register_password->text().trimmed();
    const QString confirm = register_confirm->text().trimmed();
    const QString code = register_code_input->text().trimmed();
    // Username and email are only checked for being non-empty; their format is not checked here.
    const QString problem = username.isEmpty() || email.isEmpty()
                                ? QStringLiteral("请填写完整信息")
                                : form_problem(phone, password, confirm, code);
    if (!problem.isEmpty()) {
        dialogs::warning(services_.window, QStringLiteral("提示"), problem);
        return;
    }
    // The loading state shows before the deferral, so the button signals the wait for its whole
    // length.
    register_btn->show_loading(QStringLiteral("注册中..."));
    // The values are captured by copy, so edits made during the deferral do not change what is
    // sent; confirm is only checked and is not sent.
    services_.defer(this, services_.timings.form_defer_ms,
                    [this, role, username, phone, email, password, code] {
                        complete_register(role, username, phone, email, password, code);
                    });
}

void RegisterPage::complete_register(const QString& role, const QString& username, const QString& phone,
                                     const QString& email, const QString& password, const QString& code) {
    register_btn->hide_loading();
    // register_account returns its ApiResult directly, so the handler waits here until the answer
    // arrives.
    const ApiResult result = services_.api->register_account(role, username, phone, email, password, code);
    // On failure the page stays as it is, with every field still filled, so the user can correct
    // it and submit again.
    if (show_form_result(services_.window, result, QStringLiteral("注册成功，请登录"),
                         QStringLiteral("注册失败，请重试")))
        emit back_to_sign_in();
}

ForgotPage::ForgotPage(LoginServices& services, QWidget* parent)
    : CodePage(services, SMSService::kReset, parent) {
    setObjectName(QStringLiteral("forgot_page"));
    QVBoxLayout* layout = page_layout(this, 20);
    QWidget* page = this;

    add_role_row(layout, page, QStringLiteral("选择账号类型"), &forgot_role_designer, "forgot_role_designer",
                 &forgot_role_supplier, "forgot_role_supplier");
    QLabel* phone_title = make_form_label(QStringLiteral("手机号"), page);
    layout->addWidget(phone_title);
    forgot_phone = named(new AppleInput(QStringLiteral("请输入手机号"), page), "forgot_phone");
    accessible::label_field(phone_title, forgot_phone);
    layout->addWidget(forgot_phone);
    // Unlike registration, the code row here comes before the new password fields.
    add_code_row(layout, page, real_windows(), &forgot_code_input, "forgot_code_input", &forgot_send_btn,
                 "forgot_send_btn");
    add_secret_field(layout, page, QStringLiteral("新密码"),
                     QStringLiteral("请输入新密码（至少8位，包含大小写字母+数字）"), &forgot_password,
                     "forgot_password", &toggle_forgot_password_btn, "toggle_forgot_password_btn",
                     &forgot_password_hint_label, "forgot_password_hint_label");
    add_secret_field(layout, page, QStringLiteral("确认密码"), QStringLiteral("请确认新密码"),
                     &forgot_confirm, "forgot_confirm", &toggle_forgot_confirm_btn,
                     "toggle_forgot_confirm_btn", &forgot_confirm_hint_label, "forgot_confirm_hint_label");

    layout->addSpacing(32);
    forgot_btn = named(new AppleButton(QStringLiteral("重置密码"), theme::name(theme::Role::orange), page),
                       "forgot_btn");
    layout->addWidget(forgot_btn);

    connect(forgot_password, &QLineEdit::textChanged, this, &ForgotPage::check_forgot_password_strength);
    connect(forgot_confirm, &QLineEdit::textChanged, this, &ForgotPage::check_forgot_password_match);
    connect(toggle_forgot_password_btn, &QPushButton::toggled, this,
            &ForgotPage::toggle_forgot_password_visibility);
    connect(toggle_forgot_confirm_btn, &QPushButton::toggled, this,
            &ForgotPage::toggle_forgot_confirm_visibility);
    connect(forgot_send_btn, &QPushButton::clicked, this, &ForgotPage::send_sms_code);
    connect(forgot_btn, &QPushButton::clicked, this, &ForgotPage::handle_forgot_password);
    submit_on_enter(forgot_code_input, forgot_btn);
}

QLineEdit* ForgotPage::phone_field() const {
    return forgot_phone;
}

QPushButton* ForgotPage::send_button() const {
    return forgot_send_btn;
}

QList<QWidget*> ForgotPage::scene_controls() const {
    return {forgot_role_designer, forgot_role_supplier, forgot_phone, forgot_code_input,
            forgot_password,      forgot_confirm,       forgot_btn};
}

void ForgotPage::check_forgot_password_strength() {
    show_strength_hint(forgot_password_hint_label, forgot_password->text());
}

void ForgotPage::check_forgot_password_match() {
    show_match_hint(forgot_confirm_hint_label, forgot_password->text(), forgot_confirm->text());
}

void ForgotPage::toggle_forgot_password_visibility(bool checked) {
    set_visible_text(forgot_password, toggle_forgot_password_btn, checked);
}

void ForgotPage::toggle_forgot_confirm_visibility(bool checked) {
    set_visible_text(forgot_confirm, toggle_forgot_confirm_btn, checked);
}

void ForgotPage::clear_secrets() {
    for (QPushButton* toggle : {toggle_forgot_password_btn, toggle_forgot_confirm_btn})
        toggle->setChecked(false);
    // The entered code is cleared along with both passwords.
    for (QLineEdit* field : {forgot_code_input, forgot_password, forgot_confirm})
        field->clear();
}

void ForgotPage::handle_forgot_password() {
    const QString role = APIClient::role_text(!forgot_role_designer->isChecked());
    const QString phone = forgot_phone->text().trimmed();
    const QString code = forgot_code_input->text().trimmed();
    const QString password = forgot_password->text().trimmed();
    const QString confirm = forgot_confirm->text().trimmed();
    // The same checks as registration, without username and email.
    const QString problem = form_problem(phone, password, confirm, code);
    if (!problem.isEmpty()) {
        dialogs::warning(services_.window, QStringLiteral("提示"), problem);
        return;
    }
    forgot_btn->show_loading(QStringLiteral("重置中..."));
    // Only role, phone, password and code are captured, all by copy; the confirmation takes part
    // only in the check.
    services_.defer(this, services_.timings.form_defer_ms, [this, role, phone, password, code] {
        complete_forgot_password(role, phone, password, code);
    });
}

void ForgotPage::complete_forgot_password(const QString& role, const QString& phone, const QString& password,
                                          const QString& code) {
    forgot_btn->hide_loading();
    const ApiResult result = services_.api->reset_password(role, phone, password, code);
    // Success returns to the sign-in page; failure leaves the filled form in place.
    if (show_form_result(services_.window, result, QStringLiteral("密码重置成功，请登录"),
                         QStringLiteral("密码重置失败，请重试")))
        emit back_to_sign_in();
}

}  // namespace login_ui
