#include "ui/login/login_window.h"

#include "core/api_client.h"
#include "core/installation_settings.h"
#include "core/sms_service.h"
#include "ui/common/dialogs.h"
#include "ui/common/teardown.h"
#include "ui/common/theme.h"
#include "ui/login/captcha_widget.h"
#include "ui/login/cartoon_stage.h"
#include "ui/login/controls.h"
#include "ui/login/credential_store.h"
#include "ui/login/design_tokens.h"
#include "ui/login/remembered_login.h"
#include "ui/login/send_countdown.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace login_ui;

namespace {

// A scroll area that asks for its page's whole natural height, so the card grows to fit the page
// and a scroll bar appears only when the window is too short for it.
class PageScrollArea : public QScrollArea {
  public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        QSize s = widget() ? widget()->sizeHint() : QSize();
        const QMargins m = contentsMargins();
        return s + QSize(m.left() + m.right(), m.top() + m.bottom());
    }
};

QHBoxLayout* row_layout(int spacing) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

}  // namespace

LoginWindow::LoginWindow(Database* db_, QWidget* parent)
    : QWidget(parent), db(db_), api(nullptr), api_owner_(std::make_unique<APIClient>()) {
    api = api_owner_.get();
    setObjectName(QStringLiteral("login_window"));
    init_ui();
    apply_apple_theme();
    // After the palette, which the sheet's style keeps from the window's first polish on.
    theme::install(this, {QStringLiteral("login")});
    init_sms_service();
    load_remembered_login();
}

LoginWindow::~LoginWindow() {
    teardown::disconnect_descendants(this);
    if (sms_service && sms_service->api == api)
        sms_service->api = nullptr;
}

void LoginWindow::set_timings(const Timings& value) {
    timings = value;
    stage->set_tick_interval(value.stage_tick_ms);
    stage->idle_return_ms = value.stage_idle_ms;
}

void LoginWindow::defer(int ms, std::function<void()> fn) {
    QTimer::singleShot(ms, this, std::move(fn));
}

void LoginWindow::submit_on_enter(QLineEdit* field, QPushButton* button) {
    connect(field, &QLineEdit::returnPressed, button, [button] { button->click(); });
}

void LoginWindow::init_ui() {
    setWindowTitle(QStringLiteral("岚梭"));
    const QDir program(installation::program_dir());
    for (const char* name : {"assets/logo.png", "website/images/logo.png"}) {
        const QString path = program.filePath(QLatin1String(name));
        if (QFileInfo::exists(path)) {
            setWindowIcon(QIcon(path));
            break;
        }
    }
    if (real_windows()) {
        setMinimumSize(1560, 960);
        resize(1740, 1040);
    } else {
        setMinimumSize(1200, 1000);
        resize(1600, 1100);
    }

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(create_left_panel(), 1);
    root->addWidget(create_right_panel(), 1);
    setup_login_interactions();
}

QWidget* LoginWindow::create_left_panel() {
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("login_left_panel"));
    auto* layout = new QVBoxLayout(panel);
    if (real_windows())
        layout->setContentsMargins(28, 24, 28, 24);
    else
        layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(0);
    stage = new CartoonStage(panel);
    layout->addWidget(stage, 1);
    return panel;
}

