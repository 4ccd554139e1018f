/*
 * Handles fabrics, the user transaction ledger and recharge cards. Fabric and transaction inserts
 * return the new rowid, and listings come newest first. Cards are made in batches inside one write
 * transaction, each with a random code. redeem_recharge_card then marks one card used, credits a
 * user or supplier balance and writes a ledger row in one IMMEDIATE transaction. If that
 * transaction is left without commit, it rolls back all three. Each search/visit pair shares one
 * statement builder, so both see the same filter and order.
 */
#include "store/database.h"
#include "store/store_rows.h"

#include <QRegularExpression>
#include <QUuid>

#include <cmath>
#include <memory>

using namespace store_rows;

// ---- fabrics

qint64 Database::add_fabric(qint64 supplier_id, const QString& name, const QString& fabric_no,
                            const QString& composition, const QString& weight, const QString& width,
                            const QString& size, const QString& image_path) {
    // Every fabric is inserted already approved (is_approved = 1), and the returned id is the new
    // rowid.
    auto conn = connection();
    SQLite::Statement q(
        *conn,
        "INSERT INTO fabrics (supplier_id, name, fabric_no, composition, weight, width, size, "
        "image_path, is_approved) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1)");
    bind_id(q, 1, supplier_id);
    // The seven texts bind to parameters 2 through 8 in the order of the column list. Reordering
    // this array would put values into the wrong columns.
    const QString texts[] = {name, fabric_no, composition, weight, width, size, image_path};
    int index = 2;
    for (const QString& t : texts)
        bind_text(q, index++, t);
    q.exec();
    return conn->getLastInsertRowid();
}

// A fabric is listed only while both it and its supplier are approved. The supplier's username
// comes back under the name supplier_username.
QVariantList Database::get_approved_fabrics() const {
    auto conn = reading();
    SQLite::Statement q(*conn,
                        "SELECT f.*, s.company_name, s.username AS supplier_username, s.contact_info "
                        "FROM fabrics f JOIN suppliers s ON s.id = f.supplier_id "
                        "WHERE f.is_approved = 1 AND s.is_approved = 1 "
                        "ORDER BY f.created_at DESC, f.id DESC");
    return all_rows(q);
}

QVariantList Database::get_supplier_fabrics(qint64 supplier_id) const {
    auto conn = reading();
    SQLite::Statement q(*conn,
                        "SELECT * FROM fabrics WHERE supplier_id = ? ORDER BY created_at DESC, id DESC");
    bind_id(q, 1, supplier_id);
    return all_rows(q);
}

// ---- transactions

qint64 Database::add_transaction(qint64 user_id, const QString& type, double amount,
                                 const QString& description) {
    // Type and amount are stored as given; the sign of the amount is not checked.
    auto conn = connection();
    SQLite::Statement q(*conn,
                        "INSERT INTO transactions (user_id, type, amount, description) VALUES (?, ?, ?, ?)");
    bind_id(q, 1, user_id);
    bind_text(q, 2, type);
    q.bind(3, amount);
    bind_text(q, 4, description);
    q.exec();
    return conn->getLastInsertRowid();
}

namespace {

// A negative limit is SQLite's "no limit", the same as none.
std::unique_ptr<SQLite::Statement> transactions_query(SQLite::Database& conn, std::optional<int> limit) {
    // The inner join leaves out any transaction whose user_id has no users row.
    auto q = std::make_unique<SQLite::Statement>(
        conn,
        "SELECT t.*, u.username FROM transactions t JOIN users u ON u.id = t.user_id "
        "ORDER BY t.created_at DESC, t.id DESC LIMIT ?");
    // A limit of 0 binds 0 and returns no rows, whereas no limit binds -1.
    q->bind(1, static_cast<int64_t>(limit.value_or(-1)));
    return q;
}

}  // namespace

QVariantList Database::get_all_transactions(std::optional<int> limit) const {
    auto conn = reading();
    // The unique_ptr temporary lives until the end of this full expression, so all_rows reads the
    // statement before it is destroyed. conn stays open for the same span.
    return all_rows(*transactions_query(*conn, limit));
}

