/*
 * Opens, configures and lends the SQLite connections the store runs on, creates and migrates its
 * schema, seeds default settings and a first administrator, and reads and writes settings. Each
 * operation gets its connection from lease(). The pool's held connection is reused while
 * still_usable() finds it on the same file and outside a transaction. Otherwise lease() hands out
 * a fresh connection from open_connection() that the returned Connection owns. init_db() runs
 * every schema statement and seed_admin() inside one immediate transaction, so one throw rolls all
 * of it back. Copies share the path, timeouts and clock, but never the pool.
 */
#include "store/database.h"

#include "core/installation_settings.h"
#include "core/platform.h"
#include "store/held_connections.h"
#include "store/store_rows.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

namespace {

// Prompt template seeded as a default setting. The braced names are placeholders that stay in the
// stored text; nothing here fills them in.
const char* const kFabricReplacePrompt =
    "请帮我把款式图中的面料替换成指定的面料。\n"
    "\n"
    "面料信息：\n"
    "- 名称：{fabric_name}\n"
    "- 成分：{composition}\n"
    "- 克重：{weight}\n"
    "- 门幅：{width}\n"
    "- 实拍尺寸：{size}\n"
    "\n"
    "非常重要的要求：\n"
    "1. 替换范围必须严格为：{replace_part_text}。未指定区域保持原图不变\n"
    "2. 保持款式图中的模特、光影、镜头、画面尺寸完全不变\n"
    "3. 准确展现面料的手感特性（挺括度、垂坠感、轻薄感）\n"
    "4. {color_rule}\n"
    "5. {texture_rule}\n"
    "6. 如果面料带有印花，准确还原印花的颜色与密度\n"
    "7. 尊重面料实拍尺寸与服装之间的比例关系\n"
    "8. 生成2K分辨率的图片\n"
    "9. 确保是真实可落地的成衣效果，而不是概念图\n"
    "10. 颜色是第一优先级，必须完美还原面料上传图颜色";

// Template of the same kind for print replacement, seeded under print_replace_prompt.
const char* const kPrintReplacePrompt =
    "请帮我把款式图中的印花替换成指定的印花。\n"
    "\n"
    "印花信息：\n"
    "- 实际尺寸：{print_size}\n"
    "\n"
    "要求：\n"
    "1. 保持款式图中的模特、光影、镜头、画面尺寸完全不变\n"
    "2. 只替换印花，不改变面料质感\n"
    "3. 准确展现印花的实际尺寸比例\n"
    "4. 生成2K分辨率的图片\n"
    "5. 确保是真实可落地的成衣效果";

// Template seeded under extract_pattern_prompt; its one placeholder is mode_prompt.
const char* const kExtractPatternPrompt =
    "请根据我提供的图片，提取其中的刺绣图案或印花图案：\n"
    "{mode_prompt}\n"
    "如果图案只露出一部分、被遮挡、倾斜或有破损，请按照图案的规律合理补全，\n"
    "补全为完整、对称、规整且风格一致的图案，适合服装工业印花或刺绣使用。\n"
    "请输出4K超高清图案图片（3840x3840像素），要求：\n"
    "- 纯白色背景，图案居中\n"
    "- 线条清晰锐利，无锯齿，细节丰富\n"
    "- 色彩准确，层次分明\n"
    "- 路径干净，适合制版、绣花机或面料印花使用\n"
    "- 结构符合真实服装工艺，可直接生产\n"
    "- 最终达到4K商用印花品质";

// A built-in setting as a key and value pair. Both point at static strings, so the table owns
// nothing.
struct DefaultSetting {
    const char* key;
    const char* value;
};

// init_db inserts these rows with INSERT OR IGNORE. A key already stored keeps its value, so
// changing a value here only reaches files that lack the key.
const DefaultSetting kDefaultSettings[] = {
    {"generation_cost", "1.0"},
    {"generation_cost_2k", "1.0"},
    {"generation_cost_4k", "2.0"},
    {"model_provider", "yunwu"},
    {"api_key", ""},
    {"fabric_replace_prompt", kFabricReplacePrompt},
    {"print_replace_prompt", kPrintReplacePrompt},
    {"text_to_style_prompt", "{fashion_prefix}{user_prompt}{series_rules}{lock_rules}"},
    {"extract_pattern_prompt", kExtractPatternPrompt},
    {"strategy_version_default", "v1"},
    {"strategy_rollout_ratio_v2", "0.1"},
};

// Statements whose failure (mostly "duplicate column") is expected on an up-to-date file.
void try_exec(SQLite::Database& conn, const char* sql) {
    try {
        conn.exec(sql);
    } catch (const SQLite::Exception&) {
    }
}

// Each character is drawn on its own from the system generator. n is the alphabet length without
// the terminating NUL, 55 characters. bounded(n) returns 0 to n-1, so every index lands inside the
// alphabet.
QString random_password(int length) {
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    const int n = int(sizeof(alphabet) - 1);
    QString out;
    auto* gen = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        out += QLatin1Char(alphabet[gen->bounded(n)]);
    return out;
}

}  // namespace