QWidget* LoginWindow::create_right_panel() {
    const bool win = real_windows();
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("login_right_panel"));
    auto* layout = new QVBoxLayout(panel);
    if (win)
        layout->setContentsMargins(22, 16, 22, 16);
    else
        layout->setContentsMargins(42, 28, 42, 28);
    layout->setSpacing(0);

    auto* card = new QFrame(panel);
    card->setObjectName(QStringLiteral("login_card"));
    if (win)
        card->setFixedWidth(820);
    else
        card->setMaximumWidth(560);
    auto* card_layout = new QVBoxLayout(card);
    if (win) {
        card_layout->setContentsMargins(34, 30, 34, 30);
        card_layout->setSpacing(18);
    } else {
        card_layout->setContentsMargins(28, 24, 28, 24);
        card_layout->setSpacing(16);
    }

    page_stack = new QStackedWidget(card);
    page_stack->setObjectName(QStringLiteral("page_stack"));
    page_stack->addWidget(_wrap_scroll(create_login_page()));
    page_stack->addWidget(_wrap_scroll(create_register_page()));
    page_stack->addWidget(_wrap_scroll(create_forgot_page()));
    card_layout->addWidget(page_stack, 1);

    const bool profile = is_windows();
    auto* tabs = new QHBoxLayout;
    if (profile) {
        tabs->setContentsMargins(2, 8, 2, 2);
        tabs->setSpacing(20);
    } else {
        tabs->setContentsMargins(2, 2, 2, 2);
        tabs->setSpacing(14);
    }
    const int tab_min = ui_tokens().value(QStringLiteral("main_tab_min_w")).toInt();
    login_tab = new TabButton(QStringLiteral("登录"), card);
    register_tab = new TabButton(QStringLiteral("注册"), card);
    forgot_tab = new TabButton(QStringLiteral("找回密码"), card);
    login_tab->setObjectName(QStringLiteral("top_tab_login"));
    register_tab->setObjectName(QStringLiteral("top_tab_register"));
    forgot_tab->setObjectName(QStringLiteral("top_tab_forgot"));
    tabs->addStretch();
    for (TabButton* tab : {login_tab, register_tab, forgot_tab}) {
        tab->set_preferred_width(tab_min);
        tabs->addWidget(tab);
    }
    tabs->addStretch();
    login_tab->setChecked(true);
    connect(login_tab, &QPushButton::clicked, this, [this] { switch_top_tab(QStringLiteral("login")); });
    connect(register_tab, &QPushButton::clicked, this,
            [this] { switch_top_tab(QStringLiteral("register")); });
    connect(forgot_tab, &QPushButton::clicked, this, [this] { switch_top_tab(QStringLiteral("forgot")); });
    card_layout->addLayout(tabs);

    if (profile) {
        layout->addSpacing(10);
        layout->addWidget(card, 1, Qt::AlignHCenter);
        layout->addSpacing(10);
    } else {
        layout->addStretch(1);
        layout->addWidget(card, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    }
    return panel;
}

QScrollArea* LoginWindow::_wrap_scroll(QWidget* page) {
    auto* area = new PageScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    // Not a Tab stop of its own, which would show nothing: Tab goes through the page's controls and the
    // area scrolls each into view.
    area->setFocusPolicy(Qt::NoFocus);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setWidgetResizable(true);
    theme::set_role(area, QStringLiteral("page_scroll"));
    // The page takes the area's width and no more than its own natural height.
    auto* holder = new QWidget;
    holder->setObjectName(page->objectName() + QStringLiteral("_holder"));
    holder->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(page);
    layout->addStretch(1);
    area->setWidget(holder);
    area->viewport()->setAutoFillBackground(false);
    holder->setAutoFillBackground(false);
    return area;
}

