/*
 * Builds the supplier window: a frame with a sidebar (name, balance, card redemption, shop link,
 * page menu, logout) beside a stack of three pages, with the sidebar menu's index used directly as
 * the stack's page index. The balance label always shows the `supplier` map, so every path that
 * changes the balance replaces that map first and then calls update_balance_label. Redemption goes
 * through the back-end client when `api` is set and through the local store otherwise. The contact
 * box is scheduled at construction through a timer and guarded by feedback_dialog_shown, so it
 * appears at most once.
 */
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
#include "ui/console/supplier_notice_pages.h"
#include "ui/console/supplier_upload_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

using namespace console_ui;

namespace {

// Compact sidebar button: fixed 32 px height and a 12 px DemiBold font, leaving the width to the
// layout.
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

// Message box with no standard icon; if the QR picture at qr_path loads (scaled for 180), it takes
// the icon's place, otherwise the box shows text only.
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
    // Windows gets a larger minimum size (1220×780 against 1000×700).
    if (is_windows())
        setMinimumSize(1220, 780);
    else
        setMinimumSize(1000, 700);

    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("page_stack"));
    QVBoxLayout* side = nullptr;
    // build_frame hands back the sidebar layout through `side`, so it must run before
    // build_sidebar uses it.
    build_frame(this, stack_, &side);
    build_sidebar(side);
    // Pages are added in the same order as the menu labels in build_sidebar, because switch_page
    // uses the menu index as the stack index.
    stack_->addWidget(new SupplierStyleReplacePage);
    stack_->addWidget(new SupplierFabricToStylePage);
    // A missing "id" gives 0 through toLongLong.
    stack_->addWidget(new SupplierUploadPage(db, api, supplier.value(QStringLiteral("id")).toLongLong()));
    stack_->setCurrentIndex(0);

    apply_apple_theme(this);

    feedback_dialog_shown = false;
    // The timer fires _maybe_show_feedback_on_login once the window has been opened.
    feedback_timer = contact_dialog::start_after_sign_in(this, [this] { _maybe_show_feedback_on_login(); });
}

SupplierWindow::~SupplierWindow() {
    // Runs in this destructor, before the QWidget base destructor deletes the child widgets.
    teardown::disconnect_descendants(this);
}

void SupplierWindow::build_sidebar(QVBoxLayout* side) {
    QVBoxLayout* info = nullptr;
    AppleCard* card = new_card(16, 8, &info);
    info->addWidget(text_label(supplier.value(QStringLiteral("username")).toString(), 15, QFont::Bold));
    info->addWidget(text_label(QStringLiteral("面料供应商"), 12, QFont::Normal, theme::Role::muted));
    // Created empty and filled by update_balance_label before it is placed in the card.
    balance_label_ = text_label(QString(), 12, QFont::Medium);
    balance_label_->setObjectName(QStringLiteral("balance_label"));
    update_balance_label();
    info->addWidget(balance_label_);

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

    // Three entries map to stack indexes 0, 1 and 2 in this order.
    menu_buttons_ = add_menu(
        side, {QStringLiteral("款式替换面料"), QStringLiteral("面料生成款式"), QStringLiteral("上传面料")},
        [this](int index, AppleSidebarButton* button) { switch_page(index, button); });
    connect(add_logout_button(side), &QPushButton::clicked, this, &SupplierWindow::logout);
}

void SupplierWindow::update_balance_label() {
    // A balance of 12.5 shows as "余额：12.50 点"; a missing or non-numeric balance shows 0.00.
    balance_label_->setText(QStringLiteral("余额：") +
                            QString::number(supplier.value(QStringLiteral("balance")).toDouble(), 'f', 2) +
                            QStringLiteral(" 点"));
}

void SupplierWindow::switch_page(int index, AppleSidebarButton* selected_btn) {
    stack_->setCurrentIndex(index);
    // Checks only the chosen button and unchecks the rest, keeping one highlighted entry.
    for (AppleSidebarButton* b : menu_buttons_)
        b->setChecked(b == selected_btn);
}

void SupplierWindow::open_shop_page() {
    // The address comes from installation settings; a blank or whitespace-only value counts as not
    // configured.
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
    // Surrounding spaces are dropped, so a code of only spaces is rejected as empty.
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
        // The credited amount is read from the reply; if it is missing, the success box reports
        // 0.00.
        amount = r.map().value(QStringLiteral("amount")).toDouble();
        // A failed refresh is not reported: the credit is confirmed and the old balance stays shown.
        const ApiResult me = api->get_me();
        // The map is replaced only by a supplier-type record with non-empty data, so an unexpected
        // reply leaves the old balance shown.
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
            // A store error text takes precedence over the result's own message.
            dialogs::warning(this, QStringLiteral("充值失败"), error.isEmpty() ? result.message : error);
            return;
        }
        amount = result.amount;
        QVariantMap row;
        // Re-reads the row for the new balance; if the read fails or finds nothing, the row stays
        // empty and the old map is kept.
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
    // show_once takes the flag, so a second timer firing or call does not show the box again.
    contact_dialog::show_once(feedback_dialog_shown, [this] { show_feedback_contact_dialog(); });
}
