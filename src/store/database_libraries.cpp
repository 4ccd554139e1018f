/*
 * Manages three per-user libraries (production, pattern and lineart), each entry getting a
 * readable number when it is inserted. insert_numbered reads the table's AUTOINCREMENT counter,
 * builds the next number and inserts the row, all in one IMMEDIATE transaction. Production numbers
 * are six zero-padded digits and skip any number already held. Pattern and lineart numbers are a
 * prefix with local_date_text plus four digits. Listing and deletion go through rows_by_user and
 * delete_by_id, which put a fixed table name into the SQL text.
 */
#include "store/database.h"
#include "store/store_rows.h"

#include <functional>

using namespace store_rows;

namespace {

// The table's AUTOINCREMENT counter: the id of the last row ever inserted, 0 before the first.
qint64 counter_of(SQLite::Database& conn, const char* table) {
    // sqlite_sequence has a row for a table only after its first AUTOINCREMENT insert. The counter
    // never goes back when rows are deleted, so a number freed by a delete is not handed out
    // again.
    SQLite::Statement q(conn, "SELECT seq FROM sqlite_sequence WHERE name = ?");
    q.bind(1, table);
    return q.executeStep() ? q.getColumn(0).getInt64() : 0;
}

QString padded(qint64 n, int width) {
    // padded(42, 6) gives "000042". A longer number is not cut, so padded(1234567, 6) gives
    // "1234567".
    return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
}

bool item_no_taken(SQLite::Database& conn, const QString& item_no, std::optional<qint64> except_id) {
    // Comparing id IS NOT NULL is true for every row, so with no except_id any holder counts. With
    // an id, that row itself is excluded, which lets an item keep its own number.
    SQLite::Statement q(conn, "SELECT 1 FROM production_library WHERE item_no = ? AND id IS NOT ? LIMIT 1");
    bind_text(q, 1, item_no);
    if (except_id)
        bind_id(q, 2, *except_id);
    else
        q.bind(2);
    return q.executeStep();
}

// Reads the counter, makes the number and inserts the row in one write transaction, so two writers never
// read the same counter. `bind_row` binds the number as parameter 2 and the other columns after it.
NumberedRow insert_numbered(SQLite::Database& conn, const char* table, const char* insert_sql,
                            const std::function<QString(SQLite::Database&, qint64)>& number_for,
                            qint64 user_id, const std::function<void(SQLite::Statement&)>& bind_rest) {
    // The write lock is taken before the counter is read.
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
    // If the last id ever inserted is 41, n is 42.
    const QString number = number_for(conn, counter_of(conn, table) + 1);
    SQLite::Statement q(conn, insert_sql);
    bind_id(q, 1, user_id);
    bind_text(q, 2, number);
    bind_rest(q);
    q.exec();
    // The new rowid is read before commit, on the same connection that inserted it.
    const qint64 id = conn.getLastInsertRowid();
    tx.commit();
    return {id, number};
}

void bind_from(SQLite::Statement& q, int first, std::initializer_list<QString> texts) {
    for (const QString& t : texts)
        bind_text(q, first++, t);
}

}  // namespace

QVariantList Database::rows_by_user(const char* table, qint64 user_id) const {
    auto conn = reading();
    // Identifiers cannot be bound as parameters, so the table name is concatenated. Each call in
    // these files passes a literal name.
    SQLite::Statement q(*conn, "SELECT * FROM " + std::string(table) +
                                   " WHERE user_id = ? ORDER BY created_at DESC, id DESC");
    bind_id(q, 1, user_id);
    return all_rows(q);
}

void Database::delete_by_id(const char* table, qint64 item_id) {
    auto conn = connection();
    // An id with no row deletes nothing and raises no error.
    SQLite::Statement q(*conn, "DELETE FROM " + std::string(table) + " WHERE id = ?");
    bind_id(q, 1, item_id);
    q.exec();
}

// ---- production_library

