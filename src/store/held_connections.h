#pragma once

// The store's connections, one per thread and kind, kept open between operations. Private to the store.

#include <QString>

#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace SQLite {
class Database;
}
struct sqlite3_stmt;

namespace store_detail {

struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const;
};

// One open connection of one thread and what it was opened with.
struct HeldConnection {
    std::unique_ptr<SQLite::Database> db;
    // A statement that reads the schema, run before each operation: it makes the connection reread a
    // schema that another connection has changed, so statements prepared next see it (a statement
    // prepared on a stale schema keeps its old columns). Declared after `db`, so it goes first.
    std::unique_ptr<sqlite3_stmt, FinalizeStatement> schema_probe;
    // The probe stands on its row, keeping its read transaction for the operation's own reads.
    bool probe_open = false;
    QString path;
    int busy_timeout_ms = 0;
    // An operation runs on it; one that starts inside it gets a connection of its own.
    bool in_use = false;

    // Opens `conn` for holding; false when the probe cannot be made.
    bool hold(std::unique_ptr<SQLite::Database> conn, const QString& at, int busy_ms);
    // Brings the connection's schema up to date before an operation; false when it cannot (the
    // connection is then dropped). A read-only operation keeps the probe's read transaction, so that
    // checking the schema costs no second transaction; a writer must not, since a write from an older
    // read snapshot fails at once instead of waiting for the lock.
    bool begin(bool read_only);
    // After the operation: hands the connection back.
    void end();
    void close();
};

// The connections of one store object. A thread's connections close when the thread ends or when the
// store object goes, whichever comes first, so none outlives the file's owner.
class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
  public:
    ConnectionPool() = default;
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // The calling thread's slot for that kind of connection (foreign keys on or off).
    HeldConnection& slot(bool foreign_keys);
    // Closes every thread's connections.
    void close_all();
    // Closes the connections of one thread (called as it ends).
    void drop_thread(std::thread::id thread);

  private:
    struct Slots {
        HeldConnection with_keys;
        HeldConnection without_keys;
    };
    std::mutex mutex_;
    // Node-based: a slot's address stays valid while other threads add theirs.
    std::unordered_map<std::thread::id, Slots> threads_;
};

}  // namespace store_detail
