/*
 * Keeps a local record of billing steps that are still open, so they can be listed per user and
 * closed later. keep_open_billing writes or overwrites a row under the back end's id.
 * keep_unanswered_hold adds a 'hold' row under a locally made negative id. open_billing lists the
 * rows whose status is still 'settle', 'refund' or 'hold'. close_open_billing writes a final
 * status and a settle time.
 */
#include "store/database.h"
#include "store/store_rows.h"

using namespace store_rows;

// ---- billing_precharges
//
// The ids are the back end's billing ids; its account ids have no local users row, so these rows are
// written with foreign-key enforcement off, as the library rows are.

void Database::keep_open_billing(const OpenBilling& open) {
    // With INSERT OR REPLACE, writing the same back-end id again keeps only the latest step,
    // amount and reason. The step goes into the status column.
    auto conn = connection(false);
    SQLite::Statement q(
        *conn,
        "INSERT OR REPLACE INTO billing_precharges (id, user_id, scene, amount, status, reason) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    q.bind(1, static_cast<int64_t>(open.id));
    bind_id(q, 2, open.user_id);
    bind_text(q, 3, open.scene);
    q.bind(4, open.amount);
    bind_text(q, 5, open.step);
    bind_text(q, 6, open.reason);
    q.exec();
}

void Database::keep_unanswered_hold(qint64 user_id, const QString& scene, double amount,
                                    const QString& request_id) {
    auto conn = connection(false);
    SQLite::Transaction tx(*conn);
    // Local ids count down from -1, so they stay apart from positive back-end ids. With no rows,
    // MIN(id) is NULL and the result is -1. With ids {5, -3}, the result is MIN(0, -3) - 1 = -4.
    // With only {5}, it is MIN(0, 5) - 1 = -1. The read and the insert share one transaction.
    SQLite::Statement next(*conn, "SELECT MIN(0, COALESCE(MIN(id), 0)) - 1 FROM billing_precharges");
    next.executeStep();
    const qint64 id = next.getColumn(0).getInt64();
    SQLite::Statement q(*conn,
                        "INSERT INTO billing_precharges (id, user_id, scene, amount, status, reason) "
                        "VALUES (?, ?, ?, ?, 'hold', ?)");
    q.bind(1, static_cast<int64_t>(id));
    bind_id(q, 2, user_id);
    bind_text(q, 3, scene);
    q.bind(4, amount);
    bind_text(q, 5, request_id);
    q.exec();
    tx.commit();
}

// Rows come oldest first. The columns are read by position, in the order of the SELECT list.
QList<Database::OpenBilling> Database::open_billing(qint64 user_id) const {
    auto conn = reading();
    SQLite::Statement q(
        *conn,
        "SELECT id, user_id, scene, amount, status, reason FROM billing_precharges "
        "WHERE user_id = ? AND status IN ('settle', 'refund', 'hold') ORDER BY created_at, id");
    bind_id(q, 1, user_id);
    QList<OpenBilling> out;
    while (q.executeStep()) {
        OpenBilling o;
        o.id = q.getColumn(0).getInt64();
        o.user_id = q.getColumn(1).getInt64();
        o.scene = QString::fromStdString(q.getColumn(2).getString());
        o.amount = q.getColumn(3).getDouble();
        o.step = QString::fromStdString(q.getColumn(4).getString());
        o.reason = QString::fromStdString(q.getColumn(5).getString());
        out << o;
    }
    return out;
}

// Any status text can be written. Once it is none of the three open ones, open_billing stops
// returning the row. settled_at is local time. An unknown id changes nothing.
void Database::close_open_billing(qint64 id, const QString& status) {
    auto conn = connection(false);
    SQLite::Statement q(*conn,
                        "UPDATE billing_precharges SET status = ?, settled_at = datetime('now', 'localtime') "
                        "WHERE id = ?");
    bind_text(q, 1, status);
    q.bind(2, static_cast<int64_t>(id));
    q.exec();
}
