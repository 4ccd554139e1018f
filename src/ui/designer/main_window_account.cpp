// Account views of the designer window: balance, transactions, recharge and password change.
#include "ui/common/accessible.h"
#include "ui/common/theme.h"
#include "ui/designer/account_views.h"
#include "ui/designer/main_window.h"
#include "ui/services/page_parts.h"

#include "core/api_client.h"
#include "store/database.h"
#include "ui/common/contact_dialog.h"
#include "ui/common/dialogs.h"
#include "ui/widgets/widget_fonts.h"

#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

using widget_fonts::ui_font;

// Makes a named push button with a pointing-hand cursor, parented to the dialog it belongs to;
// used by the recharge, password and profile dialogs.
QPushButton* dialog_button(QWidget* parent, const QString& text, const char* name) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

// Formatting is left to account_views; callers pass the balance value from the session's user map.
QString MainWindow::_format_balance(const QVariant& balance) const {
    return account_views::format_balance(balance);
}

// Runs at construction and whenever billing reports an account change: the balance first, then the
// transaction list.
void MainWindow::refresh_account_views() {
    refresh_balance_display();
    refresh_transaction_history();
}

void MainWindow::refresh_balance_display() {
    // If the reload fails and the API's last status was 401, the expired-login warning is shown
    // once per window, because the flag stays set afterwards. Other failures show nothing, and the
    // labels keep the balance already held in the user map.
    if (!session_->reload_account()) {
        if (api->last_status_code == 401 && !expired_login_warned) {
            expired_login_warned = true;
            dialogs::warning(this, QStringLiteral("登录已失效"),
                             QStringLiteral("登录状态已过期，请重新登录。"));
        }
    }
    // The top bar's label and the designer page's label get the same text; either may not exist
    // yet, and a missing one is skipped.
    const QString text = _format_balance(user.value(QStringLiteral("balance")));
    if (balance_label)
        balance_label->setText(text);
    if (my_balance_label)
        my_balance_label->setText(text);
}