// On Windows an empty APPDATA puts the folder under home instead. On other systems APPDATA is
// ignored and a dot folder under home is used.
QString Database::resolve_data_dir_for(bool windows, const QString& appdata, const QString& home) {
    if (windows)
        return QDir(appdata.isEmpty() ? home : appdata).filePath(QStringLiteral("QovaAI"));
    return QDir(home).filePath(QStringLiteral(".qova_ai"));
}

QString Database::data_dir() {
    // A static local, so the folder is resolved and created once per process, on the first call.
    // Later changes to APPDATA or to home are not seen.
    static const QString dir = [] {
        const QString d = resolve_data_dir_for(platform::is_windows(),
                                               QString::fromLocal8Bit(qgetenv("APPDATA")), QDir::homePath());
        QDir().mkpath(d);
        return d;
    }();
    return dir;
}

QString Database::default_db_path() {
    return QDir(data_dir()).filePath(QStringLiteral("app_data.db"));
}

Database::Database() : Database(default_db_path()) {}

// init_db runs here, so a store built from a path is migrated before its first use; the pool
// starts empty.
Database::Database(const QString& path)
    : db_path(path), pool_(std::make_shared<store_detail::ConnectionPool>()) {
    init_db();
}

// Copies the path, the timeouts and the clock. It builds an empty pool and does not run init_db
// again, which the source's constructor already ran. The two objects never share a held
// connection.
Database::Database(const Database& other)
    : db_path(other.db_path),
      open_busy_timeout_ms(other.open_busy_timeout_ms),
      busy_timeout_ms(other.busy_timeout_ms),
      clock(other.clock),
      pool_(std::make_shared<store_detail::ConnectionPool>()) {}

// Keeps its own pool but closes the connections it holds, which may be on the previous path, so
// the next lease opens on the new one.
Database& Database::operator=(const Database& other) {
    if (this != &other) {
        db_path = other.db_path;
        open_busy_timeout_ms = other.open_busy_timeout_ms;
        busy_timeout_ms = other.busy_timeout_ms;
        clock = other.clock;
        pool_->close_all();
    }
    return *this;
}

// Closes every connection this object's pool holds; a copy's connections live in the copy's own
// pool.
Database::~Database() {
    pool_->close_all();
}

// what() carries the message as converted by toStdString (UTF-8); message() returns the original
// QString.
StoreValueError::StoreValueError(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message) {}

// A bare connection with foreign keys on, outside the pool; nothing tracks it or reuses it.
std::unique_ptr<SQLite::Database> Database::get_connection() const {
    return open_connection(true);
}

std::unique_ptr<SQLite::Database> Database::open_connection(bool foreign_keys, bool* complete) const {
    auto conn = std::make_unique<SQLite::Database>(
        db_path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX,
        open_busy_timeout_ms);
    if (complete)
        *complete = false;
    try {
        conn->exec("PRAGMA journal_mode=WAL;");
        conn->exec("PRAGMA synchronous=NORMAL;");
        // Replaces the wait given at open: with the defaults, the 8000 ms from opening gives way
        // to 5000 ms.
        conn->exec("PRAGMA busy_timeout=" + std::to_string(busy_timeout_ms) + ";");
        conn->exec(foreign_keys ? "PRAGMA foreign_keys=ON;" : "PRAGMA foreign_keys=OFF;");
        if (complete)
            *complete = true;
    } catch (const SQLite::Exception&) {
        // A pragma that fails leaves the rest unapplied; the connection is still usable.
    }
    return conn;
}

