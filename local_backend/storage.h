#pragma once

#include <SQLiteCpp/SQLiteCpp.h>
#include <SQLiteCpp/VariadicBind.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

namespace backend {

class Prepared;

// A connection that keeps each statement it compiled, by its text, for the next call with that text:
// a statement is compiled once per connection, and so once per reading thread. Used by one thread at
// a time (the write connection under its lock, a read connection by its own thread).
class Connection : public SQLite::Database {
  public:
    Connection(const std::string& path, int flags, int busy_timeout_ms);
    // The statements go before the database closes.
    ~Connection();

    // How many statement texts a connection keeps at most; a text beyond them is compiled per use.
    static constexpr size_t kMaxStatements = 256;
    size_t kept_statements() const { return statements_.size(); }

  private:
    friend class Prepared;
    struct Kept {
        std::unique_ptr<SQLite::Statement> statement;
        bool in_use = false;
    };
    std::unordered_map<std::string, Kept> statements_;
};

// A statement of a connection's, taken for one use: the kept one of its text when that is free, else
// one of its own (a query run inside a loop over the same text). Reset, with its values unbound,
// when it goes, whether its steps ended in a row, at the end or in an error.
class Prepared {
  public:
    Prepared(Connection& db, const std::string& sql);
    ~Prepared();
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    SQLite::Statement& statement() { return *statement_; }
    operator SQLite::Statement&() { return *statement_; }
    bool executeStep() { return statement_->executeStep(); }
    int exec() { return statement_->exec(); }
    void reset() { statement_->reset(); }
    SQLite::Column getColumn(int index) { return statement_->getColumn(index); }
    void bind(int index) { statement_->bind(index); }
    template <class T>
    void bind(int index, const T& value) {
        statement_->bind(index, value);
    }

  private:
    std::unique_ptr<SQLite::Statement> own_;
    SQLite::Statement* statement_ = nullptr;
    bool* in_use_ = nullptr;
};

// The file beside the database that holds its write count (see Storage::writes).
constexpr const char* kWriteCountSuffix = "-writes";

// The back end's database. Writes, and reads that decide a write, go through the one write connection
// under its lock, so each such operation, with its own transaction inside, runs alone. Plain reads run
// on a read-only connection of the calling thread's own (the file is in WAL mode), beside each other
// and beside a write. Slow work (password hashing, images) happens outside both. Statements are taken
// with Prepared on the connection handed in, so each is compiled once per connection.
class Storage {
  public:
    explicit Storage(const std::string& path);
    ~Storage();

    template <class F>
    auto run(F&& work) -> decltype(work(std::declval<Connection&>())) {
        std::lock_guard<std::mutex> lock(mutex_);
        const CountedWrite counted(*this);
        return work(*db_);
    }

    // How many writes have gone through run() on this folder's database, in this back end and in every
    // other one on the same folder (a small file beside the database that each maps): each adds one
    // once it has finished, whatever it did. What was read while the count stood still is what the
    // database still holds. nullopt when the file cannot be read as a count (missing, cut, grown,
    // replaced): then nothing read may be kept.
    std::optional<std::uint64_t> writes() const;

    // Each statement reads the latest committed state; a write through it fails.
    template <class F>
    auto read(F&& work) -> decltype(work(std::declval<Connection&>())) {
        if (Connection* db = reader())
            return work(*db);
        // The thread has no connection of its own yet and none can be opened now (the descriptors have
        // run out): the write connection reads instead, under its lock.
        std::lock_guard<std::mutex> lock(mutex_);
        return work(*db_);
    }

  private:
    // This thread's read connection; null when it cannot be opened.
    Connection* reader();

    struct CountedWrite {
        explicit CountedWrite(Storage& store) : store(store) {}
        ~CountedWrite() { store.count_write(); }
        Storage& store;
    };
    // Adds one to the count, under the file's lock; a count that cannot be read is started afresh at a
    // value no reader holds.
    void count_write();

    const std::string path_;
    const std::uint64_t serial_;  // tells this store's connections from those of one before it
    std::mutex mutex_;
    std::unique_ptr<Connection> db_;
    std::mutex readers_mutex_;
    std::unordered_map<std::thread::id, std::unique_ptr<Connection>> readers_;
    // The count's file, read and written with pread and pwrite: a mapping of it would fault on every
    // access once someone cut the file. -1: none could be opened.
    int writes_fd_ = -1;
};

namespace detail {
// qint64 is long long, which SQLiteCpp's overloads take for no single one of them.
inline std::int64_t sql_value(long long v) {
    return v;
}
template <class T>
const T& sql_value(const T& v) {
    return v;
}
}  // namespace detail

// Binds the values to the statement's placeholders in order (SQLiteCpp's variadic bind).
template <class... Values>
void bind_values(SQLite::Statement& q, const Values&... values) {
    SQLite::bind(q, detail::sql_value(values)...);
}

// A write transaction takes the write lock at its start, waiting out the busy time-out for it. A
// deferred one that reads first fails at once when another back end on the same folder wrote meanwhile.
class WriteTransaction : public SQLite::Transaction {
  public:
    explicit WriteTransaction(SQLite::Database& db)
        : SQLite::Transaction(db, SQLite::TransactionBehavior::IMMEDIATE) {}
};

// Creates every table and index that is missing and the default settings rows that are missing, inside
// the caller's write transaction.
void create_schema(Connection& db);

}  // namespace backend
