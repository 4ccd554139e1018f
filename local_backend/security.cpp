#include "backend.h"
#include "storage.h"
#include "wire.h"

// Security events: every sign-in, redemption, registration and reset attempt leaves one row. The rows
// feed the administrator's board and the rate limits below.
namespace backend {

namespace {

// Rows matching sql, whose placeholders take the texts in order and then the first second counted.
qint64 count_rows(SQLite::Database& db, const char* sql, std::initializer_list<std::string> texts,
                  qint64 since) {
    SQLite::Statement q(db, sql);
    int i = 0;
    for (const std::string& t : texts)
        q.bind(++i, t);
    q.bind(++i, static_cast<int64_t>(since));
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
        // Counted where the guesses came from: anyone who knows a name could otherwise keep its owner
        // out everywhere. The count there starts again after the last successful sign-in from there;
        // only the password opens that, and the owner signing in elsewhere gives a guesser no new tries.
        SQLite::Statement last(db,
                               "SELECT COALESCE(MAX(ts), 0) FROM security_events "
                               "WHERE source = 'login' AND principal = ? AND ip = ? AND success = 1");
        last.bind(1, username);
        last.bind(2, ip);
        last.executeStep();
        const qint64 from = std::max(since, static_cast<qint64>(last.getColumn(0).getInt64()));
        const qint64 here = count_rows(db,
                                       "SELECT COUNT(*) FROM security_events WHERE source = 'login' "
                                       "AND principal = ? AND ip = ? AND success = 0 AND ts >= ?",
                                       {username, ip}, from);
        if (here >= l.login_failures_per_account)
            return true;
        if (here == 0)
            return false;
        const qint64 by_address = count_rows(db,
                                             "SELECT COUNT(*) FROM security_events WHERE ip = ? "
                                             "AND source = 'login' AND success = 0 AND ts >= ?",
                                             {ip}, since);
        return by_address >= l.login_failures_per_address;
    });
}

bool LocalBackend::redeem_blocked(const Account& account) {
    const Limits& l = options_.limits;
    const qint64 since = now() - l.failure_window_seconds;
    return storage_->run([&](SQLite::Database& db) {
        // Per account alone: all local accounts share one address.
        return count_rows(db,
                          "SELECT COUNT(*) FROM security_events WHERE source = 'redeem' "
                          "AND principal = ? AND success = 0 AND ts >= ?",
                          {account.principal()}, since) >= l.redeem_failures_per_account;
    });
}

bool LocalBackend::signup_blocked(const std::string& phone, const std::string& ip) {
    const Limits& l = options_.limits;
    const qint64 since = now() - l.signup_window_seconds;
    return storage_->run([&](SQLite::Database& db) {
        const qint64 by_phone = count_rows(db,
                                           "SELECT COUNT(*) FROM security_events WHERE source IN "
                                           "('register', 'reset') AND principal = ? AND success = 0 "
                                           "AND ts >= ?",
                                           {phone}, since);
        if (by_phone >= l.signup_failures_per_phone)
            return true;
        // A busy address is stopped only at the phones it already failed with, never at a new one.
        const qint64 here = count_rows(db,
                                       "SELECT COUNT(*) FROM security_events WHERE source IN "
                                       "('register', 'reset') AND principal = ? AND ip = ? AND success = 0 "
                                       "AND ts >= ?",
                                       {phone, ip}, since);
        if (here == 0)
            return false;
        const qint64 by_address = count_rows(db,
                                             "SELECT COUNT(*) FROM security_events WHERE ip = ? "
                                             "AND source IN ('register', 'reset') AND success = 0 "
                                             "AND ts >= ?",
                                             {ip}, since);
        return by_address >= l.signup_failures_per_address;
    });
}

}  // namespace backend