QWidget* LoginWindow::create_login_page() {
    const bool win = real_windows();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("login_page"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(win ? 24 : 20);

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
    password_mode_tab->setChecked(true);
    connect(password_mode_tab, &QPushButton::clicked, this,
            [this] { switch_login_mode(QStringLiteral("password")); });
    connect(sms_mode_tab, &QPushButton::clicked, this, [this] { switch_login_mode(QStringLiteral("sms")); });
    layout->addLayout(modes);

    mode_stack = new QStackedWidget(page);
    mode_stack->setObjectName(QStringLiteral("mode_stack"));
    mode_stack->addWidget(create_password_login_page());
    mode_stack->addWidget(create_sms_login_page());
    layout->addWidget(mode_stack);
    if (is_windows())
        layout->addSpacing(6);
    else
        layout->addStretch();
    return page;
}

QWidget* LoginWindow::create_password_login_page() {
    const bool win = real_windows();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("password_login_page"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(win ? 18 : 14);

    layout->addWidget(make_password_page_label(QStringLiteral("用户名 / 手机号"), page));
    pwd_login_username = new AppleInput(QStringLiteral("请输入用户名或手机号"), page);
    pwd_login_username->setObjectName(QStringLiteral("pwd_login_username"));
    layout->addWidget(pwd_login_username);

    layout->addWidget(make_password_page_label(QStringLiteral("密码"), page));
    auto* password_row = row_layout(10);
    pwd_login_password = new AppleInput(QStringLiteral("请输入密码"), page);
    pwd_login_password->setObjectName(QStringLiteral("pwd_login_password"));
    pwd_login_password->setEchoMode(QLineEdit::Password);
    pwd_toggle_btn = make_login_visibility_toggle(page);
    pwd_toggle_btn->setObjectName(QStringLiteral("pwd_toggle_btn"));
    connect(pwd_toggle_btn, &QPushButton::toggled, this, &LoginWindow::toggle_password_login_visibility);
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

    layout->addWidget(make_password_page_label(QStringLiteral("验证码"), page));
    auto* captcha_row = row_layout(10);
    pwd_login_captcha_input = new AppleInput(QStringLiteral("请输入验证码"), page);
    pwd_login_captcha_input->setObjectName(QStringLiteral("pwd_login_captcha_input"));
    pwd_login_captcha_input->setMaxLength(4);
    pwd_login_captcha = new CaptchaWidget(page);
    pwd_login_captcha->setObjectName(QStringLiteral("pwd_login_captcha"));
    captcha_row->addWidget(pwd_login_captcha_input, 3);
    captcha_row->addWidget(pwd_login_captcha, 2, Qt::AlignRight);
    layout->addLayout(captcha_row);

    layout->addSpacing(8);
    pwd_login_btn = new AppleButton(QStringLiteral("登 录"), theme::name(theme::Role::accent), page);
    pwd_login_btn->setObjectName(QStringLiteral("pwd_login_btn"));
    connect(pwd_login_btn, &QPushButton::clicked, this, &LoginWindow::handle_password_login);
    for (QLineEdit* field : {pwd_login_username, pwd_login_password, pwd_login_captcha_input})
        submit_on_enter(field, pwd_login_btn);
    layout->addWidget(pwd_login_btn);
    return page;
}

QWidget* LoginWindow::create_sms_login_page() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("sms_login_page"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);

    layout->addWidget(make_form_label(QStringLiteral("手机号"), page));
    sms_login_phone = new AppleInput(QStringLiteral("请输入手机号"), page);
    sms_login_phone->setObjectName(QStringLiteral("sms_login_phone"));
    layout->addWidget(sms_login_phone);

    layout->addWidget(make_form_label(QStringLiteral("验证码"), page));
    auto* code_row = row_layout(12);
    sms_login_code = new AppleInput(QStringLiteral("请输入验证码"), page);
    sms_login_code->setObjectName(QStringLiteral("sms_login_code"));
    sms_login_code->setMaxLength(6);
    sms_login_send_btn = make_send_code_button(is_windows(), page);
    sms_login_send_btn->setObjectName(QStringLiteral("sms_login_send_btn"));
    new SendCountdown(sms_login_send_btn);
    connect(sms_login_send_btn, &QPushButton::clicked, this,
            [this] { send_sms_code(QStringLiteral("login")); });
    code_row->addWidget(sms_login_code, 3);
    code_row->addWidget(sms_login_send_btn, 2, Qt::AlignRight);
    layout->addLayout(code_row);

    layout->addSpacing(32);
    sms_login_btn = new AppleButton(QStringLiteral("登 录"), theme::name(theme::Role::accent), page);
    sms_login_btn->setObjectName(QStringLiteral("sms_login_btn"));
    connect(sms_login_btn, &QPushButton::clicked, this, &LoginWindow::handle_sms_login);
    submit_on_enter(sms_login_code, sms_login_btn);
    layout->addWidget(sms_login_btn);
    return page;
}

void LoginWindow::apply_apple_theme() {
    using theme::Role;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme::color(Role::paper));
    pal.setColor(QPalette::WindowText, theme::color(Role::on_surface));
    pal.setColor(QPalette::Base, theme::color(Role::surface));
    pal.setColor(QPalette::AlternateBase, theme::color(Role::soft));
    pal.setColor(QPalette::ToolTipBase, theme::color(Role::surface));
    pal.setColor(QPalette::ToolTipText, theme::color(Role::on_surface));
    pal.setColor(QPalette::Text, theme::color(Role::on_surface));
    pal.setColor(QPalette::Button, theme::color(Role::accent));
    pal.setColor(QPalette::ButtonText, theme::color(Role::surface));
    pal.setColor(QPalette::BrightText, theme::color(Role::error));
    pal.setColor(QPalette::Link, theme::color(Role::accent));
    pal.setColor(QPalette::Highlight, theme::color(Role::accent));
    pal.setColor(QPalette::HighlightedText, theme::color(Role::surface));
    setPalette(pal);
}

void LoginWindow::setup_login_interactions() {
    stage->set_targets(pwd_login_username, pwd_login_password);
    connect(pwd_login_username, &AppleInput::focused, this,
            [this] { stage->set_scene_state(SceneState::email); });
    connect(pwd_login_password, &AppleInput::focused, this,
            [this] { stage->set_scene_state(SceneState::password); });
    connect(pwd_login_username, &AppleInput::blurred, this, &LoginWindow::_restore_stage_idle);
    connect(pwd_login_password, &AppleInput::blurred, this, &LoginWindow::_restore_stage_idle);
}

void LoginWindow::_restore_stage_idle() {
    if (pwd_login_password->hasFocus())
        stage->set_scene_state(SceneState::password);
    else if (pwd_login_username->hasFocus())
        stage->set_scene_state(SceneState::email);
    else
        stage->set_scene_state(SceneState::idle);
}

