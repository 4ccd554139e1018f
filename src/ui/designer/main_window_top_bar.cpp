/*
 * Builds the window's top bar and its user menu. The bar shows a title, a stretch, a balance box,
 * two actions that open the shop or the recharge dialog, an avatar button and the user's name. On
 * Windows the heights, fonts and spacing are larger. The avatar pops up the menu that
 * setup_user_menu builds, at the place _user_menu_position computes, so setup_user_menu must run
 * before the avatar is clicked.
 */
#include "ui/common/accessible.h"
#include "ui/designer/main_window.h"

#include "core/installation_settings.h"
#include "core/platform.h"
#include "ui/common/desktop_shell.h"
#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/widgets/widget_fonts.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QUrl>

QFrame* MainWindow::create_top_bar() {
    const bool win = platform::is_windows();
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("top_bar"));
    bar->setFixedHeight(win ? 86 : 60);
    auto* layout = new QHBoxLayout(bar);
    if (win) {
        layout->setContentsMargins(8, 0, 8, 0);
        layout->setSpacing(10);
    } else {
        layout->setContentsMargins(4, 0, 4, 0);
        layout->setSpacing(0);
    }

    top_bar_title = new QLabel(QStringLiteral("工作台"), bar);
    top_bar_title->setObjectName(QStringLiteral("top_bar_title"));
    top_bar_title->setFont(
        win ? widget_fonts::font(theme::family(theme::Family::yahei), 22, QFont::Medium)
            : widget_fonts::font(theme::family(theme::Family::system_ui), 17, QFont::Medium));
    layout->addWidget(top_bar_title);
    layout->addStretch();

    // The balance box and both action buttons share this height so they line up: 60 on Windows, 34
    // elsewhere.
    const int action_height = win ? 60 : 34;

    auto* balance_box = new QFrame(bar);
    balance_box->setObjectName(QStringLiteral("balance_box"));
    balance_box->setFixedHeight(action_height);
    balance_box->setMinimumWidth(win ? 190 : 136);
    // With a Fixed policy the box takes its size hint, but never less than the minimum width, and
    // it takes no part in the bar's stretch.
    balance_box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* balance_layout = new QHBoxLayout(balance_box);
    balance_layout->setContentsMargins(14, 0, 14, 0);
    balance_layout->setSpacing(6);
    // This stretch and the one after the unit centre the diamond, balance and unit when the box is
    // wider than they need.
    balance_layout->addStretch();
    auto* diamond = new QLabel(QStringLiteral("◈"), balance_box);
    theme::set_role(diamond, QStringLiteral("diamond"));
    balance_layout->addWidget(diamond);
    balance_label = new QLabel(_format_balance(user.value(QStringLiteral("balance"))), balance_box);
    balance_label->setObjectName(QStringLiteral("balance_label"));
    if (win)
        balance_label->setFont(widget_fonts::font(theme::family(theme::Family::segoe_ui),
                                                  balance_label->font().pointSize(), QFont::DemiBold));
    balance_layout->addWidget(balance_label);
    auto* unit = new QLabel(QStringLiteral("点"), balance_box);
    theme::set_role(unit, QStringLiteral("unit"));
    balance_layout->addWidget(unit);
    balance_layout->addStretch();
    layout->addWidget(balance_box);

    // Each button gets 8 pixels of spacing before it and is added to the bar at once. It is
    // returned so its clicked signal can be wired on the spot, and the order of calls sets the
    // order on the bar.
    const auto action_button = [&](const char* object_name, const QString& text) {
        auto* button = new QPushButton(text, bar);
        button->setObjectName(QLatin1String(object_name));
        button->setFixedHeight(action_height);
        button->setCursor(Qt::PointingHandCursor);
        layout->addSpacing(8);
        layout->addWidget(button);
        return button;
    };
    connect(action_button("buy_points_btn", QStringLiteral("购买充值点")), &QPushButton::clicked, this,
            [this] { open_shop_page(); });
    connect(action_button("recharge_btn", QStringLiteral("充值点充值")), &QPushButton::clicked, this,
            [this] { open_recharge_dialog(); });

    layout->addSpacing(16);
    const QString name = user.value(QStringLiteral("username")).toString();
    const int avatar_side = win ? 48 : 36;
    // The avatar shows the name's first character in upper case; an empty username gives a button
    // with no text.
    avatar_btn = new QPushButton(name.left(1).toUpper(), bar);
    avatar_btn->setObjectName(QStringLiteral("avatar_btn"));
    avatar_btn->setFixedSize(avatar_side, avatar_side);
    avatar_btn->setCursor(Qt::PointingHandCursor);
    // It shows only the initial.
    accessible::name(avatar_btn, QStringLiteral("用户菜单"), QStringLiteral("头像"));
    connect(avatar_btn, &QPushButton::clicked, this, [this] { show_user_menu(); });
    layout->addWidget(avatar_btn);

    if (!win)
        layout->addSpacing(8);
    auto* name_label = new QLabel(name, bar);
    name_label->setObjectName(QStringLiteral("user_name_label"));
    name_label->setFont(win ? widget_fonts::font(theme::family(theme::Family::yahei), 12, QFont::Medium)
                            : widget_fonts::font(theme::family(theme::Family::system_ui), 13, QFont::Medium));
    layout->addWidget(name_label);
    return bar;
}

