#include "backend.h"
#include "ledger.h"
#include "storage.h"
#include "wire.h"

#include <algorithm>

// Security events: every sign-in, redemption, registration and reset attempt leaves one row. The rows
// feed the administrator's board and the rate limits below. Sign-ins are also counted per account.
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
                                const Request& req) {
    const qint64 t = now();
    storage_->run([&](SQLite::Database& db) {
        SQLite::Statement q(
            db,
            "INSERT INTO security_events (source, principal, account_id, success, reason, ip, "
            "user_agent, ts, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        bind_values(q, source, principal);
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

bool LocalBackend::login_blocked(const std::string& principal, const std::string& ip) {
    const Limits& l = options_.limits;
    const qint64 since = now() - l.failure_window_seconds;
    return storage_->run([&](SQLite::Database& db) {
        // Only at the names this address already got wrong, and counted from its last successful
        // sign-in at this name: anyone who knows a name could otherwise keep its owner out everywhere.
        // Attempts refused without comparing a password guessed nothing and do not count.
        SQLite::Statement last(db,
                               "SELECT COALESCE(MAX(ts), 0) FROM security_events "
                               "WHERE source = 'login' AND principal = ? AND ip = ? AND success = 1");
        bind_values(last, principal, ip);
        last.executeStep();
        const qint64 from = std::max(since, static_cast<qint64>(last.getColumn(0).getInt64()));
        const qint64 here =
            count_rows(db,
                       "SELECT COUNT(*) FROM security_events WHERE source = 'login' "
                       "AND principal = ? AND ip = ? AND success = 0 AND reason <> ? AND ts >= ?",
                       {principal, ip, kHeldBackReason}, from);
        if (here == 0)
            return false;
        const qint64 by_address =
            count_rows(db,
                       "SELECT COUNT(*) FROM security_events WHERE ip = ? "
                       "AND source = 'login' AND success = 0 AND reason <> ? AND ts >= ?",
                       {ip, kHeldBackReason}, since);
        return by_address >= l.login_failures_per_address;
    });
}

std::optional<SignInCount> LocalBackend::claim_sign_in(qint64 account_id) {
    const Limits& l = options_.limits;
    const qint64 t = now();
    return storage_->run([&](SQLite::Database& db) -> std::optional<SignInCount> {
        // Counted before the password is compared, in one write transaction: of many attempts at
        // once (from any number of addresses, or another back end on the folder) each sees the ones
        // before it.
        WriteTransaction tx(db);
        SQLite::Statement q(db, "SELECT failures, opens_at FROM sign_in_counts WHERE account_id = ?");
        bind_values(q, static_cast<int64_t>(account_id));
        SignInCount before;
        if (q.executeStep())
            before = SignInCount{q.getColumn(0).getInt64(), q.getColumn(1).getInt64()};
        if (t < before.opens_at)
            return std::nullopt;
        const qint64 failures = before.failures + 1;
        qint64 opens_at = 0;
        if (failures >= l.login_failures_per_account) {
            const qint64 doublings = std::min<qint64>(failures - l.login_failures_per_account, 30);
            opens_at = t + std::min<qint64>(static_cast<qint64>(l.login_delay_first_seconds) << doublings,
                                            l.login_delay_max_seconds);
        }
        SQLite::Statement put(db,
                              "INSERT OR REPLACE INTO sign_in_counts (account_id, failures, opens_at) "
                              "VALUES (?, ?, ?)");
        bind_values(put, static_cast<int64_t>(account_id), static_cast<int64_t>(failures),
                    static_cast<int64_t>(opens_at));
        put.exec();
        tx.commit();
        return before;
    });
}

void LocalBackend::give_back_sign_in(qint64 account_id, const SignInCount& before) {
    storage_->run([&](SQLite::Database& db) {
        // Only while no other attempt came since.
        SQLite::Statement q(db,
                            "UPDATE sign_in_counts SET failures = ?, opens_at = ? WHERE account_id = ? "
                            "AND failures = ?");
        bind_values(q, static_cast<int64_t>(before.failures), static_cast<int64_t>(before.opens_at),
                    static_cast<int64_t>(account_id), static_cast<int64_t>(before.failures + 1));
        q.exec();
    });
}

void LocalBackend::clear_sign_in_failures(qint64 account_id) {
    storage_->run([&](SQLite::Database& db) {
        SQLite::Statement q(db, "DELETE FROM sign_in_counts WHERE account_id = ?");
        bind_values(q, static_cast<int64_t>(account_id));
        q.exec();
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
