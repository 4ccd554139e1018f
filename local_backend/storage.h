#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <memory>
#include <mutex>
#include <string>

namespace backend {

// The back end's one SQLite connection. Every use holds the lock, so each operation, with its own
// transaction inside, runs alone; slow work (password hashing, images) happens outside it.
class Storage {
  public:
    explicit Storage(const std::string& path);

    template <class F>
    auto run(F&& work) -> decltype(work(std::declval<SQLite::Database&>())) {
        std::lock_guard<std::mutex> lock(mutex_);
        return work(*db_);
    }

  private:
    std::mutex mutex_;
    std::unique_ptr<SQLite::Database> db_;
};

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