void MainWindow::refresh_transaction_history() {
    // The layout is bound only when the designer's own page is built; until then there is nothing
    // to fill.
    QVBoxLayout* list = transactions_list_layout;
    if (!list)
        return;
    // Old rows are cleared first so that repeated refreshes don't pile up.
    page_parts::clear_layout(list);

    QVariantList items;
    // The request asks for 10 entries; with no API client, or a failed request, the list shows its
    // empty state.
    if (api) {
        const ApiResult r = api->get_my_transactions(10);
        if (r.ok)
            items = r.items();
    }
    // Rows are parented to the widget that holds the layout, or to the window when the layout has
    // none yet.
    QWidget* owner = list->parentWidget() ? list->parentWidget() : this;
    if (items.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("暂无交易记录"), owner);
        empty->setObjectName(QStringLiteral("transactions_empty"));
        empty->setFont(ui_font(13));
        empty->setAlignment(Qt::AlignCenter);
        list->addWidget(empty);
        return;
    }
    for (const QVariant& entry : items) {
        const QVariantMap item = entry.toMap();
        auto* row = new QFrame(owner);
        row->setObjectName(QStringLiteral("transaction_row"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(14, 12, 14, 12);
        layout->setSpacing(12);
        auto* texts = new QVBoxLayout;
        // An entry with a missing or empty description gets a generic label.
        QString description = item.value(QStringLiteral("description")).toString();
        if (description.isEmpty())
            description = QStringLiteral("交易记录");
        auto* title = new QLabel(description, row);
        title->setObjectName(QStringLiteral("transaction_description"));
        title->setFont(ui_font(13, QFont::Medium));
        auto* time = new QLabel(item.value(QStringLiteral("created_at")).toString(), row);
        time->setObjectName(QStringLiteral("transaction_time"));
        time->setFont(ui_font(11));
        texts->addWidget(title);
        texts->addWidget(time);
        layout->addLayout(texts);
        layout->addStretch();
        // account_views turns the amount into display text and a colour; the colour becomes the
        // label's tone property for the stylesheet to style.
        const account_views::AmountText amount =
            account_views::transaction_amount(item.value(QStringLiteral("amount")));
        auto* amount_label = new QLabel(amount.text, row);
        amount_label->setObjectName(QStringLiteral("transaction_amount"));
        amount_label->setFont(ui_font(13, QFont::Medium));
        theme::set_property(amount_label, "tone", theme::key(amount.color));
        layout->addWidget(amount_label);
        list->addWidget(row);
    }
}

void MainWindow::open_recharge_dialog() {
    // The dialog lives on this stack frame, and the confirm lambda below captures it by reference.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("recharge_dialog"));
    dialog.setWindowTitle(QStringLiteral("充值点充值"));
    dialog.setModal(true);
    // The planned size goes through the size profile; the height can still grow before the dialog
    // is shown.
    dialog.setFixedSize(_ui_w(460), _ui_h(250));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(10);

    auto* heading = new QLabel(QStringLiteral("请输入充值卡号"), &dialog);
    heading->setFont(ui_font(16, QFont::Medium));
    layout->addWidget(heading);
    auto* code_input = new QLineEdit(&dialog);
    code_input->setObjectName(QStringLiteral("recharge_code_input"));
    code_input->setPlaceholderText(QStringLiteral("请输入充值卡号"));
    code_input->setFixedHeight(46);
    accessible::label_field(heading, code_input);
    layout->addWidget(code_input);
    auto* hint = new QLabel(QStringLiteral("提示：请先点击“购买充值点”获取充值卡号，再进行充值。"), &dialog);
    hint->setWordWrap(true);
    theme::set_role(hint, QStringLiteral("recharge_hint"));
    layout->addWidget(hint);
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    auto* cancel = dialog_button(&dialog, QStringLiteral("取消"), "recharge_cancel_btn");
    cancel->setFixedSize(98, 42);
    auto* confirm = dialog_button(&dialog, QStringLiteral("确认充值"), "recharge_confirm_btn");
    confirm->setFixedSize(112, 42);
    // Enter redeems the typed code; it never throws it away.
    cancel->setAutoDefault(false);
    confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // A refused code leaves the dialog open with the code selected, to be corrected or typed anew.
    connect(confirm, &QPushButton::clicked, &dialog, [this, &dialog, code_input] {
        const QString code = code_input->text().trimmed();
        // An empty or all-blank code closes the dialog as accepted without any request.
        if (code.isEmpty()) {
            dialog.accept();
            return;
        }
        // Without an API client the dialog closes first, and the warning then appears over the
        // window.
        if (!api) {
            dialog.accept();
            dialogs::warning(this, QStringLiteral("充值失败"),
                             QStringLiteral("当前为纯线上模式，未连接服务端。"));
            return;
        }
        const ApiResult r = api->redeem_card(code);
        // A refusal shows the server's message, or a fixed fallback text when the message is
        // empty; the warning is parented to the dialog, which stays open.
        if (!r.ok) {
            const QString message = r.message();
            dialogs::warning(&dialog, QStringLiteral("充值失败"),
                             message.isEmpty() ? QStringLiteral("卡号不正确") : message);
            code_input->selectAll();
            code_input->setFocus(Qt::OtherFocusReason);
            return;
        }
        // On success the dialog closes, the account is reloaded and the views refreshed, and the
        // credited amount is reported with two decimals, so 50 reads as 50.00.
        dialog.accept();
        const double amount = r.map().value(QStringLiteral("amount")).toDouble();
        session_->reload_account();
        refresh_account_views();
        dialogs::information(
            this, QStringLiteral("充值成功"),
            QStringLiteral("充值成功，到账 ") + QString::number(amount, 'f', 2) + QStringLiteral(" 点。"));
    });
    // Scaled down with a narrow window, the dialog may be too short for the hint at the profile's font:
    // it grows to what its wrapped texts need.
    dialog.ensurePolished();
    // ensurePolished applies the stylesheet font before measuring. totalHeightForWidth then gives
    // the height the wrapped texts need at the fixed width, and the dialog only grows, never
    // shrinking below its planned height.
    const int needed = layout->totalHeightForWidth(dialog.width());
    if (needed > dialog.height())
        dialog.setFixedHeight(needed);
    dialogs::run_modal(&dialog);
}

void MainWindow::change_password() {
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("password_dialog"));
    dialog.setWindowTitle(QStringLiteral("修改密码"));
    dialog.setModal(true);
    dialog.setFixedSize(_ui_w(400), _ui_h(350));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setSpacing(16);

    auto* heading = new QLabel(QStringLiteral("修改密码"), &dialog);
    heading->setFont(ui_font(20, QFont::Bold));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    layout->addSpacing(20);
    // Each password field is built the same way: masked input, a fixed 48-pixel height and an
    // accessible name taken from its placeholder. The fields are added to the layout in the order
    // of the calls.
    auto make_input = [&](const char* name, const QString& placeholder) {
        auto* input = new QLineEdit(&dialog);
        input->setObjectName(QLatin1String(name));
        input->setEchoMode(QLineEdit::Password);
        input->setPlaceholderText(placeholder);
        input->setFixedHeight(48);
        // No label above: the placeholder is the text that says what goes in.
        accessible::name(input, placeholder);
        theme::set_role(input, QStringLiteral("password_input"));
        layout->addWidget(input);
        return input;
    };
    QLineEdit* current = make_input("current_password_input", QStringLiteral("请输入当前密码"));
    QLineEdit* fresh =
        make_input("new_password_input", QStringLiteral("请输入新密码（大写字母+小写字母+数字，至少8位）"));
    QLineEdit* confirm = make_input("confirm_password_input", QStringLiteral("请确认新密码"));
    // Wider than planned where a placeholder needs it at this font, so none is cut off.
    int width = dialog.width();
    for (QLineEdit* input : {current, fresh, confirm}) {
        // Polishing first makes the font metrics use the stylesheet's font.
        input->ensurePolished();
        const QMargins text = input->textMargins();
        // The sheet's padding (12 + 12) and border (2 + 2), and the line edit's own inner margins.
        const int chrome = 24 + 4 + 8;
        // The need is the placeholder's advance plus the text margins, the fixed 36 of chrome and
        // the layout's side margins. For example, a 300-pixel placeholder with no text margins and
        // 10-pixel layout margins needs 300 + 36 + 20 = 356.
        const int needed = input->fontMetrics().horizontalAdvance(input->placeholderText()) + text.left() +
                           text.right() + chrome + layout->contentsMargins().left() +
                           layout->contentsMargins().right();
        width = std::max(width, needed);
    }
    // Only the width changes; the height stays as planned.
    dialog.setFixedSize(width, dialog.height());
    layout->addStretch();
    auto* submit = dialog_button(&dialog, QStringLiteral("确认修改"), "password_confirm_btn");
    submit->setFixedHeight(52);
    submit->setDefault(true);
    layout->addWidget(submit);

    // Validation through account_views comes first, and any problem text stops the save before any
    // change is made, leaving the dialog open.
    connect(submit, &QPushButton::clicked, &dialog, [&, current, fresh, confirm] {
        const QString old_text = current->text();
        const QString new_text = fresh->text();
        const QString problem = account_views::password_problem(old_text, new_text, confirm->text());
        if (!problem.isEmpty()) {
            dialogs::warning(&dialog, QStringLiteral("提示"), problem);
            return;
        }
        // With an API client the server checks the old password; without one, the local database
        // checks it against the stored hash.
        if (api) {
            const ApiResult r = api->change_password(old_text, new_text);
            if (!r.ok) {
                const QString message = r.message();
                dialogs::warning(&dialog, QStringLiteral("提示"),
                                 message.isEmpty() ? QStringLiteral("密码修改失败") : message);
                return;
            }
            // After a server-side change, the session's user record is reloaded.
            session_->reload_account(false);
        } else {
            // A null database and an unknown user both give an empty row, and both stop here with
            // the user-not-found warning.
            const QVariantMap row = db ? db->get_user_by_id(user_id) : QVariantMap();
            if (row.isEmpty()) {
                dialogs::warning(&dialog, QStringLiteral("提示"), QStringLiteral("用户不存在，请重新登录"));
                return;
            }
            // db is non-null from here on, because a null db produced the empty row above.
            if (!Database::verify_password(old_text, row.value(QStringLiteral("password_hash")).toString())) {
                dialogs::warning(&dialog, QStringLiteral("提示"), QStringLiteral("当前密码不正确"));
                return;
            }
            if (!db->update_user_password(user_id, new_text)) {
                dialogs::warning(&dialog, QStringLiteral("提示"), QStringLiteral("密码修改失败"));
                return;
            }
            // The window's record never holds the password hash.
            QVariantMap fresh_row = db->get_user_by_id(user_id);
            // The hash key is dropped before the row replaces the window's user record; if the
            // reload comes back empty, the old record is kept.
            fresh_row.remove(QStringLiteral("password_hash"));
            if (!fresh_row.isEmpty())
                user = fresh_row;
        }
        // The success message shows over the dialog, and the dialog closes after it.
        dialogs::information(&dialog, QStringLiteral("成功"), QStringLiteral("密码修改成功！"));
        dialog.accept();
    });
    dialogs::run_modal(&dialog);
}