void MainWindow::open_shop_page() {
    // The address is read from the installation settings and trimmed. An empty or whitespace-only
    // value shows a warning and opens nothing, and a failed open shows a warning with the address.
    const QString address = installation::value(QStringLiteral("shop_url")).trimmed();
    if (address.isEmpty()) {
        dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("未配置充值点购买地址。"));
        return;
    }
    if (!desktop_shell::open_url(QUrl(address)))
        dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("无法打开购买页面：") + address);
}

// Must run before show_user_menu, which pops up user_menu. Only the inbox entry handles its action
// here, with a notice; the other entries call window methods.
void MainWindow::setup_user_menu() {
    user_menu = new QMenu(this);
    user_menu->setObjectName(QStringLiteral("user_menu"));
    QAction* profile = user_menu->addAction(QStringLiteral("查看资料"));
    connect(profile, &QAction::triggered, this, [this] { show_profile(); });
    QAction* inbox = user_menu->addAction(QStringLiteral("站内信"));
    connect(inbox, &QAction::triggered, this, [this] {
        dialogs::information(this, QStringLiteral("提示"), QStringLiteral("站内信功能开发中..."));
    });
    user_menu->addSeparator();
    QAction* password = user_menu->addAction(QStringLiteral("修改密码"));
    connect(password, &QAction::triggered, this, [this] { change_password(); });
    user_menu->addSeparator();
    QAction* sign_out = user_menu->addAction(QStringLiteral("退出登录"));
    // A run going on is given up (and its hold given back) only when the user says so.
    connect(sign_out, &QAction::triggered, this, [this] {
        // logout is emitted only when leave returns true; otherwise the session stays as it is.
        if (billing_->generations.leave(this))
            emit logout();
    });
}

// On Windows the menu's right edge is aligned under the avatar, 8 pixels further right and 10
// below. A 200-wide menu under a corner at (900, 80) opens at (708, 90). Elsewhere the menu opens
// at the avatar's bottom-left corner.
QPoint MainWindow::_user_menu_position(const QSize& menu_size) const {
    if (platform::is_windows()) {
        const QPoint corner = avatar_btn->mapToGlobal(avatar_btn->rect().bottomRight());
        return QPoint(corner.x() - menu_size.width() + 8, corner.y() + 10);
    }
    return avatar_btn->mapToGlobal(avatar_btn->rect().bottomLeft());
}

// The menu is placed from its size hint, since it is not shown yet and has no real size.
void MainWindow::show_user_menu() {
    // popup, not exec: the window never blocks in a nested loop waiting for the menu.
    user_menu->popup(_user_menu_position(user_menu->sizeHint()));
}
