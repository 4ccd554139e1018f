/*
 * Builds the sign-in page's two modes and the switch between them. The password mode reads its
 * three fields and checks the local captcha. It then shows a loading state and, after a deferred
 * wait taken from `services_.timings`, calls the back-end client. The outcome drives the character
 * stage and, on success, updates the remembered login and emits `login_success`, which `LoginPage`
 * forwards. The SMS mode gets its code sending from `CodePage` through three overrides. The
 * remembered name lives in the remembered-login record and the password in the credential store;
 * `remembered_name_` ties the two together for `clear_secrets`.
 */
#include "ui/login/login_page.h"
#include "ui/common/accessible.h"

#include "core/api_client.h"
#include "core/sms_service.h"
#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/login/captcha_widget.h"
#include "ui/login/cartoon_stage.h"
#include "ui/login/controls.h"
#include "ui/login/credential_store.h"
#include "ui/login/design_tokens.h"
#include "ui/login/remembered_login.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace login_ui {

PasswordLoginPage::PasswordLoginPage(LoginServices& services, CartoonStage& stage, QWidget* parent)
    : QWidget(parent), services_(services), stage_(stage) {
    const bool win = real_windows();
    QWidget* page = this;
    setObjectName(QStringLiteral("password_login_page"));
    QVBoxLayout* layout = page_layout(page, win ? 18 : 14);

    QLabel* username_title = make_password_page_label(QStringLiteral("用户名 / 手机号"), page);
    layout->addWidget(username_title);
    pwd_login_username = new AppleInput(QStringLiteral("请输入用户名或手机号"), page);
    accessible::label_field(username_title, pwd_login_username);
    pwd_login_username->setObjectName(QStringLiteral("pwd_login_username"));
    layout->addWidget(pwd_login_username);

    QLabel* password_title = make_password_page_label(QStringLiteral("密码"), page);
    layout->addWidget(password_title);
    auto* password_row = row_layout(10);
    pwd_login_password = new AppleInput(QStringLiteral("请输入密码"), page);
    accessible::label_field(password_title, pwd_login_password);
    pwd_login_password->setObjectName(QStringLiteral("pwd_login_password"));
    // Starts hidden; in this file only `toggle_password_login_visibility` changes the echo mode
    // afterwards.
    pwd_login_password->setEchoMode(QLineEdit::Password);
    pwd_toggle_btn = make_login_visibility_toggle(page);
    pwd_toggle_btn->setObjectName(QStringLiteral("pwd_toggle_btn"));
    connect(pwd_toggle_btn, &QPushButton::toggled, this,
            &PasswordLoginPage::toggle_password_login_visibility);
    password_row->addWidget(pwd_login_password, 1);
    password_row->addWidget(pwd_toggle_btn);
    layout->addLayout(password_row);

    auto* remember_row = row_layout(0);
    remember_row->setContentsMargins(2, 0, 0, 0);
    remember_login_check = new QCheckBox(QStringLiteral("保存登录账号与密码"), page);
    remember_login_check->setObjectName(QStringLiteral("remember_login_check"));
    remember_login_check->setFont(win ? QFont(theme::family(theme::Family::yahei), 12, QFont::DemiBold)
                                      : QFont(theme::family(theme::Family::system_ui), 12, QFont::Normal));
    remember_row->addWidget(remember_login_check);
    remember_row->addStretch();
    layout->addLayout(remember_row);

    QLabel* captcha_title = make_password_page_label(QStringLiteral("验证码"), page);
    layout->addWidget(captcha_title);
    auto* captcha_row = row_layout(10);
    pwd_login_captcha_input = new AppleInput(QStringLiteral("请输入验证码"), page);
    accessible::label_field(captcha_title, pwd_login_captcha_input);
    pwd_login_captcha_input->setObjectName(QStringLiteral("pwd_login_captcha_input"));
    // Four characters at most, so the field cuts a longer entry before it ever reaches `verify`.
    pwd_login_captcha_input->setMaxLength(4);
    pwd_login_captcha = new CaptchaWidget(page);
    pwd_login_captcha->setObjectName(QStringLiteral("pwd_login_captcha"));
    captcha_row->addWidget(pwd_login_captcha_input, 3);
    captcha_row->addWidget(pwd_login_captcha, 2, Qt::AlignRight);
    layout->addLayout(captcha_row);

    layout->addSpacing(8);
    pwd_login_btn = new AppleButton(QStringLiteral("登 录"), theme::name(theme::Role::accent), page);
    pwd_login_btn->setObjectName(QStringLiteral("pwd_login_btn"));
    connect(pwd_login_btn, &QPushButton::clicked, this, &PasswordLoginPage::handle_password_login);
    // Enter in any of the three fields acts like a click on the sign-in button.
    for (QLineEdit* field : {pwd_login_username, pwd_login_password, pwd_login_captcha_input})
        submit_on_enter(field, pwd_login_btn);
    layout->addWidget(pwd_login_btn);
    // Needs the username and password fields built above, since it hands both to the stage and
    // connects their focus signals.
    setup_login_interactions();
}