namespace {

// A held connection serves the next operation only while it is still on the store's file and idle: a
// file deleted or replaced under it is opened afresh, as is a connection left inside a transaction.
bool still_usable(const store_detail::HeldConnection& held, const QString& path) {
    // A held connection opened on another path, after db_path changed, is dropped.
    if (held.path != path)
        return false;
    sqlite3* handle = held.db->getHandle();
    // Autocommit is off while a transaction is open. Reusing the connection then would fold the
    // next operation into that transaction.
    if (!sqlite3_get_autocommit(handle))
        return false;
    int moved = 0;
    // HAS_MOVED reports whether the file was unlinked or renamed since it was opened. A query that
    // itself fails also counts as unusable.
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK)
        return false;
    return moved == 0;
}

}  // namespace

// Takes over the other object's pointers and nulls them, so only the new object hands the held
// connection back through end().
Database::Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      own_(std::move(other.own_)),
      held_(std::exchange(other.held_, nullptr)) {}

// Only a pooled lease calls end(); an owned connection closes along with own_.
Database::Connection::~Connection() {
    if (held_)
        held_->end();
}

Database::Connection Database::connection(bool foreign_keys) const {
    return lease(foreign_keys, false);
}

// Read leases always keep foreign keys on and pass read_only = true to begin().
Database::Connection Database::reading() const {
    return lease(true, true);
}

// The steps run in order. A held connection already in use, from a nested operation, is never
// shared, so a fresh owned one is returned. A stale held one is closed. An empty slot is filled
// only with a fully configured connection that hold() accepts. A kept connection picks up a
// changed busy_timeout_ms. Finally begin() must succeed. Each fallback keeps the operation running
// at the cost of one more open.
Database::Connection Database::lease(bool foreign_keys, bool read_only) const {
    Connection c;
    store_detail::HeldConnection& held = pool_->slot(foreign_keys);
    // own points db_ at the owned connection and moves c out; on that path c is not touched again.
    const auto own = [&](std::unique_ptr<SQLite::Database> conn) {
        c.own_ = std::move(conn);
        c.db_ = c.own_.get();
        return std::move(c);
    };
    // An operation started from inside another on this thread.
    if (held.in_use)
        return own(open_connection(foreign_keys));
    if (held.db && !still_usable(held, db_path))
        held.close();
    if (!held.db) {
        bool complete = false;
        auto fresh = open_connection(foreign_keys, &complete);
        // The half-configured connection still serves this operation but is not kept, so the next
        // lease tries again.
        if (!complete)
            return own(std::move(fresh));
        if (!held.hold(std::move(fresh), db_path, busy_timeout_ms))
            return own(open_connection(foreign_keys));
    } else if (held.busy_timeout_ms != busy_timeout_ms) {
        held.db->setBusyTimeout(busy_timeout_ms);
        held.busy_timeout_ms = busy_timeout_ms;
    }
    if (!held.begin(read_only))
        return own(open_connection(foreign_keys));
    // Marked before returning so that a nested lease on this slot sees it taken. c's destructor
    // hands it back through end().
    held.in_use = true;
    c.db_ = held.db.get();
    c.held_ = &held;
    return c;
}

