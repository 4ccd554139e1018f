/*
 * Keeps one open SQLite connection per thread and per foreign-key setting in each pool, and closes
 * them when the thread ends or the pool is emptied. slot adds the calling thread's entry under the
 * mutex and, the first time, records the pool in a thread-local list whose destructor calls
 * drop_thread on every pool still alive. Each held connection carries a prepared schema probe:
 * hold must succeed before begin, and end resets the probe when begin left it on its row.
 * close_all and drop_thread move entries out under the lock, so the connections close after it is
 * released.
 */
#include "store/held_connections.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace store_detail {
namespace {

// Closes, as a thread ends, what it still holds in stores that are still alive.
struct ThreadEnd {
    // Weak, so a thread that outlives a pool does not keep it alive; expired entries are skipped
    // in the destructor and pruned in watch.
    std::vector<std::weak_ptr<ConnectionPool>> pools;

    // Runs as the thread's thread_local is destroyed; the id is taken once and used to find this
    // thread's entry in each pool still alive.
    ~ThreadEnd() {
        const std::thread::id me = std::this_thread::get_id();
        for (const auto& weak : pools)
            if (const auto pool = weak.lock())
                pool->drop_thread(me);
    }

    void watch(const std::shared_ptr<ConnectionPool>& pool) {
        // Stores come and go (tests make hundreds); forget the ones already gone.
        pools.erase(std::remove_if(pools.begin(), pools.end(), [](const auto& w) { return w.expired(); }),
                    pools.end());
        pools.push_back(pool);
    }
};

// The calling thread's list of pools it took a slot from.
thread_local ThreadEnd thread_end;

}  // namespace

void FinalizeStatement::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

bool HeldConnection::hold(std::unique_ptr<SQLite::Database> conn, const QString& at, int busy_ms) {
    // Drops whatever this slot held before, so a failed hold leaves the slot empty rather than
    // holding the old connection.
    close();
    sqlite3_stmt* probe = nullptr;
    // On failure `conn` is destroyed as hold returns, and the probe, possibly null, is finalized.
    if (sqlite3_prepare_v2(conn->getHandle(), "SELECT 1 FROM sqlite_master LIMIT 1", -1, &probe, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(probe);
        return false;
    }
    db = std::move(conn);
    schema_probe.reset(probe);
    path = at;
    busy_timeout_ms = busy_ms;
    return true;
}

bool HeldConnection::begin(bool read_only) {
    sqlite3_stmt* probe = schema_probe.get();
    // A changed schema cookie makes the step prepare the probe again, rereading the schema first.
    const int rc = sqlite3_step(probe);
    // Read-only: the probe stays on its row, keeping its read transaction open until end resets
    // it.
    if (rc == SQLITE_ROW && read_only) {
        probe_open = true;
        return true;
    }
    sqlite3_reset(probe);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW)
        return true;
    // Any other result, such as busy or an error, drops the connection and its probe; the caller
    // gets false.
    close();
    return false;
}

void HeldConnection::end() {
    if (probe_open) {
        sqlite3_reset(schema_probe.get());
        probe_open = false;
    }
    in_use = false;
}

void HeldConnection::close() {
    probe_open = false;
    // The probe goes before the database, since a statement is finalized while its connection is
    // still open.
    schema_probe.reset();
    db.reset();
}

ConnectionPool::~ConnectionPool() = default;

HeldConnection& ConnectionPool::slot(bool foreign_keys) {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    // try_emplace adds an empty Slots only when this thread has none; `added` tells whether to
    // register the pool with the thread's end hook.
    const auto [it, added] = threads_.try_emplace(me);
    Slots& mine = it->second;
    // Unlocked before returning a reference: the map is node-based, so the entry stays put while
    // other threads insert theirs.
    lock.unlock();
    if (added)
        thread_end.watch(shared_from_this());
    return foreign_keys ? mine.with_keys : mine.without_keys;
}

void ConnectionPool::close_all() {
    std::unordered_map<std::thread::id, Slots> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The swap empties the map under the lock; the connections close when `gone` is destroyed
        // as the function returns.
        gone.swap(threads_);
    }
    // Closed outside the lock: a close may checkpoint the log.
}

void ConnectionPool::drop_thread(std::thread::id thread) {
    Slots gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = threads_.find(thread);
        if (it == threads_.end())
            return;
        // Moved out under the lock and closed when `gone` leaves scope, after the lock is
        // released.
        gone = std::move(it->second);
        threads_.erase(it);
    }
}

}  // namespace store_detail