void PasswordLoginPage::setup_login_interactions() {
    stage_.set_targets(pwd_login_username, pwd_login_password);
    // Focus on a field sets the stage's matching state at once; leaving either field goes through
    // `_restore_stage_idle`, which looks at where focus is now.
    connect(pwd_login_username, &AppleInput::focused, this,
            [this] { stage_.set_scene_state(SceneState::email); });
    connect(pwd_login_password, &AppleInput::focused, this,
            [this] { stage_.set_scene_state(SceneState::password); });
    connect(pwd_login_username, &AppleInput::blurred, this, &PasswordLoginPage::_restore_stage_idle);
    connect(pwd_login_password, &AppleInput::blurred, this, &PasswordLoginPage::_restore_stage_idle);
}

void PasswordLoginPage::_restore_stage_idle() {
    // Asked at blur time: when focus moves straight from one field to the other, the new field may
    // already hold focus, so the stage goes to that field's state instead of idle.
    if (pwd_login_password->hasFocus())
        stage_.set_scene_state(SceneState::password);
    else if (pwd_login_username->hasFocus())
        stage_.set_scene_state(SceneState::email);
    else
        stage_.set_scene_state(SceneState::idle);
}

void PasswordLoginPage::toggle_password_login_visibility(bool checked) {
    if (checked) {
        pwd_login_password->setEchoMode(QLineEdit::Normal);
        pwd_toggle_btn->setText(hidden_eye_text());
        // While the password shows in clear the stage stays in `peek`; hiding it again hands the
        // state back to the focus rule rather than leaving `peek` on.
        stage_.set_scene_state(SceneState::peek);
    } else {
        pwd_login_password->setEchoMode(QLineEdit::Password);
        pwd_toggle_btn->setText(login_eye_text());
        _restore_stage_idle();
    }
}

void PasswordLoginPage::handle_password_login() {
    QWidget* window = services_.window;
    // All three inputs are trimmed, so a field of only spaces counts as empty, and the trimmed
    // password is what gets sent.
    const QString username = pwd_login_username->text().trimmed();
    const QString password = pwd_login_password->text().trimmed();
    const QString captcha = pwd_login_captcha_input->text().trimmed();
    if (username.isEmpty() || password.isEmpty() || captcha.isEmpty()) {
        stage_.set_login_outcome(false);
        dialogs::warning(window, QStringLiteral("提示"), QStringLiteral("请填写所有信息"));
        return;
    }
    // The captcha is checked locally before any request. A wrong entry draws a new picture and
    // empties the field, so the next try is against the new one.
    if (!pwd_login_captcha->verify(captcha)) {
        stage_.set_login_outcome(false);
        dialogs::warning(window, QStringLiteral("提示"), QStringLiteral("验证码错误"));
        pwd_login_captcha->refresh_captcha();
        pwd_login_captcha_input->clear();
        return;
    }
    // The button keeps its loading text and the stage the password state for the `login_defer_ms`
    // wait, 800 ms by default.
    pwd_login_btn->show_loading(QStringLiteral("登录中..."));
    stage_.set_scene_state(SceneState::password);
    // Name and password are captured by value, so edits made during the wait do not change what is
    // sent.
    services_.defer(this, services_.timings.login_defer_ms,
                    [this, username, password] { complete_password_login(username, password); });
}

