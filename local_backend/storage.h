#pragma once

#include <SQLiteCpp/SQLiteCpp.h>
#include <SQLiteCpp/VariadicBind.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace backend {

// The back end's database. Writes, and reads that decide a write, go through the one write connection
// under its lock, so each such operation, with its own transaction inside, runs alone. Plain reads run
// on a read-only connection of the calling thread's own (the file is in WAL mode), beside each other
// and beside a write. Slow work (password hashing, images) happens outside both.
class Storage {
  public:
    explicit Storage(const std::string& path);
    ~Storage();

    template <class F>
    auto run(F&& work) -> decltype(work(std::declval<SQLite::Database&>())) {
        std::lock_guard<std::mutex> lock(mutex_);
        return work(*db_);
    }

    // Each statement reads the latest committed state; a write through it fails.
    template <class F>
    auto read(F&& work) -> decltype(work(std::declval<SQLite::Database&>())) {
        return work(reader());
    }

  private:
    SQLite::Database& reader();

    const std::string path_;
    const std::uint64_t serial_;  // tells this store's connections from those of one before it
    std::mutex mutex_;
    std::unique_ptr<SQLite::Database> db_;
    std::mutex readers_mutex_;
    std::unordered_map<std::thread::id, std::unique_ptr<SQLite::Database>> readers_;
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
void create_schema(SQLite::Database& db);

}  // namespace backend
