/*
 * Builds the users page: an accounts table filled the same way as the ledger page, and a row for
 * manually topping up a user ID by an amount of points. The table refreshes at build time, on
 * shown(), and after each successful top-up. admin_topup_user parses the typed ID and then, when
 * source_.api is set, leaves the whole top-up to the back end. Without a client, it looks the user
 * up in the local store, adds to the balance and records a recharge transaction. Success refreshes
 * the table, emits topped_up and then confirms; each failure shows a warning and returns early.
 */
#include "ui/console/admin_users_page.h"
#include "ui/common/accessible.h"

#include "core/api_client.h"
#include "store/database.h"
#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/console/console_widgets.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include <limits>

using namespace console_ui;

AdminUsersPage::AdminUsersPage(AdminSource& source, QWidget* parent) : AdminPage(parent), source_(source) {
    QVBoxLayout* layout = page_layout(this, QStringLiteral("用户管理"));

    QVBoxLayout* inner = nullptr;
    // Card with margins of 20 and spacing of 14; inner is its layout, which takes the table and
    // then the top-up row.
    AppleCard* card = new_card(20, 14, &inner);

    users_model =
        new TextTableModel({QStringLiteral("ID"), QStringLiteral("用户名"), QStringLiteral("邮箱"),
                            QStringLiteral("余额"), QStringLiteral("角色"), QStringLiteral("注册时间")},
                           this);
    users_table = new ConsoleTableView;
    users_table->setObjectName(QStringLiteral("users_table"));
    users_table->setModel(users_model);
    users_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    inner->addWidget(users_table, 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* user_title = new QLabel(QStringLiteral("手动充值用户ID"));
    row->addWidget(user_title);
    topup_user_id_input = new AppleInput(QStringLiteral("用户ID"));
    accessible::label_field(user_title, topup_user_id_input);
    topup_user_id_input->setObjectName(QStringLiteral("topup_user_id"));
    topup_user_id_input->setFixedWidth(120);
    row->addWidget(topup_user_id_input);
    auto* amount_title = new QLabel(QStringLiteral("充值点数"));
    row->addWidget(amount_title);
    topup_amount_spin = new QDoubleSpinBox;
    accessible::label_field(amount_title, topup_amount_spin);
    topup_amount_spin->setObjectName(QStringLiteral("topup_amount"));
    // The range starts at 0.1 with two decimals, so the amount sent is never zero or negative; the
    // spin box opens at that minimum.
    topup_amount_spin->setRange(0.1, 100000);
    topup_amount_spin->setSingleStep(10);
    topup_amount_spin->setDecimals(2);
    topup_amount_spin->setSuffix(QStringLiteral(" 点"));
    topup_amount_spin->setValue(0.1);
    topup_amount_spin->setFixedHeight(40);
    // Gives the spin box the console_field role with a horizontal inset of 10, the same styling as
    // other console fields.
    mark_field(topup_amount_spin, 10);
    row->addWidget(topup_amount_spin);
    topup_button = new AppleButton(QStringLiteral("确认充值"), theme::name(theme::Role::success));
    topup_button->setObjectName(QStringLiteral("topup_button"));
    topup_button->setFixedWidth(140);
    connect(topup_button, &QPushButton::clicked, this, [this] { admin_topup_user(); });
    row->addWidget(topup_button);
    row->addStretch(1);
    inner->addLayout(row);

    layout->addWidget(card, 1);
    refresh_users_table();
}

void AdminUsersPage::shown() {
    refresh_users_table();
}

const QStringList& AdminUsersPage::table_fields() {
    // Order must match the headers built in the constructor and the v[0]..v[5] reads in
    // append_table_cells.
    static const QStringList fields{QStringLiteral("id"),       QStringLiteral("username"),
                                    QStringLiteral("email"),    QStringLiteral("balance"),
                                    QStringLiteral("is_admin"), QStringLiteral("created_at")};
    return fields;
}

void AdminUsersPage::append_table_cells(QVector<QString>& cells, const std::vector<QVariant>& v) {
    // Balance shows with two decimals. The role reads as administrator only when is_admin converts
    // to exactly 1; any other value, including a missing one, shows as an ordinary user.
    cells << v[0].toString() << v[1].toString() << v[2].toString() << QString::number(v[3].toDouble(), 'f', 2)
          << (v[4].toInt() == 1 ? QStringLiteral("管理员") : QStringLiteral("普通用户")) << v[5].toString();
}

void AdminUsersPage::refresh_users_table() {
    QVector<QString> cells;
    const bool fetched = source_.fetch_rows(
        QStringLiteral("获取用户列表失败："), table_fields(),
        [this] { return source_.api->admin_get_users(); },
        [this](const Database::RowVisitor& row) { source_.db->visit_all_users(table_fields(), row); },
        [&](const std::vector<QVariant>& values) { append_table_cells(cells, values); });
    // Clears rows gathered before a failure, so a failed fetch shows an empty table.
    if (!fetched)
        cells.clear();
    users_model->set_cells(std::move(cells));
}

std::optional<qint64> AdminUsersPage::parse_user_id(const QString& text) {
    // Surrounding whitespace is ignored; text that is empty after trimming is not an ID.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : t) {
        int digit = -1;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = c.unicode() - u'0';
        else if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19)  // full-width ０ to ９
            digit = c.unicode() - 0xFF10;
        // Any other character makes the whole text invalid, including a sign: "-5" and "+5" both
        // return nullopt.
        if (digit < 0)
            return std::nullopt;
        // Checked before multiplying, so the value never overflows. With value 922337203685477580,
        // digit 7 passes because (max-7)/10 equals the value, giving exactly max; digit 8 fails
        // because (max-8)/10 is 922337203685477579.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

void AdminUsersPage::admin_topup_user() {
    const std::optional<qint64> user_id = parse_user_id(topup_user_id_input->text());
    if (!user_id) {
        dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("请输入有效的用户ID"));
        return;
    }
    // The spin box keeps this within 0.1 to 100000.
    const double amount = topup_amount_spin->value();
    const QString description = QStringLiteral("管理员手动充值");
    // Used only in the confirmation text; the top-up itself receives the unrounded double.
    const QString amount_text = QString::number(amount, 'f', 2);

    // With a client, the back end performs the whole top-up and the local store is not touched.
    if (source_.api) {
        const ApiResult r = source_.api->admin_topup_user(*user_id, amount, description);
        if (!r.ok) {
            dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("充值失败：") + r.message());
            return;
        }
        // The table is refreshed before topped_up is emitted, which lets the window's transactions
        // page refresh before the confirmation dialog blocks.
        refresh_users_table();
        emit topped_up();
        dialogs::information(this, QStringLiteral("成功"),
                             QStringLiteral("已为用户ID %1 充值 %2 点").arg(*user_id).arg(amount_text));
        return;
    }

    QVariantMap user;
    // try_store returns an empty string when the lookup ran without throwing; otherwise it returns
    // the error text.
    QString error = try_store([&] { user = source_.db->get_user_by_id(*user_id); });
    // A lookup that succeeds but returns an empty map means no such user.
    if (error.isEmpty() && user.isEmpty()) {
        dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("用户不存在"));
        return;
    }
    // Skipped when the lookup failed, so the lookup's error is the one reported.
    if (error.isEmpty())
        error = try_store([&] {
            // Both writes run in order inside one try_store; a throw from the balance update stops
            // the transaction from being written.
            source_.db->update_user_balance(*user_id, amount);
            source_.db->add_transaction(*user_id, QStringLiteral("recharge"), amount, description);
        });
    if (!error.isEmpty()) {
        dialogs::warning(this, QStringLiteral("提示"), QStringLiteral("充值失败：") + error);
        return;
    }
    refresh_users_table();
    emit topped_up();
    // Falls back to the numeric ID when the stored user has no username.
    QString name = user.value(QStringLiteral("username")).toString();
    if (name.isEmpty())
        name = QString::number(*user_id);
    dialogs::information(this, QStringLiteral("成功"),
                         QStringLiteral("已为用户 %1 充值 %2 点").arg(name, amount_text));
}