void MainWindow::show_profile() {
    // The role decides which local table is read and which fields the form shows. Suppliers get a
    // required company field, contact and qualification; other users get company, position and
    // contact.
    const bool supplier = user.value(QStringLiteral("role")).toString() == QLatin1String("supplier");
    QVariantMap local;
    if (db)
        local = supplier ? db->get_supplier_by_id(user_id) : db->get_user_by_id(user_id);
    // account_views combines the local row with the session's user map and the id; the fields are
    // prefilled from the result by key.
    const QVariantMap source = account_views::profile_source(local, user, user_id);

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("profile_dialog"));
    dialog.setWindowTitle(QStringLiteral("个人资料"));
    dialog.setModal(true);
    dialog.setFixedSize(_ui_w(480), _ui_h(520));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    const QString name = user.value(QStringLiteral("username")).toString();
    // The avatar shows the username's first character in upper case; an empty name gives an empty
    // avatar.
    auto* avatar = new QLabel(name.left(1).toUpper(), &dialog);
    avatar->setFixedSize(72, 72);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFont(ui_font(28, QFont::Bold));
    theme::set_role(avatar, QStringLiteral("profile_avatar"));
    layout->addWidget(avatar, 0, Qt::AlignHCenter);
    auto* name_label = new QLabel(name, &dialog);
    name_label->setFont(ui_font(15, QFont::Medium));
    name_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(name_label);

    auto* card = new QFrame(&dialog);
    card->setObjectName(QStringLiteral("profile_card"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(20, 16, 20, 16);
    card_layout->setSpacing(12);
    // Adds a title row, with a required tag when asked, and below it a line edit prefilled from
    // source by key and named key plus _input.
    auto add_field = [&](const QString& key, const QString& label, const QString& placeholder,
                         bool required) {
        auto* title_row = new QHBoxLayout;
        auto* title = new QLabel(label, card);
        title->setFont(ui_font(12, QFont::Medium));
        theme::set_role(title, QStringLiteral("profile_title"));
        title_row->addWidget(title);
        if (required) {
            auto* tag = new QLabel(QStringLiteral("必填"), card);
            tag->setFont(ui_font(11));
            theme::set_role(tag, QStringLiteral("required_tag"));
            title_row->addWidget(tag);
        }
        title_row->addStretch();
        card_layout->addLayout(title_row);
        auto* input = new QLineEdit(source.value(key).toString(), card);
        input->setObjectName(key + QStringLiteral("_input"));
        input->setPlaceholderText(placeholder);
        input->setFixedHeight(40);
        accessible::label_field(title, input);
        theme::set_role(input, QStringLiteral("profile_input"));
        card_layout->addWidget(input);
        return input;
    };
    QLineEdit* company = add_field(QStringLiteral("company_name"), QStringLiteral("公司名称"),
                                   QStringLiteral("请输入公司名称"), supplier);
    // Position exists only for non-suppliers and qualification only for suppliers; the other stays
    // null and is never read, because the save lambda chooses by the same flag.
    QLineEdit* position = supplier ? nullptr
                                   : add_field(QStringLiteral("position"), QStringLiteral("职位"),
                                               QStringLiteral("请输入职位"), false);
    QLineEdit* contact = add_field(QStringLiteral("contact_info"), QStringLiteral("联系方式"),
                                   QStringLiteral("请输入联系方式"), false);
    QLineEdit* qualification = supplier
                                   ? add_field(QStringLiteral("qualification"), QStringLiteral("资质证明"),
                                               QStringLiteral("请输入资质信息"), false)
                                   : nullptr;
    layout->addWidget(card);
    layout->addStretch();

    auto* save = dialog_button(&dialog, QStringLiteral("保存资料"), "profile_save_btn");
    save->setFixedHeight(44);
    save->setDefault(true);
    layout->addWidget(save);

    connect(save, &QPushButton::clicked, &dialog, [&, supplier, company, position, contact, qualification] {
        const QString company_text = company->text().trimmed();
        const QString contact_text = contact->text().trimmed();
        // The second field is the qualification for suppliers and the position for everyone else;
        // the two update calls below take it in different argument positions.
        const QString second = supplier ? qualification->text().trimmed() : position->text().trimmed();
        // Suppliers must give a company name; otherwise the field is flagged invalid and nothing
        // is saved.
        if (supplier && company_text.isEmpty()) {
            theme::set_property(company, "invalid", true);
            dialogs::warning(&dialog, QStringLiteral("提示"), QStringLiteral("供应商必须填写公司名称"));
            return;
        }
        // An exception from either path shows a critical message and keeps the dialog open.
        try {
            if (api) {
                const ApiResult r = supplier
                                        ? api->update_supplier_profile(company_text, contact_text, second)
                                        : api->update_user_profile(company_text, second, contact_text);
                if (!r.ok) {
                    const QString message = r.message();
                    dialogs::warning(&dialog, QStringLiteral("保存失败"),
                                     message.isEmpty() ? QStringLiteral("保存失败") : message);
                    return;
                }
                session_->reload_account(false);
            } else if (db) {
                if (supplier)
                    db->update_supplier_profile(user_id, company_text, contact_text, second);
                else
                    db->update_user_profile(user_id, company_text, second, contact_text);
            }
        } catch (const std::exception& e) {
            dialogs::critical(&dialog, QStringLiteral("保存失败"), QString::fromUtf8(e.what()));
            return;
        }
        dialogs::information(&dialog, QStringLiteral("完成"), QStringLiteral("资料已保存"));
        dialog.accept();
    });
    dialogs::run_modal(&dialog);
}

QString MainWindow::_resolve_contact_qr_path() const {
    // Besides the shared places, the designer's own folder.
    return contact_dialog::resolve_qr_path(
        {QDir(folders.user_data_dir).filePath(QStringLiteral("wechat_qr.png"))});
}

void MainWindow::show_feedback_contact_dialog() {
    // The QR path is resolved again each time the dialog opens, and the dialog is modal over this
    // window.
    FeedbackContactDialog dialog(this, _resolve_contact_qr_path());
    dialogs::run_modal(&dialog);
}

void MainWindow::_maybe_show_feedback_on_login() {
    // feedback_shown_on_login is the flag that limits this to one showing per window.
    contact_dialog::show_once(feedback_shown_on_login, [this] { show_feedback_contact_dialog(); });
}
