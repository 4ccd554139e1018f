/*
 * Records security events, limits how many sign-in and redemption attempts run at once, slows
 * repeated failed sign-ins and keeps device tokens. Sign-in counts live in the database: one row
 * per account in sign_in_counts, or per device in device_tokens, so back ends sharing a folder
 * share them. The places under way live in turns_ and redeems_, guarded by turns_mutex_. A sign-in
 * takes its place with take_sign_in_turn and gets a SignInTurn. That turn ends once, through end
 * or its destructor, which updates the count and wakes waiting attempts. A redemption pairs
 * take_redeem_turn with end_redeem.
 */
#include "backend.h"
#include "ledger.h"
#include "storage.h"
#include "wire.h"

#include <algorithm>

// Security events: every sign-in, redemption, registration and reset attempt is recorded. The rows feed
// the administrator's board and the redemption limit. Sign-ins are counted per account, and per device
// for the attempts that bring a device token.
namespace backend {

namespace {

// Longest a sign-in waits for the attempts under way before it: far beyond any password comparison.
constexpr auto kTurnWait = std::chrono::seconds(20);
// Devices kept per account; the least recently used go first.
constexpr int kDevicesPerAccount = 50;

// The prefixes keep account ids and device hashes apart in turns_: account 7 is "a:7", and a
// device is "d:" followed by its hash.
std::string subject_key(const SignInSubject& s) {
    return s.device_hash.empty() ? "a:" + std::to_string(s.account_id) : "d:" + s.device_hash;
}

// A subject without a row reads as a default count, which is the count a success writes.
SignInCount read_count(Connection& db, const SignInSubject& s) {
    Prepared q(db, s.device_hash.empty()
                       ? "SELECT failures, opens_at FROM sign_in_counts WHERE account_id = ?"
                       : "SELECT failures, opens_at FROM device_tokens WHERE token_hash = ?");
    if (s.device_hash.empty())
        bind_values(q, s.account_id);
    else
        bind_values(q, s.device_hash);
    if (!q.executeStep())
        return {};
    return SignInCount{q.getColumn(0).getInt64(), q.getColumn(1).getInt64()};
}

// A device's count is updated in its existing row, so it is stored only for a device that
// keep_device has written. An account row is removed once its failures are zero, so sign_in_counts
// holds only accounts with failures.
void write_count(Connection& db, const SignInSubject& s, const SignInCount& c) {
    if (!s.device_hash.empty()) {
        Prepared q(db, "UPDATE device_tokens SET failures = ?, opens_at = ? WHERE token_hash = ?");
        bind_values(q, c.failures, c.opens_at, s.device_hash);
        q.exec();
    } else if (c.failures == 0) {
        Prepared q(db, "DELETE FROM sign_in_counts WHERE account_id = ?");
        bind_values(q, s.account_id);
        q.exec();
    } else {
        Prepared q(db,
                   "INSERT OR REPLACE INTO sign_in_counts (account_id, failures, opens_at) "
                   "VALUES (?, ?, ?)");
        bind_values(q, s.account_id, c.failures, c.opens_at);
        q.exec();
    }
}

}  // namespace

void LocalBackend::record_event(const std::string& source, const std::string& principal,
                                std::optional<qint64> account_id, bool success, const std::string& reason,
                                const Request& req) {
    record_event(source, principal, account_id, success, reason, caller_of(req));
}

void LocalBackend::record_event(const std::string& source, const std::string& principal,
                                std::optional<qint64> account_id, bool success, const std::string& reason,
                                const Caller& caller) {
    const std::string& ip = caller.ip;
    const std::string& user_agent = caller.user_agent;
    const qint64 t = now();
    // Runs first, at most once an hour across all threads; see trim_events.
    trim_events();
    storage_->run([&](Connection& db) {
        // A flood of held-back attempts compares nothing; it must not cost a row each either.
        if (!success && reason == kHeldBackReason) {
            Prepared add(db,
                         "UPDATE security_events SET attempts = attempts + 1 WHERE id = "
                         "(SELECT id FROM security_events WHERE source = ? AND principal = ? "
                         "AND ts = ? AND ip = ? AND user_agent = ? AND success = 0 AND reason = ? "
                         "ORDER BY id DESC LIMIT 1)");
            bind_values(add, source, principal, t, ip, user_agent, reason);
            // exec returns the number of rows changed. Zero means no row of the same attempt
            // exists in this second, so a new row is inserted below.
            if (add.exec() > 0)
                return;
        }
        Prepared q(db,
                   "INSERT INTO security_events (source, principal, account_id, success, reason, ip, "
                   "user_agent, ts, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        bind_values(q, source, principal);
        // An attempt that names no known account stores NULL here.
        if (account_id)
            q.bind(3, static_cast<int64_t>(*account_id));
        else
            q.bind(3);
        q.bind(4, success ? 1 : 0);
        q.bind(5, reason);
        q.bind(6, ip);
        q.bind(7, user_agent);
        q.bind(8, static_cast<int64_t>(t));
        // ts holds the numeric time used for trimming and for failure windows; created_at holds
        // the same instant as local time text.
        q.bind(9, local_time(t));
        q.exec();
    });
}

void LocalBackend::trim_events() {
    // At most once an hour of the clock; each trim takes what aged since the last.
    const qint64 t = now();
    qint64 last = events_trimmed_at_.load();
    // Only the thread whose compare_exchange replaces the old time does the trim. Another thread
    // that read the same time gets false and returns, so one delete runs per hour.
    if (t - last < 3600 || !events_trimmed_at_.compare_exchange_strong(last, t))
        return;
    storage_->run([&](Connection& db) {
        Prepared q(db, "DELETE FROM security_events WHERE ts < ?");
        bind_values(q, t - options_.limits.event_lifetime_seconds);
        q.exec();
    });
}

std::optional<SignInTurn> LocalBackend::take_sign_in_turn(const SignInSubject& subject, bool wait) {
    const Limits& l = options_.limits;
    const std::string key = subject_key(subject);
    // The deadline is fixed once, so repeated wake-ups cannot stretch the total wait beyond
    // kTurnWait.
    const auto give_up = std::chrono::steady_clock::now() + kTurnWait;
    std::unique_lock<std::mutex> lock(turns_mutex_);
    for (;;) {
        // The count is read again on each wake-up, because a finished attempt, here or in another
        // back end, may have changed it. The mutex stays held during the read.
        const SignInCount count = storage_->read([&](Connection& db) { return read_count(db, subject); });
        // A subject that is still shut out is refused at once, without waiting.
        if (now() < count.opens_at)
            return std::nullopt;
        // Slowed down: one evaluation per window. Else as many at once as failures are still allowed.
        const qint64 places = count.failures >= l.login_failures_per_account
                                  ? 1
                                  : l.login_failures_per_account - count.failures;
        // Example with a limit of 5: an account with 2 failures lets 3 attempts run at once, so
        // even if all of them fail they reach the limit and no more. At 5 failures or more, only
        // one runs at a time. operator[] creates a zero entry for a new key.
        int& under_way = turns_[key];
        if (under_way < places) {
            ++under_way;
            return SignInTurn(this, subject);
        }
        // wait_until releases the mutex while it waits, and every end_sign_in notifies. A refusal
        // or a timeout drops the zero entry created above, so turns_ does not grow with subjects
        // that never got a place.
        if (!wait || turns_changed_.wait_until(lock, give_up) == std::cv_status::timeout) {
            if (turns_[key] == 0)
                turns_.erase(key);
            return std::nullopt;
        }
    }
}

void LocalBackend::end_sign_in(const SignInSubject& subject, std::optional<SignInOutcome> outcome) {
    const Limits& l = options_.limits;
    // The place is given back whatever the count's write does, or it would stay taken for good.
    struct GiveBack {
        LocalBackend& backend;
        const SignInSubject& subject;
        // Runs as end_sign_in returns or throws, after the count is written. It notifies after
        // releasing the mutex, so a woken waiter can take the mutex at once.
        ~GiveBack() {
            {
                std::lock_guard<std::mutex> lock(backend.turns_mutex_);
                const std::string key = subject_key(subject);
                if (--backend.turns_[key] <= 0)
                    backend.turns_.erase(key);
            }
            backend.turns_changed_.notify_all();
        }
    } give_back{*this, subject};
    // An attempt that ends without an outcome only gives its place back; its count stays as it is.
    if (outcome == SignInOutcome::failed || outcome == SignInOutcome::succeeded) {
        const qint64 t = now();
        storage_->run([&](Connection& db) {
            // Read and written in one write transaction: another back end on the folder counts too.
            WriteTransaction tx(db);
            SignInCount count;
            // Any outcome other than a failure writes the count as default-constructed.
            if (outcome == SignInOutcome::failed) {
                // Example with a limit of 5, a first delay of 2 seconds and a maximum of 600: the
                // 5th failure shuts sign-ins for 2 seconds, the 6th for 4 and the 7th for 8,
                // doubling until the 600 cap. The shift is held to 30 doublings, so it cannot
                // overflow.
                count.failures = read_count(db, subject).failures + 1;
                if (count.failures >= l.login_failures_per_account) {
                    const qint64 doublings =
                        std::min<qint64>(count.failures - l.login_failures_per_account, 30);
                    count.opens_at =
                        t + std::min<qint64>(static_cast<qint64>(l.login_delay_first_seconds) << doublings,
                                             l.login_delay_max_seconds);
                }
            }
            write_count(db, subject, count);
            tx.commit();
        });
    }
}

SignInTurn::~SignInTurn() {
    // A turn dropped without end, for example during an exception, still gives its place back and
    // counts nothing.
    if (backend_)
        backend_->end_sign_in(subject_, std::nullopt);
}

// backend_ is cleared first, so the destructor later does nothing and each turn ends only once.
void SignInTurn::end(SignInOutcome outcome) {
    LocalBackend* backend = backend_;
    backend_ = nullptr;
    if (backend)
        backend->end_sign_in(subject_, outcome);
}

void LocalBackend::clear_sign_in_failures(qint64 account_id) {
    // An empty device hash selects the account's row, which gets the default count, as after a
    // success.
    storage_->run([&](Connection& db) { write_count(db, SignInSubject{account_id, {}}, {}); });
}

std::optional<Device> LocalBackend::find_device(const std::string& token) {
    // Tokens are 64 hexadecimal digits; anything else is no device and is not looked up.
    if (token.size() != 64 || token.find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::nullopt;
    // Only the hash is stored and looked up, never the token itself.
    const std::string hash = sha256_hex(token);
    const qint64 t = now();
    return storage_->run([&](Connection& db) -> std::optional<Device> {
        Prepared q(db,
                   "SELECT d.account_id, a.phone FROM device_tokens d JOIN accounts a ON "
                   "a.id = d.account_id WHERE d.token_hash = ? AND d.expires_ts > ? AND a.is_active = 1");
        bind_values(q, hash, t);
        if (!q.executeStep())
            return std::nullopt;
        Device device{hash, q.getColumn(0).getInt64(), q.getColumn(1).getString()};
        // Each use moves the expiry to a full lifetime from now. Devices in use therefore stay
        // valid, and keep_device's ordering by expiry sorts them by last use.
        Prepared renew(db, "UPDATE device_tokens SET expires_ts = ? WHERE token_hash = ?");
        bind_values(renew, t + options_.device_lifetime_seconds, hash);
        renew.exec();
        return device;
    });
}

std::string LocalBackend::keep_device(qint64 account_id, const std::optional<Device>& presented,
                                      const std::string& presented_token, const std::string& session_token) {
    const qint64 t = now();
    // The presented token is kept only when it already belongs to this account. A device signed in
    // as another account, or no device at all, gets a new token.
    const bool same = presented && presented->account_id == account_id;
    const std::string token = same ? presented_token : random_hex(32);
    storage_->run([&](Connection& db) {
        WriteTransaction tx(db);
        // Expired tokens of every account are removed here, on each write.
        Prepared purge(db, "DELETE FROM device_tokens WHERE expires_ts <= ?");
        bind_values(purge, t);
        purge.exec();
        // On an existing hash only the session and the expiry change; the account and the stored
        // failure count remain.
        Prepared put(db,
                     "INSERT INTO device_tokens (token_hash, account_id, session_hash, expires_ts) "
                     "VALUES (?, ?, ?, ?) ON CONFLICT (token_hash) DO UPDATE SET "
                     "session_hash = excluded.session_hash, expires_ts = excluded.expires_ts");
        bind_values(put, sha256_hex(token), account_id,
                    session_token.empty() ? std::string() : sha256_hex(session_token),
                    t + options_.device_lifetime_seconds);
        put.exec();
        // Keeps the account's 50 tokens with the latest expiry. LIMIT -1 with OFFSET selects every
        // row after those 50, and those rows are deleted, so a 51st device pushes out the one used
        // longest ago.
        Prepared oldest(db,
                        "DELETE FROM device_tokens WHERE token_hash IN (SELECT token_hash FROM "
                        "device_tokens WHERE account_id = ? ORDER BY expires_ts DESC LIMIT -1 OFFSET ?)");
        bind_values(oldest, account_id, static_cast<qint64>(kDevicesPerAccount));
        oldest.exec();
        tx.commit();
    });
    return token;
}

bool LocalBackend::take_redeem_turn(const Account& account) {
    // Counted first: a failure recorded meanwhile is seen by the next attempt, never missed by both.
    std::lock_guard<std::mutex> lock(turns_mutex_);
    const Limits& l = options_.limits;
    const qint64 since = now() - l.failure_window_seconds;
    const qint64 failed = storage_->read([&](Connection& db) {
        Prepared q(db,
                   "SELECT COALESCE(SUM(attempts), 0) FROM security_events WHERE source = 'redeem' "
                   "AND principal = ? AND success = 0 AND ts >= ?");
        bind_values(q, account.principal(), since);
        q.executeStep();
        return q.getColumn(0).getInt64();
    });
    // Attempts under way count as if they might fail. With a limit of 5, 3 recorded failures and 2
    // attempts under way, the next caller is refused until one of them ends.
    int& under_way = redeems_[account.id];
    if (failed + under_way >= l.redeem_failures_per_account) {
        if (under_way == 0)
            redeems_.erase(account.id);
        return false;
    }
    ++under_way;
    return true;
}

void LocalBackend::end_redeem(qint64 account_id) {
    std::lock_guard<std::mutex> lock(turns_mutex_);
    // The entry is removed once nothing is under way, so redeems_ holds only accounts with
    // attempts running.
    if (--redeems_[account_id] <= 0)
        redeems_.erase(account_id);
}

}  // namespace backend
