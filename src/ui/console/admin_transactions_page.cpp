/*
 * Builds the ledger page: a read-only six-column table and a refresh button, filled when the page
 * is built, when it is shown and when the button is clicked. Each refresh hands the shared
 * AdminSource two ways to get rows: a back-end call and a store visitor over the fields in
 * table_fields(). AdminSource::fetch_rows decides which one runs. Each row's values become six
 * display cells through append_table_cells, in header order. A failed fetch shows an empty table
 * rather than a partial one.
 */
#include "ui/console/admin_transactions_page.h"

#include "core/api_client.h"
#include "store/database.h"
#include "ui/console/console_widgets.h"

#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

using namespace console_ui;

AdminTransactionsPage::AdminTransactionsPage(AdminSource& source, QWidget* parent)
    : AdminPage(parent), source_(source) {
    QVBoxLayout* layout = page_layout(this, QStringLiteral("交易记录"));

    QVBoxLayout* inner = nullptr;
    // Card with margins of 20 and spacing of 12; inner receives the card's own layout, which holds
    // the table and the button.
    AppleCard* card = new_card(20, 12, &inner);
    // The header order must match table_fields() and append_table_cells, since the model lays its
    // cells out flat, six to a row.
    transactions_model =
        new TextTableModel({QStringLiteral("时间"), QStringLiteral("用户"), QStringLiteral("类型"),
                            QStringLiteral("金额"), QStringLiteral("说明"), QStringLiteral("流水ID")},
                           this);
    transactions_table = new ConsoleTableView;
    transactions_table->setObjectName(QStringLiteral("transactions_table"));
    transactions_table->setModel(transactions_model);
    transactions_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    inner->addWidget(transactions_table, 1);

    refresh_transactions_button = new AppleButton(QStringLiteral("刷新流水"));
    refresh_transactions_button->setObjectName(QStringLiteral("refresh_transactions_button"));
    connect(refresh_transactions_button, &QPushButton::clicked, this,
            [this] { refresh_transactions_table(); });
    inner->addWidget(refresh_transactions_button);

    layout->addWidget(card, 1);
    // First fill at build time; switch_page calls shown() to fetch again each time the page is
    // opened.
    refresh_transactions_table();
}

void AdminTransactionsPage::shown() {
    refresh_transactions_table();
}

QString AdminTransactionsPage::transaction_type_text(const QString& type) {
    // Stored type codes map to display labels; consume and preconsume share one label, and an
    // unknown code shows as it stands.
    if (type == QLatin1String("recharge"))
        return QStringLiteral("充值");
    if (type == QLatin1String("consume") || type == QLatin1String("preconsume"))
        return QStringLiteral("消费");
    if (type == QLatin1String("refund"))
        return QStringLiteral("返还");
    return type;
}

QString AdminTransactionsPage::signed_amount_text(double amount) {
    // NaN or infinity shows as +0.00.
    if (!std::isfinite(amount))
        amount = 0.0;
    // Traced: 2 gives "+2.00", -1.5 gives "-1.50", and -0.004 gives digits "0.00", so it is not
    // negative and reads "+0.00".
    const QString digits = QString::number(std::fabs(amount), 'f', 2);
    // A value that rounds to zero reads +0.00 whatever its sign.
    const bool negative = amount < 0 && digits != QLatin1String("0.00");
    return (negative ? QStringLiteral("-") : QStringLiteral("+")) + digits;
}

const QStringList& AdminTransactionsPage::table_fields() {
    // Built once on first call; every call returns the same list. Its order is the v[0]..v[5]
    // order read in append_table_cells.
    static const QStringList fields{QStringLiteral("created_at"),  QStringLiteral("username"),
                                    QStringLiteral("type"),        QStringLiteral("amount"),
                                    QStringLiteral("description"), QStringLiteral("id")};
    return fields;
}

void AdminTransactionsPage::append_table_cells(QVector<QString>& cells, const std::vector<QVariant>& v) {
    // Reads v[0] to v[5] with no size check, so each values vector must carry all six fields in
    // table_fields() order.
    cells << v[0].toString() << v[1].toString() << transaction_type_text(v[2].toString())
          << signed_amount_text(v[3].toDouble()) << v[4].toString() << v[5].toString();
}

void AdminTransactionsPage::refresh_transactions_table() {
    // No limit either way: the whole ledger.
    QVector<QString> cells;
    // Takes the error-message prefix, the field list, a back-end fetch, a store visitor, and a
    // sink that appends each row's cells to the local vector.
    const bool fetched = source_.fetch_rows(
        QStringLiteral("获取交易记录失败："), table_fields(),
        [this] { return source_.api->admin_get_transactions(); },
        [this](const Database::RowVisitor& row) { source_.db->visit_all_transactions(table_fields(), row); },
        [&](const std::vector<QVariant>& values) { append_table_cells(cells, values); });
    // Rows appended before a failure are dropped, so the table never shows part of the ledger.
    if (!fetched)
        cells.clear();
    // set_cells resets the model, and that reset also makes ConsoleTableView re-measure any fitted
    // columns.
    transactions_model->set_cells(std::move(cells));
}
