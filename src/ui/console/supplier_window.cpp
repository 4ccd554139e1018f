#include "ui/console/supplier_window.h"

#include "core/api_client.h"
#include "core/installation_settings.h"
#include "store/database.h"
#include "ui/common/contact_dialog.h"
#include "ui/common/desktop_shell.h"
#include "ui/common/dialogs.h"
#include "ui/common/teardown.h"
#include "ui/common/theme.h"
#include "ui/console/console_widgets.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

using namespace console_ui;

namespace {

QPushButton* small_sidebar_button(const QString& text) {
    auto* b = new QPushButton(text);
    b->setFixedHeight(32);
    QFont f = b->font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    b->setFont(f);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

SupplierFeedbackContactDialog::SupplierFeedbackContactDialog(QWidget* parent, const QString& qr_path)
    : QMessageBox(parent) {
    setWindowTitle(QStringLiteral("反馈建议"));
    setIcon(QMessageBox::NoIcon);
    setStandardButtons(QMessageBox::Ok);
    button(QMessageBox::Ok)->setText(QStringLiteral("我知道了"));
    const QPixmap qr = contact_dialog::load_qr(qr_path, 180);
    if (!qr.isNull())
        setIconPixmap(qr);
    setText(contact_dialog::heading());
    setInformativeText(contact_dialog::invitation() + QStringLiteral("\n\n微信号：") +
                       contact_dialog::contact_id());
}

SupplierWindow::SupplierWindow(Database* db_, const QVariantMap& supplier_, APIClient* api_client,
                               QWidget* parent)
    : QWidget(parent), db(db_), supplier(supplier_), api(api_client) {
    setObjectName(QStringLiteral("supplier_window"));
    setWindowTitle(QStringLiteral("岚梭 - 供应商 ") + supplier.value(QStringLiteral("username")).toString());
    if (is_windows())
        setMinimumSize(1220, 780);
    else
        setMinimumSize(1000, 700);

    stack = new QStackedWidget(this);
    QVBoxLayout* side = nullptr;
    build_frame(this, stack, &side);
    build_sidebar(side);
    stack->addWidget(create_style_replace_page());
    stack->addWidget(create_fabric_to_style_page());
    stack->addWidget(create_upload_page());
    stack->setCurrentIndex(0);

    apply_apple_theme(this);
    constructing_ = false;
    if (!pending_warning_.isEmpty())
        QTimer::singleShot(0, this, [this] {
            const QString text = pending_warning_;
            pending_warning_.clear();
            dialogs::warning(this, QStringLiteral("提示"), text);
        });

    feedback_dialog_shown = false;
    feedback_timer = contact_dialog::start_after_sign_in(this, [this] { _maybe_show_feedback_on_login(); });
}

SupplierWindow::~SupplierWindow() {
    teardown::disconnect_descendants(this);
}

void SupplierWindow::build_sidebar(QVBoxLayout* side) {
    QVBoxLayout* info = nullptr;
    AppleCard* card = new_card(16, 8, &info);
    info->addWidget(text_label(supplier.value(QStringLiteral("username")).toString(), 15, QFont::Bold));
    info->addWidget(text_label(QStringLiteral("面料供应商"), 12, QFont::Normal, theme::Role::muted));
    balance_label = text_label(QString(), 12, QFont::Medium);
    balance_label->setObjectName(QStringLiteral("balance_label"));
    update_balance_label();
    info->addWidget(balance_label);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    QPushButton* redeem = small_sidebar_button(QStringLiteral("充值点充值"));
    redeem->setObjectName(QStringLiteral("redeem_button"));
    connect(redeem, &QPushButton::clicked, this, [this] { redeem_card(); });
    QPushButton* shop = small_sidebar_button(QStringLiteral("购买充值点"));
    shop->setObjectName(QStringLiteral("shop_button"));
    connect(shop, &QPushButton::clicked, this, [this] { open_shop_page(); });
    buttons->addWidget(redeem);
    buttons->addWidget(shop);
    info->addLayout(buttons);
    side->addWidget(card);

    menu_buttons = add_menu(
        side, {QStringLiteral("款式替换面料"), QStringLiteral("面料生成款式"), QStringLiteral("上传面料")},
        [this](int index, AppleSidebarButton* button) { switch_page(index, button); });
    connect(add_logout_button(side), &QPushButton::clicked, this, &SupplierWindow::logout);
}

void SupplierWindow::update_balance_label() {
    balance_label->setText(QStringLiteral("余额：") +
                           QString::number(supplier.value(QStringLiteral("balance")).toDouble(), 'f', 2) +
                           QStringLiteral(" 点"));
}

void SupplierWindow::switch_page(int index, AppleSidebarButton* selected_btn) {
    stack->setCurrentIndex(index);
    for (AppleSidebarButton* b : menu_buttons)
        b->setChecked(b == selected_btn);
}

void SupplierWindow::_select_image_to_input(QLineEdit* input_widget) {
    const QString path = dialogs::open_file(this, QStringLiteral("选择图片"), QDir::currentPath(),
                                            QStringLiteral("图片文件 (*.png *.jpg *.jpeg *.bmp)"));
    if (!path.isEmpty())
        input_widget->setText(path);
}

void SupplierWindow::select_fabric_image() {
    _select_image_to_input(image_path_input);
}

void SupplierWindow::open_shop_page() {
    const QString url = installation::value(QStringLiteral("shop_url")).trimmed();
    if (url.isEmpty()) {
        dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("暂未配置充值点购买地址"));
        return;
    }
    if (!desktop_shell::open_url(QUrl(url)))
        dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("无法打开购买页面：") + url);
}

