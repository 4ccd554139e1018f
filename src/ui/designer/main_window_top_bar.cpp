#include "ui/designer/main_window.h"

#include "core/installation_settings.h"
#include "core/platform.h"
#include "ui/common/desktop_shell.h"
#include "ui/common/dialogs.h"
#include "ui/common/style_sheets.h"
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
    bar->setStyleSheet(QStringLiteral(
        "QFrame#top_bar { background: transparent; border: none; border-bottom: 1px solid #E8E0F0; }"));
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
    top_bar_title->setFont(win ? widget_fonts::font(QStringLiteral("Microsoft YaHei"), 22, QFont::Medium)
                               : widget_fonts::font(QStringLiteral(".AppleSystemUIFont"), 17, QFont::Medium));
    style_sheets::set_own(top_bar_title,
                          QStringLiteral("color: #1D1D1F; background: transparent; border: none;"));
    layout->addWidget(top_bar_title);
    layout->addStretch();

    const int action_height = win ? 60 : 34;
    const int action_font = win ? 18 : 11;
    const int action_padding = win ? 24 : 12;

    auto* balance_box = new QFrame(bar);
    balance_box->setObjectName(QStringLiteral("balance_box"));
    balance_box->setFixedHeight(action_height);
    balance_box->setMinimumWidth(win ? 190 : 136);
    balance_box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    balance_box->setStyleSheet(
        QStringLiteral(
            "QFrame#balance_box { background: #F6F1FA; border: 1px solid #E8E0F0; border-radius: 10px; }"
            "QFrame#balance_box QLabel { background: transparent; border: none; font-size: %1px; }")
            .arg(action_font));
    auto* balance_layout = new QHBoxLayout(balance_box);
    balance_layout->setContentsMargins(14, 0, 14, 0);
    balance_layout->setSpacing(6);
    balance_layout->addStretch();
    auto* diamond = new QLabel(QStringLiteral("◈"), balance_box);
    style_sheets::set_own(diamond, QStringLiteral("color: #FF9500;"));
    balance_layout->addWidget(diamond);
    balance_label = new QLabel(_format_balance(user.value(QStringLiteral("balance"))), balance_box);
    balance_label->setObjectName(QStringLiteral("balance_label"));
    style_sheets::set_own(balance_label, QStringLiteral("color: #1D1D1F;"));
    if (win)
        balance_label->setFont(widget_fonts::font(QStringLiteral("Segoe UI"),
                                                  balance_label->font().pointSize(), QFont::DemiBold));
    balance_layout->addWidget(balance_label);
    auto* unit = new QLabel(QStringLiteral("点"), balance_box);
    style_sheets::set_own(unit, QStringLiteral("color: #86868B;"));
    balance_layout->addWidget(unit);
    balance_layout->addStretch();
    layout->addWidget(balance_box);

    const auto action_button = [&](const char* object_name, const QString& text, const char* background,
                                   const char* color, const char* border, const char* hover) {
        auto* button = new QPushButton(text, bar);
        button->setObjectName(QLatin1String(object_name));
        button->setFixedHeight(action_height);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: %3; border-radius: 10px;"
                           " font-size: %4px; font-weight: 800; padding: 0 %5px; }"
                           "QPushButton:hover { background: %6; }")
                .arg(QLatin1String(background), QLatin1String(color), QLatin1String(border),
                     QString::number(action_font), QString::number(action_padding), QLatin1String(hover)));
        layout->addSpacing(8);
        layout->addWidget(button);
        return button;
    };
    connect(action_button("buy_points_btn", QStringLiteral("购买充值点"), "#E8DEF8", "#4F378B",
                          "1px solid #D0BCFF", "#D9CCE8"),
            &QPushButton::clicked, this, [this] { open_shop_page(); });
    connect(
        action_button("recharge_btn", QStringLiteral("充值点充值"), "#6750A4", "#FFFFFF", "none", "#4F378B"),
        &QPushButton::clicked, this, [this] { open_recharge_dialog(); });

    layout->addSpacing(16);
    const QString name = user.value(QStringLiteral("username")).toString();
    const int avatar_side = win ? 48 : 36;
    avatar_btn = new QPushButton(name.left(1).toUpper(), bar);
    avatar_btn->setObjectName(QStringLiteral("avatar_btn"));
    avatar_btn->setFixedSize(avatar_side, avatar_side);
    avatar_btn->setCursor(Qt::PointingHandCursor);
    avatar_btn->setStyleSheet(
        QStringLiteral("QPushButton { background: #6750A4; color: #FFFFFF; border: none;"
                       " border-radius: %1px; font-size: %2px; font-weight: bold; }"
                       "QPushButton:hover { background: #4F378B; }")
            .arg(avatar_side / 2)
            .arg(win ? 20 : 18));
    connect(avatar_btn, &QPushButton::clicked, this, [this] { show_user_menu(); });
    layout->addWidget(avatar_btn);

    if (!win)
        layout->addSpacing(8);
    auto* name_label = new QLabel(name, bar);
    name_label->setObjectName(QStringLiteral("user_name_label"));
    name_label->setFont(win ? widget_fonts::font(QStringLiteral("Microsoft YaHei"), 12, QFont::Medium)
                            : widget_fonts::font(QStringLiteral(".AppleSystemUIFont"), 13, QFont::Medium));
    style_sheets::set_own(name_label,
                          QStringLiteral("color: #1D1D1F; background: transparent; border: none;"));
    layout->addWidget(name_label);
    return bar;
}

void MainWindow::open_shop_page() {
    const QString address = installation::value(QStringLiteral("shop_url")).trimmed();
    if (address.isEmpty()) {
        dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("未配置充值点购买地址。"));
        return;
    }
    if (!desktop_shell::open_url(QUrl(address)))
        dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("无法打开购买页面：") + address);
}

void MainWindow::setup_user_menu() {
    user_menu = new QMenu(this);
    user_menu->setObjectName(QStringLiteral("user_menu"));
    user_menu->setStyleSheet(QStringLiteral(
        "QMenu { background: #FFFFFF; border: 1px solid #E0D7EA; border-radius: 12px; padding: 8px; }"
        "QMenu::item { padding: 12px 26px; font-size: 15px; color: #1D1D1F; border-radius: 8px; }"
        "QMenu::item:selected { background: #F6F1FA; }"
        "QMenu::separator { height: 1px; background: #E8E0F0; margin: 4px 8px; }"));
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
    connect(sign_out, &QAction::triggered, this, [this] { emit logout(); });
}

QPoint MainWindow::_user_menu_position(const QSize& menu_size) const {
    if (platform::is_windows()) {
        const QPoint corner = avatar_btn->mapToGlobal(avatar_btn->rect().bottomRight());
        return QPoint(corner.x() - menu_size.width() + 8, corner.y() + 10);
    }
    return avatar_btn->mapToGlobal(avatar_btn->rect().bottomLeft());
}

void MainWindow::show_user_menu() {
    // popup, not exec: the window never blocks in a nested loop waiting for the menu.
    user_menu->popup(_user_menu_position(user_menu->sizeHint()));
}