void Database::visit_all_transactions(const QStringList& columns, const RowVisitor& visit,
                                      std::optional<int> limit) const {
    auto conn = reading();
    visit_rows(*transactions_query(*conn, limit), columns, visit);
}

// ---- recharge_cards

int Database::batch_create_recharge_cards(double amount, int count, const QString& prefix) {
    // NaN would be stored as NULL and break the NOT NULL amount: such a value makes no cards.
    if (count <= 0 || !std::isfinite(amount))
        return 0;
    // A code is head plus 12 hex digits, and the dot in decimal_text's output is dropped. If
    // decimal_text gives "50.5", the head is prefix + "-505-". card_code_from_input finds a code
    // inside longer text only with the QOVA prefix.
    const QString head =
        prefix + QLatin1Char('-') + decimal_text(amount).remove(QLatin1Char('.')) + QLatin1Char('-');
    auto conn = connection();
    // IMMEDIATE takes the write lock at the start, and the whole batch is committed once.
    SQLite::Transaction tx(*conn, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement q(
        *conn, "INSERT OR IGNORE INTO recharge_cards (card_code, amount, status) VALUES (?, ?, 'unused')");
    // The amount is bound once. reset() leaves bindings in place, so every row in the loop reuses
    // it.
    q.bind(2, amount);
    int created = 0;
    for (int i = 0; i < count; ++i) {
        // The first 6 bytes of a fresh random UUID give 12 uppercase hex digits. If a code already
        // exists, INSERT OR IGNORE skips it with no retry, so created can be less than count.
        const QString hex = QString::fromLatin1(QUuid::createUuid().toRfc4122().toHex().left(12)).toUpper();
        bind_text(q, 1, head + hex);
        // exec returns the number of changed rows: 1 when the card was inserted, 0 when it was
        // ignored.
        created += q.exec();
        q.reset();
    }
    tx.commit();
    return created;
}

// Cards match by exact equality of the stored amount with the given double.
QVariantList Database::get_recharge_cards_by_amount(double amount) const {
    auto conn = reading();
    SQLite::Statement q(*conn,
                        "SELECT * FROM recharge_cards WHERE amount = ? ORDER BY created_at DESC, id DESC");
    q.bind(1, amount);
    return all_rows(q);
}

namespace {

// Both filters are always in the statement; a NULL parameter switches one off.
std::unique_ptr<SQLite::Statement> cards_query(SQLite::Database& conn, const QString& keyword,
                                               std::optional<double> amount) {
    // The keyword is trimmed, so whitespace alone works like no keyword. ?1 and ?2 each appear
    // twice. A bound NULL makes "IS NULL" true and turns that filter off. SQLite's LIKE ignores
    // ASCII case, and % or _ in the keyword act as wildcards.
    const QString kw = keyword.trimmed();
    auto q = std::make_unique<SQLite::Statement>(
        conn,
        "SELECT * FROM recharge_cards "
        "WHERE (?1 IS NULL OR amount = ?1) AND (?2 IS NULL OR card_code LIKE '%' || ?2 || '%') "
        "ORDER BY created_at DESC, id DESC");
    if (amount)
        q->bind(1, *amount);
    else
        q->bind(1);
    if (kw.isEmpty())
        q->bind(2);
    else
        bind_text(*q, 2, kw);
    return q;
}

}  // namespace

QVariantList Database::search_recharge_cards(const QString& keyword, std::optional<double> amount) const {
    auto conn = reading();
    return all_rows(*cards_query(*conn, keyword, amount));
}

void Database::visit_recharge_cards(const QStringList& columns, const RowVisitor& visit,
                                    const QString& keyword, std::optional<double> amount) const {
    auto conn = reading();
    visit_rows(*cards_query(*conn, keyword, amount), columns, visit);
}

namespace {

// A function-local static, built on the first call. Every refusal reason shares this one text.
const QString& refused_text() {
    static const QString text = QStringLiteral("卡密无效或不可用");
    return text;
}

// A well-formed code anywhere in the input; else the first comma-separated field, as in a pasted export line.
QString card_code_from_input(const QString& input) {
    // Matching runs on upper-cased text. So "paid qova-100-abcdef123456 ok" yields
    // "QOVA-100-ABCDEF123456". Without a match, "abc, 20" yields "ABC", and blank input yields an
    // empty code.
    static const QRegularExpression pattern(QStringLiteral("QOVA-[0-9]+-[A-Z0-9]{12}"));
    const QString text = input.trimmed();
    const QRegularExpressionMatch m = pattern.match(text.toUpper());
    if (m.hasMatch())
        return m.captured(0);
    return text.section(QLatin1Char(','), 0, 0).trimmed().toUpper();
}

}  // namespace

RedeemResult Database::redeem_recharge_card(qint64 account_id, const QString& card_code,
                                            const QString& account_type) {
    // This same value is returned on every failure path, including exceptions.
    const RedeemResult refused{false, 0.0, refused_text()};
    const QString code = card_code_from_input(card_code);
    if (code.isEmpty())
        return refused;
    // An empty type means "user". Only "user" and "supplier" are accepted, in any letter case and
    // with surrounding spaces.
    QString type = account_type.trimmed().toLower();
    if (type.isEmpty())
        type = QStringLiteral("user");
    const bool supplier = type == QLatin1String("supplier");
    if (!supplier && type != QLatin1String("user"))
        return refused;

    try {
        auto conn = connection();
        // The write lock first: a second redemption of the same card waits here, then finds it used.
        SQLite::Transaction tx(*conn, SQLite::TransactionBehavior::IMMEDIATE);

        // The card is found by exact code here. Its status is checked by the mark step, not here.
        SQLite::Statement find(*conn, "SELECT id, amount FROM recharge_cards WHERE card_code = ?");
        bind_text(find, 1, code);
        if (!find.executeStep())
            return refused;
        const qint64 card_id = find.getColumn(0).getInt64();
        // A NULL card amount is credited as 0.
        const double value = find.getColumn(1).isNull() ? 0.0 : find.getColumn(1).getDouble();
        // Resetting ends the SELECT before further statements run on the same connection.
        find.reset();

        SQLite::Statement mark(*conn,
                               "UPDATE recharge_cards SET status = 'used', used_by_user_id = ?, "
                               "used_by_account_type = ?, used_by_account_id = ?, used_at = ? "
                               "WHERE id = ? AND status = 'unused'");
        // For a supplier, used_by_user_id is left NULL. The account type and id are always kept in
        // the used_by_account_* columns.
        if (supplier)
            mark.bind(1);
        else
            bind_id(mark, 1, account_id);
        bind_text(mark, 2, type);
        bind_id(mark, 3, account_id);
        bind_text(mark, 4, utc_now_text());
        bind_id(mark, 5, card_id);
        // Because of AND status = 'unused', the update changes one row only for a card still
        // unused. 0 means the card was used or had some other status, and returning here rolls
        // back the transaction.
        if (mark.exec() != 1)
            return refused;

        SQLite::Statement credit(
            *conn, supplier ? "UPDATE suppliers SET balance = ROUND(COALESCE(balance, 0) + ?, 2) WHERE id = ?"
                            : "UPDATE users SET balance = ROUND(COALESCE(balance, 0) + ?, 2) WHERE id = ?");
        credit.bind(1, value);
        bind_id(credit, 2, account_id);
        // No account row: nothing to credit, so the card must stay unused.
        if (credit.exec() != 1)
            return refused;

        // The ledger row goes to the table that matches the credited account. Its description is a
        // fixed text followed by the normalised code.
        SQLite::Statement ledger(*conn, supplier
                                            ? "INSERT INTO supplier_transactions (supplier_id, type, amount, "
                                              "description) VALUES (?, 'recharge', ?, ?)"
                                            : "INSERT INTO transactions (user_id, type, amount, description) "
                                              "VALUES (?, 'recharge', ?, ?)");
        bind_id(ledger, 1, account_id);
        ledger.bind(2, value);
        bind_text(ledger, 3, QStringLiteral("卡密充值：") + code);
        ledger.exec();

        // Only at this commit do the card mark, the credit and the ledger row become visible, all
        // together.
        tx.commit();
        return RedeemResult{true, value, QStringLiteral("充值成功")};
    } catch (const std::exception&) {
        // The open transaction rolls back with the connection: card and balance stay as they were.
        return refused;
    }
}
