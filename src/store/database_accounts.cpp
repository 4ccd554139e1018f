/*
 * Reads and updates rows of the users and suppliers tables with one short SQLite statement per
 * method. Lookups take a reading() connection and writes take connection(). Lists come newest
 * first, with the higher id first when created_at is equal. Balance changes are done inside SQL as
 * an add-and-round, so no value read earlier in C++ is written back over a newer one.
 */
#include "store/database.h"
#include "store/store_rows.h"

#include <cmath>

using namespace store_rows;

namespace {

// Shared by the by-id lookups: binds the id as parameter 1 and keeps only the first row, which for
// a primary-key match is the only one.
QVariantMap row_by_id(SQLite::Database& conn, const char* sql, qint64 id) {
    SQLite::Statement q(conn, sql);
    bind_id(q, 1, id);
    return first_row(q);
}

// Shared by the parameterless listings: returns every row in the order the statement gives.
QVariantList every_row(SQLite::Database& conn, const char* sql) {
    SQLite::Statement q(conn, sql);
    return all_rows(q);
}

}  // namespace

// ---- users

QVariantMap Database::get_user_by_id(qint64 user_id) const {
    return row_by_id(*reading(), "SELECT * FROM users WHERE id = ?", user_id);
}

namespace {
// get_all_users and visit_all_users both use this text, so the list and the visited rows come in
// the same order.
const char* const all_users_sql = "SELECT * FROM users ORDER BY created_at DESC, id DESC";
}

QVariantList Database::get_all_users() const {
    return every_row(*reading(), all_users_sql);
}

// Runs the same query as get_all_users but hands the rows to visit through visit_rows with the
// requested columns.
void Database::visit_all_users(const QStringList& columns, const RowVisitor& visit) const {
    auto conn = reading();
    SQLite::Statement q(*conn, all_users_sql);
    visit_rows(q, columns, visit);
}

void Database::update_user_balance(qint64 user_id, double amount) {
    // SQLite stores NaN as NULL: a non-finite amount would wipe the balance. Sums stay whole hundredths.
    if (!std::isfinite(amount))
        return;
    auto conn = connection();
    SQLite::Statement q(*conn, "UPDATE users SET balance = ROUND(COALESCE(balance, 0) + ?, 2) WHERE id = ?");
    q.bind(1, amount);
    bind_id(q, 2, user_id);
    q.exec();
}

// Only the hash from hash_password is stored. The return value does not depend on the update,
// because exec's count of changed rows is not read.
bool Database::update_user_password(qint64 user_id, const QString& new_password) {
    const QString hash = hash_password(new_password);
    auto conn = connection();
    SQLite::Statement q(*conn, "UPDATE users SET password_hash = ? WHERE id = ?");
    bind_text(q, 1, hash);
    bind_id(q, 2, user_id);
    q.exec();
    return true;
}

// All three texts are overwritten together as given, with no trimming or empty check, unlike
// update_supplier_profile.
void Database::update_user_profile(qint64 user_id, const QString& company_name, const QString& position,
                                   const QString& contact_info) {
    auto conn = connection();
    SQLite::Statement q(*conn,
                        "UPDATE users SET company_name = ?, position = ?, contact_info = ? WHERE id = ?");
    bind_text(q, 1, company_name);
    bind_text(q, 2, position);
    bind_text(q, 3, contact_info);
    bind_id(q, 4, user_id);
    q.exec();
}

// ---- suppliers

QVariantMap Database::get_supplier_by_id(qint64 supplier_id) const {
    return row_by_id(*reading(), "SELECT * FROM suppliers WHERE id = ?", supplier_id);
}

QVariantList Database::get_all_suppliers() const {
    return every_row(*reading(), "SELECT * FROM suppliers ORDER BY created_at DESC, id DESC");
}

void Database::update_supplier_profile(qint64 supplier_id, const QString& company_name,
                                       const QString& contact_info, const QString& qualification) {
    // The trimmed name is used for both the check and the write. So "  abc  " is stored as "abc",
    // and a blank name throws StoreValueError before any connection is taken.
    const QString name = company_name.trimmed();
    if (name.isEmpty())
        throw StoreValueError(QStringLiteral("供应商公司名称不能为空"));
    auto conn = connection();
    SQLite::Statement q(
        *conn, "UPDATE suppliers SET company_name = ?, contact_info = ?, qualification = ? WHERE id = ?");
    bind_text(q, 1, name);
    bind_text(q, 2, contact_info);
    bind_text(q, 3, qualification);
    bind_id(q, 4, supplier_id);
    q.exec();
}
