#include "ui/console/admin_window.h"

#include "core/api_client.h"
#include "store/database.h"
#include "ui/common/dialogs.h"
#include "ui/common/teardown.h"
#include "ui/common/theme.h"
#include "ui/console/console_widgets.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace console_ui;

namespace {

QString trimmed_base_url(const APIClient* api) {
    return api ? api->base_url.trimmed() : QString();
}

QLabel* wrapped_info_line(const QString& text, theme::Role color) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(platform_font(10));
    theme::set_property(label, "tone", theme::key(color));
    return label;
}

}  // namespace

AdminWindow::AdminWindow(Database* db_, APIClient* api_client, QWidget* parent)
    : QWidget(parent), db(db_), api(api_client) {
    setObjectName(QStringLiteral("admin_window"));
    base_url_text = trimmed_base_url(api);
    mute_warnings = true;

    setWindowTitle(QStringLiteral("岚梭 - 管理员后台"));
    setMinimumSize(1200, 750);

    stack = new QStackedWidget(this);
    QVBoxLayout* side = nullptr;
    build_frame(this, stack, &side);
    build_sidebar(side);

    // Stack order is menu order; each data page fills itself once here.
    pages << create_settings_page() << create_users_page() << create_simple_page(QStringLiteral("供应商审核"))
          << create_simple_page(QStringLiteral("面料审核")) << create_transactions_page()
          << create_cards_page() << create_security_page();
    for (QWidget* page : pages)
        stack->addWidget(page);
    stack->setCurrentIndex(0);

    mute_warnings = false;
    apply_apple_theme(this);
}

AdminWindow::~AdminWindow() {
    teardown::disconnect_descendants(this);
}

void AdminWindow::build_sidebar(QVBoxLayout* side) {
    QVBoxLayout* info = nullptr;
    AppleCard* card = new_card(16, 8, &info);
    info->addWidget(text_label(QStringLiteral("管理员中心"), 15, QFont::Bold));
    info->addWidget(text_label(QStringLiteral("系统管理员"), 12, QFont::Normal, theme::Role::muted));
    source_label = wrapped_info_line(
        QStringLiteral("认证源: ") +
            (base_url_text.isEmpty() ? QStringLiteral("本地模式（未配置线上API）") : base_url_text),
        theme::Role::accent);
    source_label->setObjectName(QStringLiteral("source_label"));
    info->addWidget(source_label);
    info->addWidget(wrapped_info_line(QStringLiteral("本地缓存库: ") + (db ? db->db_path : QString()),
                                      theme::Role::muted));
    info->addWidget(
        wrapped_info_line(QStringLiteral("本地数据目录: ") + Database::data_dir(), theme::Role::muted));
    side->addWidget(card);

    menu_buttons =
        add_menu(side,
                 {QStringLiteral("系统设置"), QStringLiteral("用户管理"), QStringLiteral("供应商审核"),
                  QStringLiteral("面料审核"), QStringLiteral("交易记录"), QStringLiteral("卡密管理"),
                  QStringLiteral("安全看板")},
                 [this](int index, AppleSidebarButton* button) { switch_page(index, button); });
    connect(add_logout_button(side), &QPushButton::clicked, this, &AdminWindow::logout);
}

void AdminWindow::set_api_client(APIClient* api_client) {
    // The source line keeps the address the window was built with.
    api = api_client;
    base_url_text = trimmed_base_url(api);
}

void AdminWindow::switch_page(int index, AppleSidebarButton* selected_btn) {
    stack->setCurrentIndex(index);
    for (AppleSidebarButton* b : menu_buttons)
        b->setChecked(b == selected_btn);
    switch (index) {
        case 1:
            refresh_users_table();
            break;
        case 4:
            refresh_transactions_table();
            break;
        case 5:
            refresh_cards_table();
            break;
        case 6:
            refresh_security_board();
            break;
        default:
            break;
    }
}

void AdminWindow::_warn(const QString& message) {
    if (mute_warnings)
        return;
    dialogs::warning(this, QStringLiteral("提示"), message);
}

std::optional<QVariantList> AdminWindow::fetch_list(const QString& failure_prefix,
                                                    const std::function<ApiResult()>& remote,
                                                    const std::function<QVariantList()>& local) {
    QVariantList rows;
    QString error;
    if (api) {
        const ApiResult r = remote();
        if (r.ok)
            return r.items();
        error = r.message();
    } else {
        error = try_store([&] { rows = local(); });
        if (error.isEmpty())
            return rows;
    }
    _warn(failure_prefix + error);
    return std::nullopt;
}

QWidget* AdminWindow::create_simple_page(const QString& title_text) {
    QVBoxLayout* layout = nullptr;
    QWidget* page = new_page(title_text, &layout);
    QVBoxLayout* inner = nullptr;
    AppleCard* card = new_card(24, 0, &inner);
    QLabel* text = text_label(QStringLiteral("此功能正在开发中..."), 15, QFont::Normal, theme::Role::muted);
    text->setAlignment(Qt::AlignCenter);
    inner->addWidget(text);
    layout->addWidget(card);
    layout->addStretch(1);
    return page;
}