void PasswordLoginPage::complete_password_login(const QString& username, const QString& password) {
    // Loading ends first, so the button is back for every outcome below.
    pwd_login_btn->hide_loading();
    const ApiResult result = services_.api->login_password(username, password);
    if (result.ok) {
        stage_.set_login_outcome(true);
        // Only an accepted sign-in updates the remembered login, and it does so before
        // `login_success` goes out.
        save_remembered_login(username, password);
        emit login_success(result.payload);
        return;
    }
    stage_.set_login_outcome(false);
    const QString message = result.message();
    // A failure that carries no message from the client still shows a generic one.
    dialogs::warning(services_.window, QStringLiteral("登录失败"),
                     message.isEmpty() ? QStringLiteral("登录失败，请稍后重试") : message);
}

void PasswordLoginPage::load_remembered_login() {
    // Without a saved record, the fields and the checkbox stay as they are.
    const auto saved = read_remembered_login();
    if (!saved)
        return;
    pwd_login_username->setText(saved->username);
    pwd_login_password->setText(saved->password);
    // The credential store is read only when the record carries no password but asks to be
    // remembered; `remembered_name_` is set only when the stored entry yields a password for the
    // saved name.
    if (saved->password.isEmpty() && saved->remember) {
        const CredentialStore::ReadResult stored = credential_store().read_password();
        // Any other store status leaves the password field as the record set it.
        if (stored.status == CredentialStore::Status::ok) {
            // An entry saved for another name (the store was out of reach when this one was saved)
            // is never shown, and goes.
            const std::optional<QString> password = password_for(stored.password, saved->username);
            if (password) {
                pwd_login_password->setText(*password);
                remembered_name_ = saved->username;
            } else {
                credential_store().remove_password();
            }
        }
    }
    remember_login_check->setChecked(saved->remember);
}

void PasswordLoginPage::clear_secrets() {
    pwd_toggle_btn->setChecked(false);
    // Example: with the box ticked, `remembered_name_` set to "alice" and the field holding "
    // alice ", the password stays. With "bob" typed, the box off or no name remembered, the
    // password field is emptied.
    const bool remembered = remember_login_check->isChecked() && !remembered_name_.isEmpty() &&
                            pwd_login_username->text().trimmed() == remembered_name_;
    if (!remembered)
        pwd_login_password->clear();
    pwd_login_captcha_input->clear();
    pwd_login_captcha->refresh_captcha();
}

void PasswordLoginPage::save_remembered_login() {
    save_remembered_login(pwd_login_username->text().trimmed(), pwd_login_password->text().trimmed());
}

void PasswordLoginPage::save_remembered_login(const QString& username, const QString& password) {
    // Failures are not the sign-in's concern: without a credential store only the name is remembered.
    const bool remember = remember_login_check->isChecked();
    // The remember flag and the trimmed name are written whether or not the box is ticked.
    write_remembered_login(remember, username.trimmed());
    // Cleared first, so a failed store write leaves it empty, and `clear_secrets` will later drop
    // the password.
    remembered_name_.clear();
    if (remember) {
        if (credential_store().write_password(credential_entry(username.trimmed(), password.trimmed())))
            remembered_name_ = username.trimmed();
    } else {
        // With the box off, any password held in the store goes.
        credential_store().remove_password();
    }
}

SmsLoginPage::SmsLoginPage(LoginServices& services, QWidget* parent)
    : CodePage(services, SMSService::kLogin, parent) {
    QWidget* page = this;
    setObjectName(QStringLiteral("sms_login_page"));
    QVBoxLayout* layout = page_layout(page, 20);

    QLabel* phone_title = make_form_label(QStringLiteral("手机号"), page);
    layout->addWidget(phone_title);
    sms_login_phone = new AppleInput(QStringLiteral("请输入手机号"), page);
    accessible::label_field(phone_title, sms_login_phone);
    sms_login_phone->setObjectName(QStringLiteral("sms_login_phone"));
    layout->addWidget(sms_login_phone);

    // Creates the code field and the send button and stores them through the two pointers, so the
    // connect below has to come after this call.
    add_code_row(layout, page, is_windows(), &sms_login_code, "sms_login_code", &sms_login_send_btn,
                 "sms_login_send_btn");
    connect(sms_login_send_btn, &QPushButton::clicked, this, &SmsLoginPage::send_sms_code);

    layout->addSpacing(32);
    sms_login_btn = new AppleButton(QStringLiteral("登 录"), theme::name(theme::Role::accent), page);
    sms_login_btn->setObjectName(QStringLiteral("sms_login_btn"));
    connect(sms_login_btn, &QPushButton::clicked, this, &SmsLoginPage::handle_sms_login);
    // Only the code field submits on Enter.
    submit_on_enter(sms_login_code, sms_login_btn);
    layout->addWidget(sms_login_btn);
}