void LoginWindow::switch_top_tab(const QString& tab) {
    int index = 2;
    if (tab == QLatin1String("login"))
        index = 0;
    else if (tab == QLatin1String("register"))
        index = 1;
    page_stack->setCurrentIndex(index);
    login_tab->setChecked(index == 0);
    register_tab->setChecked(index == 1);
    forgot_tab->setChecked(index == 2);
    stage->set_scene_state(SceneState::idle);
}

void LoginWindow::switch_login_mode(const QString& mode) {
    const bool password = mode == QLatin1String("password");
    mode_stack->setCurrentIndex(password ? 0 : 1);
    password_mode_tab->setChecked(password);
    sms_mode_tab->setChecked(!password);
}

void LoginWindow::toggle_password_login_visibility(bool checked) {
    if (checked) {
        pwd_login_password->setEchoMode(QLineEdit::Normal);
        pwd_toggle_btn->setText(hidden_eye_text());
        stage->set_scene_state(SceneState::peek);
    } else {
        pwd_login_password->setEchoMode(QLineEdit::Password);
        pwd_toggle_btn->setText(login_eye_text());
        _restore_stage_idle();
    }
}

void LoginWindow::handle_password_login() {
    const QString username = pwd_login_username->text().trimmed();
    const QString password = pwd_login_password->text().trimmed();
    const QString captcha = pwd_login_captcha_input->text().trimmed();
    if (username.isEmpty() || password.isEmpty() || captcha.isEmpty()) {
        stage->set_login_outcome(false);
        dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("请填写所有信息"));
        return;
    }
    if (!pwd_login_captcha->verify(captcha)) {
        stage->set_login_outcome(false);
        dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("验证码错误"));
        pwd_login_captcha->refresh_captcha();
        pwd_login_captcha_input->clear();
        return;
    }
    pwd_login_btn->show_loading(QStringLiteral("登录中..."));
    stage->set_scene_state(SceneState::password);
    defer(timings.login_defer_ms,
          [this, username, password] { complete_password_login(username, password); });
}

void LoginWindow::complete_password_login(const QString& username, const QString& password) {
    pwd_login_btn->hide_loading();
    const ApiResult result = api->login_password(username, password);
    if (result.ok) {
        stage->set_login_outcome(true);
        save_remembered_login(username, password);
        emit login_success(result.payload);
        return;
    }
    stage->set_login_outcome(false);
    const QString message = result.message();
    dialogs::warning(this, QStringLiteral("登录失败"),
                     message.isEmpty() ? QStringLiteral("登录失败，请稍后重试") : message);
}

void LoginWindow::handle_sms_login() {
    dialogs::information(this, QStringLiteral("提示"),
                         QStringLiteral("验证码登录暂未接入线上 API，请使用密码登录"));
}

void LoginWindow::load_remembered_login() {
    const auto saved = read_remembered_login();
    if (!saved)
        return;
    pwd_login_username->setText(saved->username);
    pwd_login_password->setText(saved->password);
    if (saved->password.isEmpty() && saved->remember) {
        const CredentialStore::ReadResult stored = credential_store().read_password();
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

void LoginWindow::clear_after_sign_out() {
    for (QPushButton* toggle : {pwd_toggle_btn, toggle_password_btn, toggle_confirm_btn,
                                toggle_forgot_password_btn, toggle_forgot_confirm_btn})
        toggle->setChecked(false);
    const bool remembered = remember_login_check->isChecked() && !remembered_name_.isEmpty() &&
                            pwd_login_username->text().trimmed() == remembered_name_;
    if (!remembered)
        pwd_login_password->clear();
    for (QLineEdit* field : {pwd_login_captcha_input, sms_login_code, register_password, register_confirm,
                             register_code_input, forgot_code_input, forgot_password, forgot_confirm})
        field->clear();
    pwd_login_captcha->refresh_captcha();
}

void LoginWindow::save_remembered_login() {
    save_remembered_login(pwd_login_username->text().trimmed(), pwd_login_password->text().trimmed());
}

void LoginWindow::save_remembered_login(const QString& username, const QString& password) {
    // Failures are not the sign-in's concern: without a credential store only the name is remembered.
    const bool remember = remember_login_check->isChecked();
    write_remembered_login(remember, username.trimmed());
    remembered_name_.clear();
    if (remember) {
        if (credential_store().write_password(credential_entry(username.trimmed(), password.trimmed())))
            remembered_name_ = username.trimmed();
    } else {
        credential_store().remove_password();
    }
}
