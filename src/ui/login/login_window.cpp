/*
 * Builds the sign-in window from two halves: a left panel with the character stage, and a right
 * panel holding a card. The card stacks the sign-in, registration and reset pages, each in its own
 * scroll area, above a row of three tabs. The constructor creates the back-end client and bundles
 * it with the SMS service pointer, the timings and the window into `services_`, on which every
 * page is built. It then builds and themes the widgets, points the shared SMS service at the
 * client and fills in the remembered login. Tab clicks and the pages' `back_to_sign_in` signals
 * all go through `switch_top_tab`, which keeps the stack, the tabs and the stage in step.
 */
#include "ui/login/login_window.h"

#include "core/api_client.h"
#include "core/installation_settings.h"
#include "core/sms_service.h"
#include "ui/common/teardown.h"
#include "ui/common/theme.h"
#include "ui/login/cartoon_stage.h"
#include "ui/login/controls.h"
#include "ui/login/credential_store.h"
#include "ui/login/design_tokens.h"
#include "ui/login/form_pages.h"
#include "ui/login/login_page.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace login_ui;

namespace {

// A scroll area that asks for its page's whole natural height, so the card grows to fit the page
// and a scroll bar appears only when the window is too short for it.
class PageScrollArea : public QScrollArea {
  public:
    using QScrollArea::QScrollArea;
    // Example: a page whose hint is 520 by 900, in an area with no margins, makes the area ask for
    // 520 by 900.
    QSize sizeHint() const override {
        QSize s = widget() ? widget()->sizeHint() : QSize();
        const QMargins m = contentsMargins();
        return s + QSize(m.left() + m.right(), m.top() + m.bottom());
    }
};

}  // namespace

LoginWindow::LoginWindow(Database* db_, QWidget* parent)
    : QWidget(parent), db(db_), api(nullptr), api_owner_(std::make_unique<APIClient>()) {
    // `api` is a plain alias of the client that `api_owner_` owns and frees.
    api = api_owner_.get();
    api->device_tokens = &login_ui::device_tokens();
    // Has to exist before `init_ui`, since each page's constructor takes `*services_`.
    // `sms_service` is still null at this point; `init_sms_service` sets it later.
    services_.reset(new LoginServices{api, sms_service, timings, this});
    setObjectName(QStringLiteral("login_window"));
    init_ui();
    apply_apple_theme();
    // After the palette, which the sheet's style keeps from the window's first polish on.
    theme::install(this, {QStringLiteral("login")});
    init_sms_service();
    // Runs last, once the pages exist, so the saved name and password land in fields that are
    // already built.
    login_page_->load_remembered_login();
}

LoginWindow::~LoginWindow() {
    teardown::disconnect_descendants(this);
    // The client is freed with `api_owner_` after this body ends, so the shared SMS service drops
    // its pointer to it. A service that already points at another client is left alone.
    if (sms_service && sms_service->api == api)
        sms_service->api = nullptr;
}

void LoginWindow::set_timings(const Timings& value) {
    timings = value;
    // The stage is told its tick and its idle wait directly.
    stage_->set_tick_interval(value.stage_tick_ms);
    stage_->idle_return_ms = value.stage_idle_ms;
}