// These three overrides are how `CodePage` finds this page's phone field, send button and the
// controls it is handed.
QLineEdit* SmsLoginPage::phone_field() const {
    return sms_login_phone;
}

QPushButton* SmsLoginPage::send_button() const {
    return sms_login_send_btn;
}

QList<QWidget*> SmsLoginPage::scene_controls() const {
    return {sms_login_phone, sms_login_code, sms_login_btn};
}

void SmsLoginPage::handle_sms_login() {
    // The sign-in button only shows this notice; no request is made.
    dialogs::information(services_.window, QStringLiteral("提示"),
                         QStringLiteral("验证码登录暂未接入线上 API，请使用密码登录"));
}

void SmsLoginPage::clear_secrets() {
    // Only the code is cleared; the phone number stays.
    sms_login_code->clear();
}

LoginPage::LoginPage(LoginServices& services, CartoonStage& stage, QWidget* parent) : QWidget(parent) {
    const bool win = real_windows();
    QWidget* page = this;
    setObjectName(QStringLiteral("login_page"));
    QVBoxLayout* layout = page_layout(page, win ? 24 : 20);

    auto* modes = row_layout(win ? 12 : 8);
    password_mode_tab = new TabButton(QStringLiteral("密码登录"), page);
    sms_mode_tab = new TabButton(QStringLiteral("验证码登录"), page);
    password_mode_tab->setObjectName(QStringLiteral("mode_tab_password"));
    sms_mode_tab->setObjectName(QStringLiteral("mode_tab_sms"));
    modes->addStretch();
    for (TabButton* tab : {password_mode_tab, sms_mode_tab}) {
        tab->setMinimumWidth(win ? 188 : 132);
        modes->addWidget(tab);
    }
    modes->addStretch();
    // The password tab starts checked, matching the password page, which is added first to
    // `mode_stack` and so shown at index 0.
    password_mode_tab->setChecked(true);
    connect(password_mode_tab, &QPushButton::clicked, this,
            [this] { switch_login_mode(QStringLiteral("password")); });
    connect(sms_mode_tab, &QPushButton::clicked, this, [this] { switch_login_mode(QStringLiteral("sms")); });
    layout->addLayout(modes);

    mode_stack = new QStackedWidget(page);
    mode_stack->setObjectName(QStringLiteral("mode_stack"));
    // Both pages are created without a parent; `addWidget` below makes `mode_stack` their parent.
    password_page = new PasswordLoginPage(services, stage);
    sms_page = new SmsLoginPage(services);
    // Only the password page's sign-in is forwarded; the SMS page has no such signal.
    connect(password_page, &PasswordLoginPage::login_success, this, &LoginPage::login_success);
    mode_stack->addWidget(password_page);
    mode_stack->addWidget(sms_page);
    layout->addWidget(mode_stack);
    if (is_windows())
        layout->addSpacing(6);
    else
        layout->addStretch();
}

void LoginPage::switch_login_mode(const QString& mode) {
    // Example: "password" picks index 0 and checks the password tab; "sms", an empty string or any
    // other text picks index 1.
    const bool password = mode == QLatin1String("password");
    mode_stack->setCurrentIndex(password ? 0 : 1);
    password_mode_tab->setChecked(password);
    sms_mode_tab->setChecked(!password);
}

void LoginPage::load_remembered_login() {
    password_page->load_remembered_login();
}

void LoginPage::clear_secrets() {
    password_page->clear_secrets();
    sms_page->clear_secrets();
}

}  // namespace login_ui
