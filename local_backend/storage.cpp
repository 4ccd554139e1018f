#include "storage.h"

#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <random>

namespace backend {

namespace {
// How long a statement waits for another connection's write lock (another back end on the same folder).
constexpr int kBusyTimeoutMs = 10000;

// SQLite's own locks each guard a few instructions, but every read transaction takes two that all
// connections of the process share (the file's shared-memory lock and the Unix file layer's global
// one). With a reading thread per processor a plain lock puts the loser to sleep in the kernel and
// makes the holder wake it, a futex call each way; these locks spin a little before they sleep.
struct SpinningMutex {
    pthread_mutex_t mutex;
};

constexpr int kStaticMutexes = SQLITE_MUTEX_STATIC_VFS3 - SQLITE_MUTEX_STATIC_MAIN + 1;
std::array<SpinningMutex, kStaticMutexes> static_mutexes;
std::atomic<bool> static_mutexes_ready{false};

void init_mutex(SpinningMutex& m, int type) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(
        &attributes, type == SQLITE_MUTEX_RECURSIVE ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&m.mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

pthread_mutex_t* native(sqlite3_mutex* m) {
    return &reinterpret_cast<SpinningMutex*>(m)->mutex;
}

int mutex_init() {
    // Called once per sqlite3_initialize; the static locks stay from the first one on.
    if (!static_mutexes_ready.exchange(true))
        for (SpinningMutex& m : static_mutexes)
            init_mutex(m, SQLITE_MUTEX_FAST);
    return SQLITE_OK;
}

int mutex_end() {
    return SQLITE_OK;
}

sqlite3_mutex* mutex_alloc(int type) {
    if (type == SQLITE_MUTEX_FAST || type == SQLITE_MUTEX_RECURSIVE) {
        auto* m = static_cast<SpinningMutex*>(std::malloc(sizeof(SpinningMutex)));
        if (m)
            init_mutex(*m, type);
        return reinterpret_cast<sqlite3_mutex*>(m);
    }
    if (type < SQLITE_MUTEX_STATIC_MAIN || type > SQLITE_MUTEX_STATIC_VFS3)
        return nullptr;
    return reinterpret_cast<sqlite3_mutex*>(&static_mutexes[type - SQLITE_MUTEX_STATIC_MAIN]);
}

void mutex_free(sqlite3_mutex* m) {
    pthread_mutex_destroy(native(m));
    std::free(m);
}

void mutex_enter(sqlite3_mutex* m) {
    pthread_mutex_lock(native(m));
}

int mutex_try(sqlite3_mutex* m) {
    return pthread_mutex_trylock(native(m)) == 0 ? SQLITE_OK : SQLITE_BUSY;
}

void mutex_leave(sqlite3_mutex* m) {
    pthread_mutex_unlock(native(m));
}

bool configure_sqlite() {
    static const sqlite3_mutex_methods methods = {mutex_init,  mutex_end,   mutex_alloc,
                                                  mutex_free,  mutex_enter, mutex_try,
                                                  mutex_leave, nullptr,     nullptr};
    // Both before SQLite starts. Without the count, every allocation of every thread would take turns
    // on one more process-wide lock.
    const bool locks = sqlite3_config(SQLITE_CONFIG_MUTEX, &methods) == SQLITE_OK;
    const bool no_count = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    return locks && no_count;
}
const bool kConfigured = configure_sqlite();

std::atomic<std::uint64_t> next_serial{1};

// The write count shared by the back ends on one database: eight bytes of a file beside it. Owner-only
// like the folder.
int open_write_count(const std::string& path) {
    const int fd = ::open((path + kWriteCountSuffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 ||
        (st.st_size < off_t(sizeof(std::uint64_t)) && ::ftruncate(fd, sizeof(std::uint64_t)) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The count as the file holds it: exactly eight bytes, in a file still linked where it was opened (one
// renamed over it or removed counts no other back end's writes).
std::optional<std::uint64_t> read_write_count(int fd) {
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0 || st.st_size != off_t(sizeof(std::uint64_t)))
        return std::nullopt;
    std::uint64_t value = 0;
    if (::pread(fd, &value, sizeof value, 0) != ssize_t(sizeof value))
        return std::nullopt;
    return value;
}

bool has_column(SQLite::Database& db, const char* table, const char* column) {
    SQLite::Statement columns(db, std::string("PRAGMA table_info(") + table + ")");
    while (columns.executeStep())
        if (columns.getColumn(1).getString() == column)
            return true;
    return false;
}
}  // namespace

Connection::Connection(const std::string& path, int flags, int busy_timeout_ms)
    : SQLite::Database(path, flags, busy_timeout_ms) {}

Connection::~Connection() = default;

Prepared::Prepared(Connection& db, const std::string& sql) {
    auto kept = db.statements_.find(sql);
    if (kept == db.statements_.end() && db.statements_.size() < Connection::kMaxStatements)
        kept =
            db.statements_.emplace(sql, Connection::Kept{std::make_unique<SQLite::Statement>(db, sql)}).first;
    if (kept != db.statements_.end() && !kept->second.in_use) {
        kept->second.in_use = true;
        in_use_ = &kept->second.in_use;
        statement_ = kept->second.statement.get();
    } else {
        own_ = std::make_unique<SQLite::Statement>(db, sql);
        statement_ = own_.get();
    }
}

Prepared::~Prepared() {
    if (!in_use_)
        return;
    // Ends the statement's read of the file, whatever its last step returned, and keeps no value bound.
    statement_->tryReset();
    try {
        statement_->clearBindings();  // never fails: SQLite only sets the values to NULL
    } catch (const SQLite::Exception&) {
    }
    *in_use_ = false;
}

Storage::Storage(const std::string& path)
    : path_(path),
      serial_(next_serial++),
      db_(std::make_unique<Connection>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, kBusyTimeoutMs)) {
    db_->exec("PRAGMA journal_mode=WAL");
    db_->exec("PRAGMA synchronous=NORMAL");
    db_->exec("PRAGMA foreign_keys=ON");
    writes_fd_ = open_write_count(path);
}

Storage::~Storage() {
    if (writes_fd_ >= 0)
        ::close(writes_fd_);
}

std::optional<std::uint64_t> Storage::writes() const {
    return read_write_count(writes_fd_);
}

void Storage::count_write() {
    if (writes_fd_ < 0)
        return;
    // Other back ends on the folder add to the same count: read and written under the file's lock, or
    // two writes at once would move it on by one only.
    while (::flock(writes_fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::uint64_t next = 0;
    if (const auto now = read_write_count(writes_fd_)) {
        next = *now + 1;
    } else {
        // Cut, grown or overwritten: started again where no reader's kept value can be.
        std::random_device drawn;
        next = (std::uint64_t(drawn()) << 32) ^ drawn();
        if (::ftruncate(writes_fd_, sizeof next) != 0) {
            ::flock(writes_fd_, LOCK_UN);
            return;
        }
    }
    if (::pwrite(writes_fd_, &next, sizeof next, 0) != ssize_t(sizeof next))
        (void)::ftruncate(writes_fd_, 0);  // half written: no reader may trust it
    ::flock(writes_fd_, LOCK_UN);
}

Connection* Storage::reader() {
    // The last store this thread read, without a lock; another store's, or the first read, looks it up.
    thread_local std::uint64_t cached_serial = 0;
    thread_local Connection* cached = nullptr;
    if (cached_serial == serial_)
        return cached;
    std::lock_guard<std::mutex> lock(readers_mutex_);
    // A thread id is used again only after its thread ended, so its connection is free.
    std::unique_ptr<Connection>& db = readers_[std::this_thread::get_id()];
    if (!db) {
        try {
            db = std::make_unique<Connection>(path_, SQLite::OPEN_READONLY, kBusyTimeoutMs);
            // The log and its shared memory are opened at the first read: here, so that a failure is
            // this one.
            db->execAndGet("PRAGMA schema_version");
        } catch (const SQLite::Exception&) {
            db.reset();
            return nullptr;  // tried again at the next read
        }
    }
    cached_serial = serial_;
    cached = db.get();
    return cached;
}

void create_schema(Connection& db) {
    db.exec(R"sql(
CREATE TABLE IF NOT EXISTS accounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    role TEXT NOT NULL CHECK (role IN ('admin', 'designer', 'supplier')),
    username TEXT NOT NULL UNIQUE,
    email TEXT NOT NULL DEFAULT '',
    phone TEXT NOT NULL DEFAULT '',
    password_hash TEXT NOT NULL,
    balance REAL NOT NULL DEFAULT 0,
    company_name TEXT NOT NULL DEFAULT '',
    position TEXT NOT NULL DEFAULT '',
    contact_info TEXT NOT NULL DEFAULT '',
    qualification TEXT NOT NULL DEFAULT '',
    is_approved INTEGER NOT NULL DEFAULT 0,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_accounts_role_phone ON accounts (role, phone) WHERE phone <> '';
CREATE UNIQUE INDEX IF NOT EXISTS idx_accounts_role_email ON accounts (role, email) WHERE email <> '';

CREATE TABLE IF NOT EXISTS tokens (
    token_hash TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts (id),
    created_ts INTEGER NOT NULL,
    expires_ts INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS transactions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts (id),
    type TEXT NOT NULL,
    amount REAL NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_transactions_account ON transactions (account_id, id);

CREATE TABLE IF NOT EXISTS billing_holds (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts (id),
    request_id TEXT NOT NULL,
    scene TEXT NOT NULL DEFAULT '',
    amount REAL NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending',
    reason TEXT NOT NULL DEFAULT '',
    transaction_id INTEGER,
    created_at TEXT NOT NULL,
    settled_at TEXT,
    created_ts INTEGER,
    UNIQUE (account_id, request_id)
);

CREATE TABLE IF NOT EXISTS recharge_cards (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    card_code TEXT NOT NULL UNIQUE,
    amount REAL NOT NULL,
    status TEXT NOT NULL DEFAULT 'unused',
    used_by_account_type TEXT,
    used_by_account_id INTEGER,
    used_at TEXT,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS fabrics (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    supplier_id INTEGER NOT NULL REFERENCES accounts (id),
    name TEXT NOT NULL DEFAULT '',
    fabric_no TEXT NOT NULL,
    composition TEXT NOT NULL DEFAULT '',
    weight TEXT NOT NULL DEFAULT '',
    width TEXT NOT NULL DEFAULT '',
    size TEXT NOT NULL DEFAULT '',
    image_path TEXT NOT NULL DEFAULT '',
    is_approved INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    UNIQUE (supplier_id, fabric_no)
);

CREATE TABLE IF NOT EXISTS security_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    source TEXT NOT NULL,
    principal TEXT NOT NULL DEFAULT '',
    account_id INTEGER,
    success INTEGER NOT NULL,
    reason TEXT NOT NULL DEFAULT '',
    ip TEXT NOT NULL DEFAULT '',
    user_agent TEXT NOT NULL DEFAULT '',
    ts INTEGER NOT NULL,
    created_at TEXT NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX IF NOT EXISTS idx_events_principal ON security_events (source, principal, ts);

-- One row per account that failed since its last successful sign-in.
CREATE TABLE IF NOT EXISTS sign_in_counts (
    account_id INTEGER PRIMARY KEY,
    failures INTEGER NOT NULL,
    opens_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_events_ip ON security_events (ip, ts);
CREATE INDEX IF NOT EXISTS idx_events_ts ON security_events (ts);

-- Devices accounts signed in from: only the hash of each token, the session it came with, and the
-- device's own failed sign-ins since its last success.
CREATE TABLE IF NOT EXISTS device_tokens (
    token_hash TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts (id),
    session_hash TEXT NOT NULL DEFAULT '',
    failures INTEGER NOT NULL DEFAULT 0,
    opens_at INTEGER NOT NULL DEFAULT 0,
    expires_ts INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_devices_account ON device_tokens (account_id, expires_ts);

-- What the folder itself records, such as which seed filled it.
CREATE TABLE IF NOT EXISTS backend_state (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)sql");

    // Folders made before holds carried their epoch second: the local time text gives it back.
    if (!has_column(db, "billing_holds", "created_ts")) {
        db.exec("ALTER TABLE billing_holds ADD COLUMN created_ts INTEGER");
        db.exec("UPDATE billing_holds SET created_ts = CAST(strftime('%s', created_at, 'utc') AS INTEGER)");
    }
    db.exec("CREATE INDEX IF NOT EXISTS idx_holds_pending ON billing_holds (status, created_ts)");
    // Folders made before held-back attempts shared a row: each row was one attempt.
    if (!has_column(db, "security_events", "attempts"))
        db.exec("ALTER TABLE security_events ADD COLUMN attempts INTEGER NOT NULL DEFAULT 1");

    // The same defaults as the application's own store; an existing value is never overwritten.
    static const char* const kDefaults[][2] = {
        {"generation_cost", "1.0"},
        {"generation_cost_2k", "1.0"},
        {"generation_cost_4k", "2.0"},
        {"model_provider", "yunwu"},
        {"api_key", ""},
        {"strategy_version_default", "v1"},
        {"strategy_rollout_ratio_v2", "0.1"},
    };
    SQLite::Statement insert(db, "INSERT OR IGNORE INTO settings (key, value) VALUES (?, ?)");
    for (const auto& kv : kDefaults) {
        bind_values(insert, kv[0], kv[1]);
        insert.exec();
        insert.reset();
    }
}

}  // namespace backend
