/*
 * Assembles the administrator window: a frame holding a sidebar and a stacked content area, a
 * sidebar card with source details, a seven-entry menu, and the seven pages in menu order. All the
 * pages share one AdminSource built from the store and the client. source_.mute_warnings is set
 * while the pages are built, and each page fetches its data during that span; it is cleared once
 * every page exists. A menu click goes through switch_page, which moves the stack, checks only the
 * clicked button and calls shown() so the page refetches. The users page's topped_up signal drives
 * the transactions page's refresh.
 */
#include "ui/console/admin_window.h"

#include "core/api_client.h"
#include "store/database.h"
#include "ui/common/teardown.h"
#include "ui/common/theme.h"
#include "ui/console/admin_cards_page.h"
#include "ui/console/admin_security_page.h"
#include "ui/console/admin_settings_page.h"
#include "ui/console/admin_transactions_page.h"
#include "ui/console/admin_users_page.h"
#include "ui/console/console_widgets.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace console_ui;

namespace {

QString trimmed_base_url(const APIClient* api) {
    // Without a client the text is empty, and the sidebar then shows the local-mode line.
    return api ? api->base_url.trimmed() : QString();
}

QLabel* wrapped_info_line(const QString& text, theme::Role color) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(platform_font(10));
    // The colour is set through a "tone" property keyed by role, so the installed theme sheet
    // decides it.
    theme::set_property(label, "tone", theme::key(color));
    return label;
}

}  // namespace

AdminWindow::AdminWindow(Database* db, APIClient* api_client, QWidget* parent)
    : QWidget(parent), source_(db, api_client, this) {
    setObjectName(QStringLiteral("admin_window"));
    base_url_text = trimmed_base_url(api_client);
    // Must be set before any page is constructed, because page constructors fetch their rows at
    // once.
    source_.mute_warnings = true;

    setWindowTitle(QStringLiteral("岚梭 - 管理员后台"));
    setMinimumSize(1200, 750);

    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("page_stack"));
    QVBoxLayout* side = nullptr;
    build_frame(this, stack_, &side);
    build_sidebar(side);

    // Stack order is menu order; each data page fills itself once as it is built.
    pages_ << new AdminSettingsPage(source_);
    auto* users = new AdminUsersPage(source_);
    // The two placeholders sit at indices 2 and 3, matching the review entries in the menu.
    pages_ << users << create_simple_page(QStringLiteral("供应商审核"))
           << create_simple_page(QStringLiteral("面料审核"));
    auto* transactions = new AdminTransactionsPage(source_);
    pages_ << transactions << new AdminCardsPage(source_) << new AdminSecurityPage(source_);
    // A top-up adds a ledger entry.
    connect(users, &AdminUsersPage::topped_up, transactions,
            &AdminTransactionsPage::refresh_transactions_table);
    // Pages are created without a parent; adding them to the stack reparents them into the window.
    for (AdminPage* page : pages_)
        stack_->addWidget(page);
    // Index 0 matches add_menu checking its first button.
    stack_->setCurrentIndex(0);

    source_.mute_warnings = false;
    // Applied last, once every child widget exists.
    apply_apple_theme(this);
}

AdminWindow::~AdminWindow() {
    // Runs in the destructor body, while all child widgets still exist.
    teardown::disconnect_descendants(this);
}

void AdminWindow::build_sidebar(QVBoxLayout* side) {
    QVBoxLayout* info = nullptr;
    AppleCard* card = new_card(16, 8, &info);
    info->addWidget(text_label(QStringLiteral("管理员中心"), 15, QFont::Bold));
    info->addWidget(text_label(QStringLiteral("系统管理员"), 12, QFont::Normal, theme::Role::muted));
    // The text is fixed when the window is built: it shows the address, or the local-mode text
    // when the address is empty.
    QLabel* source_label = wrapped_info_line(
        QStringLiteral("认证源: ") +
            (base_url_text.isEmpty() ? QStringLiteral("本地模式（未配置线上API）") : base_url_text),
        theme::Role::accent);
    source_label->setObjectName(QStringLiteral("source_label"));
    info->addWidget(source_label);
    info->addWidget(wrapped_info_line(
        QStringLiteral("本地缓存库: ") + (source_.db ? source_.db->db_path : QString()), theme::Role::muted));
    info->addWidget(
        wrapped_info_line(QStringLiteral("本地数据目录: ") + Database::data_dir(), theme::Role::muted));
    side->addWidget(card);

    // The entry order must match pages_, because switch_page uses one index for both the stack and
    // pages_.
    menu_buttons_ =
        add_menu(side,
                 {QStringLiteral("系统设置"), QStringLiteral("用户管理"), QStringLiteral("供应商审核"),
                  QStringLiteral("面料审核"), QStringLiteral("交易记录"), QStringLiteral("卡密管理"),
                  QStringLiteral("安全看板")},
                 [this](int index, AppleSidebarButton* button) { switch_page(index, button); });
    // The window forwards the click as logout and does nothing else itself.
    connect(add_logout_button(side), &QPushButton::clicked, this, &AdminWindow::logout);
}

void AdminWindow::set_api_client(APIClient* api_client) {
    // The source line keeps the address the window was built with.
    source_.api = api_client;
    // Only the field changes; the sidebar label built earlier keeps its text.
    base_url_text = trimmed_base_url(api_client);
}

void AdminWindow::switch_page(int index, AppleSidebarButton* selected_btn) {
    stack_->setCurrentIndex(index);
    for (AppleSidebarButton* b : menu_buttons_)
        b->setChecked(b == selected_btn);
    // The range check keeps an index with no page from reaching pages_.at.
    if (index >= 0 && index < pages_.size())
        pages_.at(index)->shown();
}

void AdminWindow::_warn(const QString& message) {
    source_.warn(message);
}

AdminPage* AdminWindow::create_simple_page(const QString& title_text) {
    // A placeholder page with no data of its own; its shown() is the AdminPage one.
    auto* page = new AdminPage;
    QVBoxLayout* layout = page_layout(page, title_text);
    QVBoxLayout* inner = nullptr;
    AppleCard* card = new_card(24, 0, &inner);
    QLabel* text = text_label(QStringLiteral("此功能正在开发中..."), 15, QFont::Normal, theme::Role::muted);
    text->setAlignment(Qt::AlignCenter);
    inner->addWidget(text);
    layout->addWidget(card);
    layout->addStretch(1);
    return page;
}