void LoginWindow::init_ui() {
    setWindowTitle(QStringLiteral("岚梭"));
    const QDir program(installation::program_dir());
    // The first of the two paths that exists under the program directory becomes the icon; when
    // neither exists, no icon is set.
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
    // The left panel must be built first, because it creates `stage_`, which the sign-in page's
    // constructor in `create_right_panel` takes by reference. Equal stretch gives each panel half
    // the width.
    root->addWidget(create_left_panel(), 1);
    root->addWidget(create_right_panel(), 1);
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
    stage_ = new CartoonStage(panel);
    layout->addWidget(stage_, 1);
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
    // On Windows the card keeps one fixed width; elsewhere it may shrink below 560.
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

    page_stack_ = new QStackedWidget(card);
    page_stack_->setObjectName(QStringLiteral("page_stack"));
    // Built without a parent; `_wrap_scroll` places each page in a holder widget.
    login_page_ = new LoginPage(*services_, *stage_);
    register_page_ = new RegisterPage(*services_);
    forgot_page_ = new ForgotPage(*services_);
    connect(login_page_, &LoginPage::login_success, this, &LoginWindow::login_success);
    // A new account or a new password is used on the sign-in page.
    connect(register_page_, &RegisterPage::back_to_sign_in, this,
            [this] { switch_top_tab(QStringLiteral("login")); });
    connect(forgot_page_, &ForgotPage::back_to_sign_in, this,
            [this] { switch_top_tab(QStringLiteral("login")); });
    // The order here sets the indices `switch_top_tab` relies on: 0 for sign-in, 1 for
    // registration, 2 for reset.
    page_stack_->addWidget(_wrap_scroll(login_page_));
    page_stack_->addWidget(_wrap_scroll(register_page_));
    page_stack_->addWidget(_wrap_scroll(forgot_page_));
    card_layout->addWidget(page_stack_, 1);

    const bool profile = is_windows();
    // The tab row is added to the card after the stack, so it sits below the pages.
    auto* tabs = new QHBoxLayout;
    if (profile) {
        tabs->setContentsMargins(2, 8, 2, 2);
        tabs->setSpacing(20);
    } else {
        tabs->setContentsMargins(2, 2, 2, 2);
        tabs->setSpacing(14);
    }
    // One preferred width from the design tokens serves all three tabs.
    const int tab_min = ui_tokens().value(QStringLiteral("main_tab_min_w")).toInt();
    login_tab_ = new TabButton(QStringLiteral("登录"), card);
    register_tab_ = new TabButton(QStringLiteral("注册"), card);
    forgot_tab_ = new TabButton(QStringLiteral("找回密码"), card);
    login_tab_->setObjectName(QStringLiteral("top_tab_login"));
    register_tab_->setObjectName(QStringLiteral("top_tab_register"));
    forgot_tab_->setObjectName(QStringLiteral("top_tab_forgot"));
    tabs->addStretch();
    for (TabButton* tab : {login_tab_, register_tab_, forgot_tab_}) {
        tab->set_preferred_width(tab_min);
        tabs->addWidget(tab);
    }
    tabs->addStretch();
    // The sign-in tab starts checked, matching stack index 0.
    login_tab_->setChecked(true);
    connect(login_tab_, &QPushButton::clicked, this, [this] { switch_top_tab(QStringLiteral("login")); });
    connect(register_tab_, &QPushButton::clicked, this,
            [this] { switch_top_tab(QStringLiteral("register")); });
    connect(forgot_tab_, &QPushButton::clicked, this, [this] { switch_top_tab(QStringLiteral("forgot")); });
    card_layout->addLayout(tabs);

    // On Windows the card takes the panel's spare height, with 10 px above and below. Elsewhere it
    // keeps its own height, and the two stretches centre it vertically.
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
    // With a resizable widget, the holder takes the viewport's width. The stretch under the page
    // takes any extra height, so the page keeps its natural height.
    area->setWidgetResizable(true);
    theme::set_role(area, QStringLiteral("page_scroll"));
    // The page takes the area's width and no more than its own natural height.
    auto* holder = new QWidget;
    // Example: a page named `login_page` gets a holder named `login_page_holder`.
    holder->setObjectName(page->objectName() + QStringLiteral("_holder"));
    holder->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(page);
    layout->addStretch(1);
    area->setWidget(holder);
    // Neither the viewport nor the holder paints a background, so the card behind shows through.
    area->viewport()->setAutoFillBackground(false);
    holder->setAutoFillBackground(false);
    return area;
}

void LoginWindow::apply_apple_theme() {
    using theme::Role;
    // Starts from the window's current palette and replaces only the listed roles with theme
    // colours.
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

void LoginWindow::switch_top_tab(const QString& tab) {
    // Any name other than `login` or `register` shows the reset page; `forgot` and an unknown name
    // both give index 2.
    int index = 2;
    if (tab == QLatin1String("login"))
        index = 0;
    else if (tab == QLatin1String("register"))
        index = 1;
    page_stack_->setCurrentIndex(index);
    login_tab_->setChecked(index == 0);
    register_tab_->setChecked(index == 1);
    forgot_tab_->setChecked(index == 2);
    // Every switch, a return from registration or reset included, puts the stage back to idle.
    stage_->set_scene_state(SceneState::idle);
}

void LoginWindow::switch_login_mode(const QString& mode) {
    login_page_->switch_login_mode(mode);
}

void LoginWindow::clear_after_sign_out() {
    // Each page clears its own secret fields; `PasswordLoginPage::clear_secrets` decides when the
    // sign-in password stays.
    login_page_->clear_secrets();
    register_page_->clear_secrets();
    forgot_page_->clear_secrets();
}

void LoginWindow::init_sms_service() {
    // Takes the process-wide SMS service and points it at this window's client; the destructor
    // undoes this only while the pointer still names this client.
    sms_service = &::sms_service();
    // The back end draws, delivers and checks the codes; the window's client reaches it.
    sms_service->api = api;
}