// Uses the same text form as SQLite's CURRENT_TIMESTAMP, UTC as yyyy-MM-dd HH:mm:ss, so written
// and defaulted created_at values compare and sort alike.
QString Database::utc_now_text() const {
    return clock().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The local calendar date as eight digits with no separators, for library numbers.
QString Database::local_date_text() const {
    return clock().toLocalTime().toString(QStringLiteral("yyyyMMdd"));
}

void Database::init_db() {
    // Goes through the pool like any write; the transaction below runs on this same connection.
    auto conn = connection();
    // Immediate: two programs starting on one file wait for each other instead of one failing with
    // "database is locked" when its read snapshot turns stale.
    SQLite::Transaction tx(*conn, SQLite::TransactionBehavior::IMMEDIATE);

    // IF NOT EXISTS leaves an existing table as it is, so new columns reach old files only through
    // the ALTER statements further down.
    conn->exec(
        "CREATE TABLE IF NOT EXISTS users ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " username TEXT UNIQUE NOT NULL,"
        " email TEXT UNIQUE NOT NULL,"
        " phone TEXT UNIQUE,"
        " password_hash TEXT NOT NULL,"
        " balance REAL DEFAULT 0.0,"
        " is_active INTEGER DEFAULT 1,"
        " is_admin INTEGER DEFAULT 0,"
        " created_at TEXT DEFAULT CURRENT_TIMESTAMP)");
    conn->exec(
        "CREATE TABLE IF NOT EXISTS suppliers ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " username TEXT UNIQUE NOT NULL,"
        " email TEXT UNIQUE NOT NULL,"
        " phone TEXT UNIQUE,"
        " password_hash TEXT NOT NULL,"
        " company_name TEXT NOT NULL,"
        " contact_info TEXT,"
        " qualification TEXT,"
        " balance REAL DEFAULT 0.0,"
        " is_approved INTEGER DEFAULT 0,"
        " is_active INTEGER DEFAULT 1,"
        " created_at TEXT DEFAULT CURRENT_TIMESTAMP)");

    // Each ALTER fails with a duplicate-column error on files that already hold the column,
    // including new files whose CREATE listed it, and try_exec swallows that error. Rows already
    // present read the column's DEFAULT, or NULL where there is none.
    try_exec(*conn, "ALTER TABLE users ADD COLUMN phone TEXT");
    try_exec(*conn, "ALTER TABLE users ADD COLUMN company_name TEXT");
    try_exec(*conn, "ALTER TABLE users ADD COLUMN position TEXT");
    try_exec(*conn, "ALTER TABLE users ADD COLUMN contact_info TEXT");
    try_exec(*conn, "ALTER TABLE suppliers ADD COLUMN phone TEXT");
    try_exec(*conn, "ALTER TABLE suppliers ADD COLUMN balance REAL DEFAULT 0.0");
    try_exec(*conn, "ALTER TABLE users ADD COLUMN failed_login_count INTEGER DEFAULT 0");
    try_exec(*conn, "ALTER TABLE users ADD COLUMN locked_until TEXT");
    try_exec(*conn, "ALTER TABLE suppliers ADD COLUMN failed_login_count INTEGER DEFAULT 0");
    try_exec(*conn, "ALTER TABLE suppliers ADD COLUMN locked_until TEXT");

    conn->exec(
        "CREATE TABLE IF NOT EXISTS fabrics ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " supplier_id INTEGER NOT NULL,"
        " name TEXT,"
        " fabric_no TEXT NOT NULL DEFAULT '',"
        " composition TEXT,"
        " weight TEXT,"
        " width TEXT,"
        " size TEXT,"
        " image_path TEXT,"
        " is_approved INTEGER DEFAULT 0,"
        " created_at TEXT DEFAULT CURRENT_TIMESTAMP,"
        " FOREIGN KEY (supplier_id) REFERENCES suppliers (id))");
    // On a new file the CREATE already gives fabric_no NOT NULL DEFAULT ''. On an old file this
    // ALTER adds it as nullable, so old rows hold NULL there.
    try_exec(*conn, "ALTER TABLE fabrics ADD COLUMN fabric_no TEXT");
    try_exec(*conn, "ALTER TABLE fabrics ADD COLUMN width TEXT");
    // Unique per supplier. SQLite treats NULLs as distinct in a unique index, so old rows with a
    // NULL fabric_no never clash. If stored rows already repeat a pair, creating the index fails
    // and try_exec skips it.
    try_exec(*conn,
             "CREATE UNIQUE INDEX IF NOT EXISTS idx_fabrics_supplier_fabric_no ON fabrics (supplier_id, "
             "fabric_no)");

    conn->exec(
        "CREATE TABLE IF NOT EXISTS transactions ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " user_id INTEGER NOT NULL,"
        " type TEXT NOT NULL,"
        " amount REAL NOT NULL,"
        " description TEXT,"
        " created_at TEXT DEFAULT CURRENT_TIMESTAMP,"
        " FOREIGN KEY (user_id) REFERENCES users (id))");
    conn->exec(
        "CREATE TABLE IF NOT EXISTS generations ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " user_id INTEGER NOT NULL,"
        " function_type TEXT NOT NULL,"
        " prompt TEXT,"
        " image_paths TEXT,"
        " cost REAL NOT NULL,"
        " created_at TEXT DEFAULT CURRENT_TIMESTAMP,"
        " FOREIGN KEY (user_id) REFERENCES users (id))");
    conn->exec(
        "CREATE TABLE IF NOT EXISTS billing_precharges ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " user_id INTEGER NOT NULL,"
        " scene TEXT,"
        " amount REAL NOT NULL,"
        " status TEXT NOT NULL DEFAULT 'pending',"
        " reason TEXT,"
        " created_at TEXT DEFAULT CURRENT_TIMESTAMP,"
        " settled_at TEXT,"
        " FOREIGN KEY (user_id) REFERENCES users (id))");
    conn->exec(
        "CREATE TABLE IF NOT EXISTS generation_feedback ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " user_id INTEGER,"
        " function_type TEXT NOT NULL,"
        " strategy_version TEXT DEFAULT 'v1',"
        " input_json TEXT,"
        " output_paths TEXT,"
        " physics_score REAL,"
        " structure_score REAL,"
        " style_score REAL,"
        " regenerated INTEGER DEFAULT 0,"
        " downloaded INTEGER DEFAULT 0,"
        " favorited INTEGER DEFAULT 0,"
        " created_at TEXT DEFAULT CURRENT_TIMESTAMP,"
        " FOREIGN KEY (user_id) REFERENCES users (id))");
    conn->exec(
        "CREATE TABLE IF NOT EXISTS login_audits ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " username TEXT,"
        " account_type TEXT,"
        " account_id INTEGER,"
        " success INTEGER DEFAULT 0,"
        " event_type TEXT DEFAULT 'login',"
        " reason TEXT,"
        " ip TEXT,"
        " user_agent TEXT,"
        " created_at TEXT DEFAULT CURRENT_TIMESTAMP)");
    conn->exec(
        "CREATE TABLE IF NOT EXISTS recharge_cards ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " card_code TEXT UNIQUE NOT NULL,"
        " amount REAL NOT NULL,"
        " status TEXT DEFAULT 'unused',"
        " used_by_user_id INTEGER,"
        " used_by_account_type TEXT,"
        " used_by_account_id INTEGER,"
        " used_at TEXT,"
        " created_at TEXT DEFAULT CURRENT_TIMESTAMP,"
        " FOREIGN KEY (used_by_user_id) REFERENCES users (id))");
    try_exec(*conn, "ALTER TABLE recharge_cards ADD COLUMN used_by_account_type TEXT");
    try_exec(*conn, "ALTER TABLE recharge_cards ADD COLUMN used_by_account_id INTEGER");
    // The console lists accounts, the ledger and the cards newest first: read in that order off these,
    // a long table is not sorted whole on every open. Only speed hangs on them.
    try_exec(*conn, "CREATE INDEX IF NOT EXISTS idx_users_created_at ON users (created_at)");
    try_exec(*conn, "CREATE INDEX IF NOT EXISTS idx_transactions_created_at ON transactions (created_at)");
    try_exec(*conn,
             "CREATE INDEX IF NOT EXISTS idx_recharge_cards_created_at ON recharge_cards (created_at)");
    conn->exec(
        "CREATE TABLE IF NOT EXISTS supplier_transactions ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " supplier_id INTEGER NOT NULL,"
        " type TEXT NOT NULL,"
        " amount REAL NOT NULL,"
        " description TEXT,"
        " created_at TEXT DEFAULT CURRENT_TIMESTAMP,"
        " FOREIGN KEY (supplier_id) REFERENCES suppliers (id))");
    conn->exec(
        "CREATE TABLE IF NOT EXISTS recharge_audits ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " account_type TEXT,"
        " account_id INTEGER,"
        " card_code TEXT,"
        " success INTEGER DEFAULT 0,"
        " reason TEXT,"
        " ip TEXT,"
        " user_agent TEXT,"
        " created_at TEXT DEFAULT CURRENT_TIMESTAMP)");
    // With key as the primary key, INSERT OR IGNORE below and INSERT OR REPLACE in set_setting
    // both act per key.
    conn->exec("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)");

    {
        // One prepared statement serves every row. reset() after each exec rewinds it so the next
        // bind and exec run, and each bind overwrites the previous value.
        SQLite::Statement insert(*conn, "INSERT OR IGNORE INTO settings (key, value) VALUES (?, ?)");
        for (const auto& s : kDefaultSettings) {
            insert.bind(1, s.key);
            insert.bind(2, s.value);
            insert.exec();
            insert.reset();
        }
    }

    conn->exec(
        "CREATE TABLE IF NOT EXISTS production_library ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " user_id INTEGER NOT NULL,"
        " image_path TEXT NOT NULL,"
        " item_no TEXT NOT NULL,"
        " factory TEXT,"
        " supplier_name TEXT,"
        " fabric_no TEXT,"
        " color_no TEXT,"
        " line_drawing_path TEXT,"
        " notes TEXT,"
        " created_at TEXT DEFAULT CURRENT_TIMESTAMP,"
        " FOREIGN KEY (user_id) REFERENCES users (id))");
    conn->exec(
        "CREATE TABLE IF NOT EXISTS pattern_library ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " user_id INTEGER NOT NULL,"
        " image_path TEXT NOT NULL,"
        " pattern_no TEXT NOT NULL,"
        " name TEXT,"
        " style TEXT,"
        " notes TEXT,"
        " created_at TEXT DEFAULT CURRENT_TIMESTAMP,"
        " FOREIGN KEY (user_id) REFERENCES users (id))");
    conn->exec(
        "CREATE TABLE IF NOT EXISTS lineart_library ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " user_id INTEGER NOT NULL,"
        " source_image_path TEXT,"
        " image_path TEXT NOT NULL,"
        " lineart_no TEXT NOT NULL,"
        " notes TEXT,"
        " created_at TEXT DEFAULT CURRENT_TIMESTAMP,"
        " FOREIGN KEY (user_id) REFERENCES users (id))");

    // Runs inside the same transaction, after users exists, so the admin row and the schema commit
    // together.
    seed_admin(*conn);
    // Until this commit, any exception lets tx's destructor roll back every statement above.
    tx.commit();
}

void Database::seed_admin(SQLite::Database& conn) {
    // Seeding happens only while no row has is_admin = 1.
    if (conn.execAndGet("SELECT COUNT(*) FROM users WHERE is_admin = 1").getInt() > 0)
        return;
    // A non-administrator row already holds the name: leave it alone rather than hand it admin rights.
    SQLite::Statement taken(conn, "SELECT COUNT(*) FROM users WHERE username = 'admin'");
    if (taken.executeStep() && taken.getColumn(0).getInt() > 0)
        return;

    // A password from the installation settings is used as it is and never written to disk; only a
    // drawn one goes into the file.
    QString password = installation::value(QStringLiteral("admin_initial_password"));
    if (password.isEmpty()) {
        password = random_password(8);
        // The only place the drawn password is ever written: owner-only, beside the store. Without it
        // nobody could sign in as the seeded administrator, so a failed write seeds nothing this time.
        const QString path =
            QDir(QFileInfo(db_path).absolutePath()).filePath(QStringLiteral("initial_admin_password.txt"));
        // QSaveFile writes to a temporary file and renames it over the path only on commit(), so a
        // half-written file never takes that name.
        QSaveFile f(path);
        // Owner-only before the password goes in, so no other account can read it in between.
        if (!f.open(QIODevice::WriteOnly) ||
            !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            f.write(password.toUtf8() + '\n') < 0 || !f.commit())
            return;
    }

    // Name and email are literals; balance, is_active and created_at take their column defaults.
    // Only the hash of the password is stored.
    SQLite::Statement insert(conn,
                             "INSERT INTO users (username, email, password_hash, is_admin) "
                             "VALUES ('admin', 'admin@qova.local', ?, 1)");
    store_rows::bind_text(insert, 1, hash_password(password));
    insert.exec();
}

// A key stored with empty text gives an empty string, not nullopt. value is NOT NULL, so every row
// has text.
std::optional<QString> Database::find_setting(const QString& key) const {
    auto conn = reading();
    SQLite::Statement q(*conn, "SELECT value FROM settings WHERE key = ?");
    store_rows::bind_text(q, 1, key);
    if (q.executeStep())
        return store_rows::row(q).value(QStringLiteral("value")).toString();
    return std::nullopt;
}

// The default applies only when the key has no row; a stored empty value wins over it.
QString Database::get_setting(const QString& key, const QString& default_value) const {
    return find_setting(key).value_or(default_value);
}

// INSERT OR REPLACE deletes the existing row for the key and inserts a new one. The value goes in
// as QVariant::toString(), so a number is stored as text: 1.5 becomes "1.5".
void Database::set_setting(const QString& key, const QVariant& value) {
    auto conn = connection();
    SQLite::Statement q(*conn, "INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)");
    store_rows::bind_text(q, 1, key);
    store_rows::bind_text(q, 2, value.toString());
    q.exec();
}
