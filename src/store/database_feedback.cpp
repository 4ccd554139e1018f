/*
 * Stores generation feedback and reads back counts and lists for a security board. The feedback
 * insert uses connection(false) and returns the new id, and the feedback query treats an empty
 * filter text as "any". Each board query turns a window in minutes into a UTC start text through
 * window_start. It then reads login_audits and recharge_audits rows from that start onward. For
 * the limits, 0 picks a default and a negative value becomes 1.
 */
#include "store/database.h"
#include "store/store_rows.h"

#include <algorithm>

using namespace store_rows;

// ---- generation_feedback

qint64 Database::add_generation_feedback(qint64 user_id, const QString& function_type,
                                         const QString& strategy_version, const QString& input_json,
                                         const QString& output_paths, std::optional<double> physics_score,
                                         std::optional<double> structure_score,
                                         std::optional<double> style_score, bool regenerated, bool downloaded,
                                         bool favorited) {
    auto conn = connection(false);
    SQLite::Statement q(
        *conn,
        "INSERT INTO generation_feedback (user_id, function_type, strategy_version, input_json, "
        "output_paths, physics_score, structure_score, style_score, regenerated, downloaded, "
        "favorited) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bind_id(q, 1, user_id);
    bind_text(q, 2, function_type);
    bind_text(q, 3, strategy_version);
    bind_text(q, 4, input_json);
    bind_text(q, 5, output_paths);
    bind_optional(q, 6, physics_score);
    bind_optional(q, 7, structure_score);
    bind_optional(q, 8, style_score);
    // The three flags are stored as the integers 1 and 0.
    q.bind(9, regenerated ? 1 : 0);
    q.bind(10, downloaded ? 1 : 0);
    q.bind(11, favorited ? 1 : 0);
    q.exec();
    return conn->getLastInsertRowid();
}

QVariantList Database::get_generation_feedback(const QString& function_type, const QString& strategy_version,
                                               int limit) const {
    auto conn = reading();
    // An empty function_type or strategy_version turns that condition off.
    SQLite::Statement q(*conn,
                        "SELECT * FROM generation_feedback "
                        "WHERE (?1 = '' OR function_type = ?1) AND (?2 = '' OR strategy_version = ?2) "
                        "ORDER BY created_at DESC, id DESC LIMIT ?3");
    bind_text(q, 1, function_type);
    bind_text(q, 2, strategy_version);
    // A limit of 0 means 200. A negative limit becomes 1, for example -5 gives max(1, -5) = 1.
    q.bind(3, limit == 0 ? 200 : std::max(1, limit));
    return all_rows(q);
}

// ---- security board

namespace {

// The oldest created_at inside the window, in the form datetime() gives, so texts compare in time order.
QString window_start(const QDateTime& now, int minutes) {
    // Minutes below 1 count as 1, so 0 gives a 60-second window. The widening to qint64 keeps a
    // large minute count from overflowing int when multiplied by 60.
    const qint64 span = qint64(std::max(1, minutes)) * 60;
    const QDateTime start = now.toUTC().addSecs(-span);
    // When the start falls before year 1 or is invalid, the earliest text is used, so every row is
    // inside the window.
    if (!start.isValid() || start.date().year() < 1)
        return QStringLiteral("0000-01-01 00:00:00");
    // The queries pass created_at through datetime(), so both sides share this layout and compare
    // as text in time order.
    return start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

QVariantMap Database::get_security_overview(int minutes) const {
    const QString start = window_start(clock(), minutes);
    auto conn = reading();
    QVariantMap out;
    // Records the minutes as requested, even when window_start has raised them to 1.
    out.insert(QStringLiteral("minutes"), minutes);
    // Each entry pairs a count query with the two keys its results go under. SUM(success = 0)
    // counts failures. COALESCE turns the NULL that SUM gives on no rows into 0.
    const struct {
        const char* sql;
        const char* total;
        const char* failed;
    } tables[] = {
        {"SELECT COUNT(*), COALESCE(SUM(success = 0), 0) FROM login_audits WHERE datetime(created_at) >= ?",
         "login_total", "login_failed"},
        {"SELECT COUNT(*), COALESCE(SUM(success = 0), 0) FROM recharge_audits WHERE datetime(created_at) >= "
         "?",
         "redeem_total", "redeem_failed"},
    };
    for (const auto& t : tables) {
        SQLite::Statement q(*conn, t.sql);
        bind_text(q, 1, start);
        // An aggregate without GROUP BY always returns exactly one row, so the result of
        // executeStep is not checked.
        q.executeStep();
        out.insert(QString::fromLatin1(t.total), qlonglong(q.getColumn(0).getInt64()));
        out.insert(QString::fromLatin1(t.failed), qlonglong(q.getColumn(1).getInt64()));
    }
    return out;
}

QVariantList Database::get_top_attack_ips(int minutes, int limit) const {
    const QString start = window_start(clock(), minutes);
    auto conn = reading();
    // UNION ALL merges failures from both audit tables, so each failed attempt counts once. Rows
    // with a NULL or empty ip are left out. A limit of 0 means 10.
    SQLite::Statement q(*conn,
                        "SELECT ip, COUNT(*) AS cnt FROM ("
                        " SELECT ip, success, created_at FROM login_audits"
                        " UNION ALL SELECT ip, success, created_at FROM recharge_audits) "
                        "WHERE success = 0 AND ip IS NOT NULL AND ip <> '' AND datetime(created_at) >= ? "
                        "GROUP BY ip ORDER BY cnt DESC LIMIT ?");
    bind_text(q, 1, start);
    q.bind(2, limit == 0 ? 10 : std::max(1, limit));
    return all_rows(q);
}

QVariantList Database::get_recent_security_events(int minutes, int limit) const {
    const QString start = window_start(clock(), minutes);
    auto conn = reading();
    // source tells which table a row came from. For redeem rows, principal is "type:id" only when
    // both are set, so 'user' and 7 give 'user:7'; otherwise it is the empty string. ?1 is shared
    // by both halves, and a limit of 0 means 100.
    SQLite::Statement q(*conn,
                        "SELECT * FROM ("
                        " SELECT 'login' AS source, username AS principal, event_type, success, reason, ip,"
                        "  user_agent, created_at FROM login_audits WHERE datetime(created_at) >= ?1"
                        " UNION ALL"
                        " SELECT 'redeem', CASE WHEN COALESCE(account_type, '') = '' OR"
                        "  COALESCE(account_id, '') = '' THEN '' ELSE account_type || ':' || account_id END,"
                        "  'redeem', success, reason, ip, user_agent, created_at"
                        "  FROM recharge_audits WHERE datetime(created_at) >= ?1) "
                        "ORDER BY datetime(created_at) DESC LIMIT ?2");
    bind_text(q, 1, start);
    q.bind(2, limit == 0 ? 100 : std::max(1, limit));
    return all_rows(q);
}