void SupplierWindow::redeem_card() {
    QString code;
    if (!dialogs::text_input(this, QStringLiteral("充值点充值"),
                             QStringLiteral("请先点击“购买充值点”获取充值卡号\n\n请输入充值卡号："), &code))
        return;
    code = code.trimmed();
    if (code.isEmpty()) {
        dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("请输入有效卡号"));
        return;
    }

    double amount = 0.0;
    if (api) {
        const ApiResult r = api->redeem_card(code);
        if (!r.ok) {
            const QString message = r.message();
            dialogs::warning(this, QStringLiteral("充值失败"),
                             message.isEmpty() ? QStringLiteral("卡号不正确") : message);
            return;
        }
        amount = r.map().value(QStringLiteral("amount")).toDouble();
        // A failed refresh is not reported: the credit is confirmed and the old balance stays shown.
        const ApiResult me = api->get_me();
        if (me.ok && me.map().value(QStringLiteral("type")).toString() == QLatin1String("supplier")) {
            const QVariantMap data = me.map().value(QStringLiteral("data")).toMap();
            if (!data.isEmpty())
                supplier = data;
        }
    } else {
        const qint64 id = supplier.value(QStringLiteral("id")).toLongLong();
        RedeemResult result;
        const QString error =
            try_store([&] { result = db->redeem_recharge_card(id, code, QStringLiteral("supplier")); });
        if (!error.isEmpty() || !result.ok) {
            dialogs::warning(this, QStringLiteral("充值失败"), error.isEmpty() ? result.message : error);
            return;
        }
        amount = result.amount;
        QVariantMap row;
        try_store([&] { row = db->get_supplier_by_id(id); });
        if (!row.isEmpty())
            supplier = row;
    }
    update_balance_label();
    dialogs::information(this, QStringLiteral("充值成功"),
                         QStringLiteral("已到账 ") + QString::number(amount, 'f', 2) + QStringLiteral(" 点"));
}

QString SupplierWindow::_resolve_contact_qr_path() const {
    return contact_dialog::resolve_qr_path();
}

void SupplierWindow::show_feedback_contact_dialog() {
    SupplierFeedbackContactDialog dialog(this, _resolve_contact_qr_path());
    dialogs::run_modal(&dialog);
}

void SupplierWindow::_maybe_show_feedback_on_login() {
    contact_dialog::show_once(feedback_dialog_shown, [this] { show_feedback_contact_dialog(); });
}
