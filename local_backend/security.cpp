#include "backend.h"
#include "storage.h"
#include "wire.h"

// Security events: every sign-in, redemption, registration and reset attempt leaves one row. The rows
// feed the administrator's board and the rate limits below.
namespace backend {

namespace {

qint64 count_rows(SQLite::Database& db, const char* sql, const std::string& a, qint64 since) {
    SQLite::Statement q(db, sql);
    q.bind(1, a);
    q.bind(2, static_cast<int64_t>(since));
    q.executeStep();
    return q.getColumn(0).getInt64();
}

}  // namespace

void LocalBackend::record_event(const std::string& source, const std::string& principal,
                                std::optional<qint64> account_id, bool success, const std::string& reason,
                                const httplib::Request& req) {
    const qint64 t = now();
    storage_->run([&](SQLite::Database& db) {
        SQLite::Statement q(
            db,
            "INSERT INTO security_events (source, principal, account_id, success, reason, ip, "
            "user_agent, ts, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        q.bind(1, source);
        q.bind(2, principal);
        if (account_id)
            q.bind(3, static_cast<int64_t>(*account_id));
        else
            q.bind(3);
        q.bind(4, success ? 1 : 0);
        q.bind(5, reason);
        q.bind(6, client_ip(req));
        q.bind(7, user_agent(req));
        q.bind(8, static_cast<int64_t>(t));
        q.bind(9, local_time(t));
        q.exec();
    });
}

bool LocalBackend::login_blocked(const std::string& username, const std::string& ip) {
    const Limits& l = options_.limits;
    const qint64 since = now() - l.failure_window_seconds;
    return storage_->run([&](SQLite::Database& db) {
        // An account's count starts again after its last successful sign-in; only the password opens that.
        SQLite::Statement last(db,
                               "SELECT COALESCE(MAX(ts), 0) FROM security_events "
                               "WHERE source = 'login' AND principal = ? AND success = 1");
        last.bind(1, username);
        last.executeStep();
        const qint64 from = std::max(since, static_cast<qint64>(last.getColumn(0).getInt64()));
        const qint64 by_account = count_rows(db,
                                             "SELECT COUNT(*) FROM security_events WHERE source = 'login' "
                                             "AND principal = ? AND success = 0 AND ts >= ?",
                                             username, from);
        if (by_account >= l.login_failures_per_account)
            return true;
        const qint64 by_address = count_rows(db,
                                             "SELECT COUNT(*) FROM security_events WHERE ip = ? "
                                             "AND source = 'login' AND success = 0 AND ts >= ?",
                                             ip, since);
        if (by_address < l.login_failures_per_address)
            return false;
        // Local clients all share one address: a busy address stops further guesses at the names it
        // already got wrong, never an account it has not tried.
        SQLite::Statement tried(db,
                                "SELECT 1 FROM security_events WHERE source = 'login' AND principal = ? "
                                "AND ip = ? AND success = 0 AND ts >= ? LIMIT 1");
        tried.bind(1, username);
        tried.bind(2, ip);
        tried.bind(3, static_cast<int64_t>(from));
        return tried.executeStep();
    });
}

bool LocalBackend::redeem_blocked(const Account& account, const std::string& ip) {
    const Limits& l = options_.limits;
    const qint64 since = now() - l.failure_window_seconds;
    return storage_->run([&](SQLite::Database& db) {
        const qint64 by_account = count_rows(db,
                                             "SELECT COUNT(*) FROM security_events WHERE source = 'redeem' "
                                             "AND principal = ? AND success = 0 AND ts >= ?",
                                             account.principal(), since);
        if (by_account >= l.redeem_failures_per_account)
            return true;
        const qint64 by_address = count_rows(db,
                                             "SELECT COUNT(*) FROM security_events WHERE ip = ? "
                                             "AND source = 'redeem' AND success = 0 AND ts >= ?",
                                             ip, since);
        return by_address >= l.redeem_failures_per_address;
    });
}

bool LocalBackend::signup_blocked(const std::string& phone, const std::string& ip) {
    const Limits& l = options_.limits;
    const qint64 since = now() - l.signup_window_seconds;
    return storage_->run([&](SQLite::Database& db) {
        const qint64 by_phone = count_rows(db,
                                           "SELECT COUNT(*) FROM security_events WHERE source IN "
                                           "('register', 'reset') AND principal = ? AND ts >= ?",
                                           phone, since);
        if (by_phone >= l.signup_attempts_per_phone)
            return true;
        const qint64 by_address = count_rows(db,
                                             "SELECT COUNT(*) FROM security_events WHERE ip = ? "
                                             "AND source IN ('register', 'reset') AND ts >= ?",
                                             ip, since);
        return by_address >= l.signup_attempts_per_address;
    });
}

}  // namespace backend