NumberedRow Database::add_to_production_library(qint64 user_id, const QString& image_path,
                                                const QString& factory, const QString& supplier_name,
                                                const QString& fabric_no, const QString& color_no,
                                                const QString& notes) {
    auto conn = connection(false);
    return insert_numbered(
        *conn, "production_library",
        "INSERT INTO production_library (user_id, item_no, image_path, factory, supplier_name, fabric_no, "
        "color_no, notes) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        [](SQLite::Database& c, qint64 n) {
            // A number an edited entry already holds is skipped, so no two entries share one.
            QString number = padded(n, 6);
            // Only production numbers can be edited, which is why this check is needed. With
            // counter 41 and "000042" already set by an edit, the loop moves on to "000043". The
            // AUTOINCREMENT counter still follows the rowid.
            while (item_no_taken(c, number, std::nullopt))
                number = padded(++n, 6);
            return number;
        },
        user_id,
        [&](SQLite::Statement& q) {
            // Binding starts at 3 because insert_numbered has bound user_id and the number as 1
            // and 2.
            bind_from(q, 3, {image_path, factory, supplier_name, fabric_no, color_no, notes});
        });
}

QVariantList Database::get_production_library(qint64 user_id) const {
    return rows_by_user("production_library", user_id);
}

void Database::update_production_item(qint64 item_id, const QString& item_no, const QString& factory,
                                      const QString& supplier_name, const QString& fabric_no,
                                      const QString& color_no, const QString& notes) {
    auto conn = connection();
    // The check and the update run under one write lock, so no other writer can take the number
    // between them. The throw leaves tx uncommitted.
    SQLite::Transaction tx(*conn, SQLite::TransactionBehavior::IMMEDIATE);
    if (item_no_taken(*conn, item_no, item_id))
        throw StoreValueError(QStringLiteral("货号 ") + item_no + QStringLiteral(" 已被使用，请换一个"));
    SQLite::Statement q(
        *conn,
        "UPDATE production_library SET item_no = ?, factory = ?, supplier_name = ?, fabric_no = ?, "
        "color_no = ?, notes = ? WHERE id = ?");
    // item_no is written as given, with no trimming or format check.
    bind_from(q, 1, {item_no, factory, supplier_name, fabric_no, color_no, notes});
    bind_id(q, 7, item_id);
    q.exec();
    tx.commit();
}

void Database::delete_production_item(qint64 item_id) {
    delete_by_id("production_library", item_id);
}

// ---- pattern_library

NumberedRow Database::add_to_pattern_library(qint64 user_id, const QString& image_path, const QString& name,
                                             const QString& style, const QString& notes) {
    // The date prefix is built before the transaction. With a counter of 6, the number is prefix +
    // "0007".
    const QString prefix = QStringLiteral("PA-") + local_date_text() + QLatin1Char('-');
    auto conn = connection(false);
    return insert_numbered(
        *conn, "pattern_library",
        "INSERT INTO pattern_library (user_id, pattern_no, image_path, name, style, notes) VALUES (?, ?, ?, "
        "?, ?, ?)",
        [&](SQLite::Database&, qint64 n) { return prefix + padded(n, 4); }, user_id,
        [&](SQLite::Statement& q) {
            bind_from(q, 3, {image_path, name, style, notes});
        });
}

QVariantList Database::get_pattern_library(qint64 user_id) const {
    return rows_by_user("pattern_library", user_id);
}

void Database::delete_pattern_item(qint64 item_id) {
    delete_by_id("pattern_library", item_id);
}

// ---- lineart_library

NumberedRow Database::add_to_lineart_library(qint64 user_id, const QString& image_path,
                                             const QString& source_image_path, const QString& notes) {
    // Same scheme as pattern numbers, with its own prefix and this table's own counter.
    const QString prefix = QStringLiteral("LA-") + local_date_text() + QLatin1Char('-');
    auto conn = connection(false);
    return insert_numbered(
        *conn, "lineart_library",
        "INSERT INTO lineart_library (user_id, lineart_no, image_path, source_image_path, notes) "
        "VALUES (?, ?, ?, ?, ?)",
        [&](SQLite::Database&, qint64 n) { return prefix + padded(n, 4); }, user_id,
        [&](SQLite::Statement& q) {
            bind_from(q, 3, {image_path, source_image_path, notes});
        });
}

QVariantList Database::get_lineart_library(qint64 user_id) const {
    return rows_by_user("lineart_library", user_id);
}

void Database::delete_lineart_item(qint64 item_id) {
    delete_by_id("lineart_library", item_id);
}
