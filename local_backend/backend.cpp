/*
 * Holds the account, ledger and settings helpers shared by the routes, together with
 * LocalBackend's core: opening the data folder, the clock, session checks, password hashing and
 * route installation. Account rows are read through kAccountColumns, whose column order
 * read_account depends on. Settings writes pass through checked_setting inside write_setting's
 * transaction. verified_session matches a bearer token's hash against the tokens table and expires
 * overdue billing holds first. It keeps results in a per-thread cache that a storage write or a
 * new second makes stale.
 */
#include "backend.h"

#include "ledger.h"
#include "storage.h"
#include "wire.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <crypt.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <exception>
#include <limits>
#include <unordered_map>

namespace backend {

// The order must match read_account's indexes 0 to 12. verified_session appends one more column
// after them, at index 13.
const char* const kAccountColumns =
    "id, role, username, email, phone, balance, company_name, position, contact_info, qualification, "
    "is_approved, is_active, created_at";

// Reads the current row of a statement that selected kAccountColumns first. Any nonzero flag reads
// as true.
Account read_account(SQLite::Statement& row) {
    Account a;
    a.id = row.getColumn(0).getInt64();
    a.role = row.getColumn(1).getString();
    a.username = row.getColumn(2).getString();
    a.email = row.getColumn(3).getString();
    a.phone = row.getColumn(4).getString();
    a.balance = row.getColumn(5).getDouble();
    a.company_name = row.getColumn(6).getString();
    a.position = row.getColumn(7).getString();
    a.contact_info = row.getColumn(8).getString();
    a.qualification = row.getColumn(9).getString();
    a.is_approved = row.getColumn(10).getInt() != 0;
    a.is_active = row.getColumn(11).getInt() != 0;
    a.created_at = row.getColumn(12).getString();
    return a;
}

std::optional<Account> load_account(Connection& db, qint64 id) {
    // Built once, on the first call, and reused afterwards.
    static const std::string sql = std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE id = ?";
    Prepared q(db, sql);
    bind_values(q, id);
    if (!q.executeStep())
        return std::nullopt;
    return read_account(q);
}

// Writes one ledger row in the caller's transaction and returns its id. It does not touch the
// balance, so callers pair it with change_balance.
qint64 add_transaction(Connection& db, qint64 account_id, const std::string& type, double amount,
                       const std::string& description, const std::string& created_at) {
    Prepared q(db,
               "INSERT INTO transactions (account_id, type, amount, description, created_at) "
               "VALUES (?, ?, ?, ?, ?)");
    bind_values(q, account_id, type, amount, description, created_at);
    q.exec();
    return db.getLastInsertRowid();
}

// The sum is rounded to two decimals in SQL. An unknown id updates no row and raises nothing, so
// callers such as the top-up route check the account first.
void change_balance(Connection& db, qint64 account_id, double delta) {
    Prepared q(db, "UPDATE accounts SET balance = ROUND(balance + ?, 2) WHERE id = ?");
    bind_values(q, delta, account_id);
    q.exec();
}

// Refuses a key that is blank after trimming or holds control characters. The key is returned
// untrimmed, exactly as sent.
std::string setting_key_member(const json& body) {
    const std::string key = text_member(body, "key", 128, true);
    if (trim(key).empty() || has_control_chars(key))
        throw ApiError{400, "配置项名称无效"};
    return key;
}

// INSERT OR REPLACE overwrites an existing key's value.
void put_setting(Connection& db, const std::string& key, const std::string& value) {
    Prepared q(db, "INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)");
    bind_values(q, key, value);
    q.exec();
}

namespace {

// Values an account other than an administrator may store, and keys of its own it may hold.
constexpr size_t kMaxSettingValueBytes = 4096;
// Counted over keys that start with the account's "user_<id>_" prefix.
constexpr qint64 kMaxOwnSettings = 64;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The digits from `at` on; their count.
size_t digits_from(const std::string& text, size_t at) {
    size_t n = 0;
    while (at + n < text.size() && is_digit(text[at + n]))
        ++n;
    return n;
}

// Examples: "0.5" gives 0.5, "001" gives 1.0, and "000.05" gives 0.05. ".5", "5." and "1.5" are
// refused, the first two by their format and the last by its range.
std::optional<double> share_of(const std::string& text) {
    // One to three digits, then optionally a point and one to 17 digits.
    const size_t whole = digits_from(text, 0);
    if (whole < 1 || whole > 3)
        return std::nullopt;
    if (whole != text.size()) {
        const size_t part = text[whole] == '.' ? digits_from(text, whole + 1) : 0;
        if (part < 1 || part > 17 || whole + 1 + part != text.size())
            return std::nullopt;
    }
    double v = 0;
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (err != std::errc() || end != text.data() + text.size() || v < 0.0 || v > 1.0)
        return std::nullopt;
    return v;
}

// The shortest text that reads back as the same number: "000.05" is kept as "0.05".
std::string shortest_text(double v) {
    // to_chars without a format writes the shortest text that reads back exactly, and 32 bytes
    // hold any double that way.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

// Examples: "user_7_theme" gives 7, and "user_7_" gives 7 too, since the rest may be empty.
// "user_07_x" and "user_7" give nothing. At most 18 digits always fit stoll's range.
std::optional<qint64> per_user_key_owner(const std::string& key) {
    // One spelling per account: "user_07_..." would be a second set of keys for account 7.
    // "user_", one to 18 digits without a leading zero, "_", anything.
    constexpr size_t kPrefix = 5;
    if (key.compare(0, kPrefix, "user_") != 0 || key.size() <= kPrefix || key[kPrefix] == '0')
        return std::nullopt;
    const size_t n = digits_from(key, kPrefix);
    if (n < 1 || n > 18 || kPrefix + n >= key.size() || key[kPrefix + n] != '_')
        return std::nullopt;
    return std::stoll(key.substr(kPrefix, n));
}

// An exact, case-sensitive match against three fixed key names.
bool is_secret_setting(const std::string& key) {
    return key == "api_key" || key == "yunwu_api_key" || key == "bailian_api_key";
}

namespace {

// The value a settings write stores; see write_setting.
std::string checked_setting(Connection& db, const Account& writer, const std::string& key,
                            const std::string& value) {
    // Values from non-administrators are capped at 4096 bytes; an administrator's value is limited
    // only by its caller.
    if (!writer.is_admin() && value.size() > kMaxSettingValueBytes)
        throw ApiError{400, "配置内容过长（最多 " + std::to_string(kMaxSettingValueBytes) + " 字节）"};
    // Only a key that does not exist yet counts against the 64-key limit, so overwriting an
    // existing key always passes.
    if (const auto owner = per_user_key_owner(key)) {
        const std::string prefix = "user_" + std::to_string(*owner) + "_";
        Prepared exists(db, "SELECT 1 FROM settings WHERE key = ?");
        bind_values(exists, key);
        if (!exists.executeStep()) {
            // The prefix is compared with substr rather than LIKE, because '_' in the prefix would
            // be a LIKE wildcard.
            Prepared count(db, "SELECT COUNT(*) FROM settings WHERE substr(key, 1, ?) = ?");
            bind_values(count, static_cast<qint64>(prefix.size()), prefix);
            count.executeStep();
            if (count.getColumn(0).getInt64() >= kMaxOwnSettings)
                throw ApiError{400, "该账号的配置项已达上限（" + std::to_string(kMaxOwnSettings) + " 个）"};
        }
        return value;
    }
    // Any other key is stored as given.
    if (key != "strategy_rollout_ratio_v2")
        return value;
    const auto share = share_of(value);
    if (!share)
        throw ApiError{400, "策略灰度比例须为 0 到 1 之间的数字"};
    if (!writer.is_admin()) {
        // Others may only take the share down (the designer's automatic rollback writes "0"); a stored
        // value that is not a share counts as 0.
        Prepared q(db, "SELECT value FROM settings WHERE key = ?");
        bind_values(q, key);
        // A stored value of "0.3" lets a non-administrator write "0.2" but not "0.5". When no
        // value is stored, only "0" passes.
        const double current = q.executeStep() ? share_of(q.getColumn(0).getString()).value_or(0.0) : 0.0;
        if (*share > current)
            throw ApiError{403, "无权限调高策略灰度比例"};
    }
    // The stored text is normalised: "1.0" is stored as "1".
    return shortest_text(*share);
}

}  // namespace

// The checks and the write share one transaction, so the key count and the current ratio cannot
// change between them. Returns the text actually stored.
std::string write_setting(Storage& storage, const Account& writer, const std::string& key,
                          const std::string& value) {
    return storage.run([&](Connection& db) {
        WriteTransaction tx(db);
        const std::string stored = checked_setting(db, writer, key, value);
        put_setting(db, key, stored);
        tx.commit();
        return stored;
    });
}

// Any role other than admin or supplier reports as "user".
std::string Account::type() const {
    if (role == "admin")
        return "admin";
    if (role == "supplier")
        return "supplier";
    return "user";
}

// Suppliers also get qualification and is_approved; every other account gets position.
json Account::record() const {
    json r = {{"id", id},
              {"username", username},
              {"email", email},
              {"phone", phone},
              {"balance", balance},
              {"role", type()},
              {"is_admin", is_admin() ? 1 : 0},
              {"company_name", company_name},
              {"contact_info", contact_info},
              {"created_at", created_at}};
    if (role == "supplier") {
        r["qualification"] = qualification;
        r["is_approved"] = is_approved ? 1 : 0;
    } else {
        r["position"] = position;
    }
    return r;
}

namespace {

// Each LocalBackend takes the next number from 1 upward. A thread's cache compares it with its
// owner, and the owner's initial 0 never matches.
std::atomic<std::uint64_t> next_backend_serial{1};

// Sessions verified on this thread, for the back end of `owner`. Bounded: when full it starts afresh.
struct SessionCache {
    static constexpr size_t kMaxSessions = 256;
    std::uint64_t owner = 0;
    std::unordered_map<std::string, VerifiedSession> sessions;
};
// One cache per thread, so lookups take no lock. Each thread verifies a token on its own the first
// time.
thread_local SessionCache session_cache;

}  // namespace

// Without a clock option, now() returns the system's seconds since the epoch.
LocalBackend::LocalBackend(Options options) : options_(std::move(options)), serial_(next_backend_serial++) {
    if (!options_.clock)
        options_.clock = [] { return QDateTime::currentSecsSinceEpoch(); };
}

LocalBackend::~LocalBackend() = default;

bool LocalBackend::open(std::string* error) {
    // An empty data_dir, or a folder that cannot be created, fails at once. The folder is then
    // limited to its owner's permissions.
    const QString dir = QString::fromStdString(options_.data_dir);
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        *error = "无法创建数据目录：" + options_.data_dir;
        return false;
    }
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = QDir(dir).filePath(QStringLiteral("backend.db"));
    // Checked before Storage opens the file, which may create it.
    const bool is_new = !QFile::exists(path);
    try {
        storage_ = std::make_unique<Storage>(path.toStdString());
        // The folder is prepared from the seed path, then overdue holds are expired. A throw from
        // any of the three steps reaches the catches below.
        prepare_folder(options_.seed_path);
        expire_holds();
        return true;
    } catch (const SQLite::Exception& e) {
        *error = std::string("无法打开数据库：") + e.what();
    } catch (const std::exception& e) {
        *error = e.what();
    }
    storage_.reset();
    // A new folder that failed before its schema (and seed) committed holds nothing: leave no empty
    // database behind.
    if (is_new && !committed_)
        for (const char* suffix : {"", "-wal", "-shm", kWriteCountSuffix})
            QFile::remove(path + QLatin1String(suffix));
    return false;
}

qint64 LocalBackend::now() const {
    return options_.clock();
}

// Formats the seconds in the machine's local time zone.
std::string LocalBackend::local_time(qint64 ts) const {
    return QDateTime::fromSecsSinceEpoch(ts).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

Account LocalBackend::authenticate(const Request& req) {
    return verified_session(req).account;
}

// Returns a reference into this thread's cache. It stays valid only until the cache is next
// changed on this thread.
VerifiedSession& LocalBackend::verified_session(const Request& req) {
    const std::string token = bearer_token(req);
    // Tokens are 64 hexadecimal digits; anything else cannot match and is not looked up.
    if (token.size() != 64 || token.find_first_not_of("0123456789abcdef") != std::string::npos)
        throw ApiError{401, "登录已失效，请重新登录"};
    // Kept by its hash only: the token itself is never held.
    std::string hash = sha256_hex(token);
    const qint64 t = now();
    SessionCache& cache = session_cache;
    // A cache filled for another back end is dropped before use.
    if (cache.owner != serial_) {
        cache.sessions.clear();
        cache.owner = serial_;
    }
    // Counted before the read: a write that ends the session after it moves the count on.
    std::optional<std::uint64_t> writes = storage_->writes();
    if (writes) {
        const auto kept = cache.sessions.find(hash);
        // A hit needs the same write count and the same second. A token seen at second 100 is
        // served again at 100 only if nothing was written in between; at 101 it is read again.
        if (kept != cache.sessions.end() && kept->second.writes == *writes && kept->second.second == t) {
            req.signed_in = true;
            return kept->second;
        }
    }
    struct Found {
        Account account;
        bool holds_due;
    };
    // The account and whether any hold overran its time in one statement: nearly every call reads the
    // store once.
    const auto look_up = [&] {
        return storage_->read([&](Connection& db) -> std::optional<Found> {
            static const std::string sql =
                std::string("SELECT ") + kAccountColumns +
                ", EXISTS (SELECT 1 FROM billing_holds WHERE status = 'pending' AND "
                "created_ts <= ?) FROM tokens JOIN accounts ON accounts.id = "
                "tokens.account_id WHERE token_hash = ? AND expires_ts > ?";
            Prepared q(db, sql);
            // Pending holds created at or before t - kHoldLifetimeSeconds count as overdue.
            bind_values(q, t - kHoldLifetimeSeconds, hash, t);
            if (!q.executeStep())
                return std::nullopt;
            return Found{read_account(q), q.getColumn(13).getInt() != 0};
        });
    };
    std::optional<Found> found = look_up();
    // Every signed-in call first returns what overran its time, so the balance it reads is current.
    if (found && found->holds_due) {
        expire_holds();
        // The count is read again after the expiry writes, so the cached entry matches the store
        // as it now stands.
        writes = storage_->writes();
        found = look_up();
    }
    // An inactive account is refused like an unknown or expired token, and its cached entry is
    // removed.
    if (!found || !found->account.is_active) {
        cache.sessions.erase(hash);
        throw ApiError{401, "登录已失效，请重新登录"};
    }
    // A full cache is emptied entirely, not trimmed.
    if (cache.sessions.size() >= SessionCache::kMaxSessions)
        cache.sessions.clear();
    req.signed_in = true;
    VerifiedSession& kept = cache.sessions[std::move(hash)];
    kept = VerifiedSession{std::move(found->account), t, writes.value_or(0), {}};
    // Without a write count nothing is trusted: the entry only lasts for this call.
    if (!writes)
        kept.second = std::numeric_limits<qint64>::min();
    return kept;
}

Account LocalBackend::require_admin(const Request& req) {
    Account a = authenticate(req);
    if (!a.is_admin())
        throw ApiError{403, "无权限：仅管理员可以执行此操作"};
    return a;
}

std::optional<Account> LocalBackend::find_account(qint64 id) {
    return storage_->read([&](Connection& db) { return load_account(db, id); });
}

std::optional<std::string> LocalBackend::setting(const std::string& key) {
    return storage_->read([&](Connection& db) -> std::optional<std::string> {
        Prepared q(db, "SELECT value FROM settings WHERE key = ?");
        bind_values(q, key);
        if (!q.executeStep())
            return std::nullopt;
        return q.getColumn(0).getString();
    });
}

std::string LocalBackend::hash_password(const std::string& password) const {
    // Receives the generated "$2b$" setting string (cost and salt) that crypt_rn hashes with.
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // Null random bytes: libxcrypt draws the salt from the operating system.
    if (!crypt_gensalt_rn("$2b$", static_cast<unsigned long>(options_.bcrypt_cost), nullptr, 0, setting,
                          sizeof setting))
        throw std::runtime_error("bcrypt salt");
    crypt_data data;
    std::memset(&data, 0, sizeof data);
    const char* hashed = crypt_rn(password.c_str(), setting, &data, sizeof data);
    // libxcrypt marks a failed hash with a leading '*'.
    if (!hashed || hashed[0] == '*')
        throw std::runtime_error("bcrypt hash");
    return hashed;
}

bool LocalBackend::verify_password(const std::string& password, const std::string& hash) {
    // Only "$2b$" hashes are checked. Any other text is refused without calling crypt.
    if (hash.size() < 7 || hash.compare(0, 4, "$2b$") != 0)
        return false;
    crypt_data data;
    std::memset(&data, 0, sizeof data);
    const char* hashed = crypt_rn(password.c_str(), hash.c_str(), &data, sizeof data);
    if (!hashed || hashed[0] == '*')
        return false;
    // The recomputed hash is compared with the stored one through constant_time_equal.
    return constant_time_equal(hashed, hash);
}

// Sets the body limit first, then installs each group's routes in turn.
void LocalBackend::install(Routes& server) {
    server.set_body_limit(kApiBodyLimit);
    install_accounts(server);
    install_billing(server);
    install_admin(server);
    install_relay(server);
    install_peers(server);
}

}  // namespace backend
