// The statements each connection keeps for the next call with the same text: a kept statement gives
// the rows of its new values whatever its last use ended in, follows the schema and the file it was
// compiled for, and belongs to one thread's connection alone.
#include "storage.h"
#include "test_main.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kValues[] = "SELECT v FROM t WHERE id >= ? ORDER BY id";
const char kInsert[] = "INSERT INTO t (id, v) VALUES (?, ?)";

// The values a query gives for its bound values.
template <class... Values>
std::vector<std::string> values(backend::Connection& db, const std::string& sql, const Values&... bound) {
    backend::Prepared q(db, sql);
    backend::bind_values(q, bound...);
    std::vector<std::string> out;
    while (q.executeStep())
        out.push_back(q.getColumn(0).getString());
    return out;
}

void fill(backend::Storage& storage, const std::vector<std::string>& rows) {
    storage.run([&](backend::Connection& db) {
        db.exec("DROP TABLE IF EXISTS t");
        db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL UNIQUE)");
        for (size_t i = 0; i < rows.size(); ++i) {
            backend::Prepared insert(db, kInsert);
            backend::bind_values(insert, static_cast<long long>(i + 1), rows[i]);
            insert.exec();
        }
    });
}

using Rows = std::vector<std::string>;

}  // namespace

class LocalBackendStatementsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }

  private slots:
    void a_kept_statement_starts_afresh_after_any_end() {
        backend::Storage storage(path("ends.db"));
        fill(storage, {"a", "b", "c"});
        storage.run([&](backend::Connection& db) {
            const size_t kept = db.kept_statements();
            {
                // Left on its first row: the next use must not go on from there.
                backend::Prepared q(db, kValues);
                backend::bind_values(q, 1LL);
                QVERIFY(q.executeStep());
                QCOMPARE(q.getColumn(0).getString(), std::string("a"));
            }
            QCOMPARE(values(db, kValues, 2LL), (Rows{"b", "c"}));
            // Stepped to its end, then used with no value: the last one bound does not stay.
            QCOMPARE(values(db, kValues), Rows{});
            QCOMPARE(values(db, kValues, 3LL), Rows{"c"});

            // A failed step (a taken value) leaves the statement fit for the next values.
            backend::Prepared taken(db, kInsert);
            backend::bind_values(taken, 4LL, std::string("a"));
            QVERIFY_EXCEPTION_THROWN(taken.exec(), SQLite::Exception);
            {
                backend::Prepared again(db, kInsert);
                backend::bind_values(again, 4LL, std::string("d"));
                QCOMPARE(again.exec(), 1);
            }
            QCOMPARE(values(db, kValues, 1LL), (Rows{"a", "b", "c", "d"}));
            // One kept statement per text (the insert was kept while the table was filled).
            QCOMPARE(db.kept_statements(), kept + 1);
        });
    }

    void the_same_text_inside_its_own_loop_runs_apart() {
        backend::Storage storage(path("nested.db"));
        fill(storage, {"a", "b", "c"});
        storage.run([&](backend::Connection& db) {
            backend::Prepared outer(db, kValues);
            backend::bind_values(outer, 1LL);
            Rows seen;
            while (outer.executeStep()) {
                seen.push_back(outer.getColumn(0).getString());
                QCOMPARE(values(db, kValues, 3LL), Rows{"c"});
            }
            QCOMPARE(seen, (Rows{"a", "b", "c"}));
        });
    }

    // A reading thread keeps its statement while another connection rebuilds the table with its
    // columns in another order, and while the file is replaced under a new store on the same path.
    void a_kept_statement_follows_the_schema_and_the_file() {
        const std::string file = path("schema.db");
        const std::string sql = "SELECT id, v FROM t ORDER BY id";
        const auto read_all = [&](backend::Storage& storage) {
            return storage.read([&](backend::Connection& db) {
                backend::Prepared q(db, sql);
                Rows out;
                while (q.executeStep())
                    out.push_back(std::to_string(q.getColumn(0).getInt64()) + q.getColumn(1).getString());
                return out;
            });
        };
        {
            backend::Storage storage(file);
            fill(storage, {"a", "b"});
            QCOMPARE(read_all(storage), (Rows{"1a", "2b"}));
            storage.run([](backend::Connection& db) {
                db.exec("DROP TABLE t");
                db.exec("CREATE TABLE t (v TEXT NOT NULL, id INTEGER PRIMARY KEY)");
                db.exec("INSERT INTO t (v, id) VALUES ('x', 7), ('y', 8)");
            });
            QCOMPARE(read_all(storage), (Rows{"7x", "8y"}));
        }
        QVERIFY(QFile::remove(QString::fromStdString(file)));
        QFile::remove(QString::fromStdString(file + "-wal"));
        QFile::remove(QString::fromStdString(file + "-shm"));
        backend::Storage reopened(file);
        fill(reopened, {"n"});
        QCOMPARE(read_all(reopened), Rows{"1n"});
    }

    // Every reading thread holds its statement of the same text at once: each is its own, on a
    // connection of its own, and gives the rows of its own values.
    void reading_threads_share_no_statement() {
        backend::Storage storage(path("threads.db"));
        Rows rows;
        for (int i = 0; i < 50; ++i)
            rows.push_back("v" + std::to_string(i));
        fill(storage, rows);

        constexpr int kThreads = 6;
        std::mutex mutex;
        std::condition_variable all_hold;
        int holding = 0;
        std::vector<std::set<sqlite3_stmt*>> statements(kThreads);
        std::vector<std::string> failures;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                storage.read([&](backend::Connection& db) {
                    for (int round = 0; round < 20; ++round) {
                        backend::Prepared q(db, kValues);
                        backend::bind_values(q, static_cast<long long>(t + round + 1));
                        // Half the rows, then wait for the others to hold theirs, then the rest.
                        Rows got;
                        for (int i = 0; i < 10 && q.executeStep(); ++i)
                            got.push_back(q.getColumn(0).getString());
                        if (round == 0) {
                            std::unique_lock<std::mutex> lock(mutex);
                            for (sqlite3_stmt* s = sqlite3_next_stmt(db.getHandle(), nullptr); s;
                                 s = sqlite3_next_stmt(db.getHandle(), s))
                                statements[t].insert(s);
                            if (++holding == kThreads)
                                all_hold.notify_all();
                            all_hold.wait_for(lock, std::chrono::seconds(30),
                                              [&] { return holding == kThreads; });
                        }
                        while (q.executeStep())
                            got.push_back(q.getColumn(0).getString());
                        const Rows want(rows.begin() + t + round, rows.end());
                        if (got != want) {
                            std::lock_guard<std::mutex> lock(mutex);
                            failures.push_back("thread " + std::to_string(t) + " round " +
                                               std::to_string(round));
                        }
                    }
                });
            });
        for (std::thread& thread : threads)
            thread.join();
        QVERIFY2(failures.empty(), failures.empty() ? "" : failures.front().c_str());
        QCOMPARE(holding, kThreads);
        std::set<sqlite3_stmt*> all;
        size_t count = 0;
        for (const auto& s : statements) {
            QVERIFY(!s.empty());
            count += s.size();
            all.insert(s.begin(), s.end());
        }
        QCOMPARE(all.size(), count);
    }

    // SQLite's locks are this process's own spinning ones: a lock held by one thread is refused to
    // another and given once left; a recursive one is taken again by its holder.
    void sqlite_locks_exclude_other_threads() {
        backend::Storage storage(path("locks.db"));  // SQLite has started with them
        for (int type : {SQLITE_MUTEX_FAST, SQLITE_MUTEX_RECURSIVE}) {
            sqlite3_mutex* m = sqlite3_mutex_alloc(type);
            QVERIFY(m);
            sqlite3_mutex_enter(m);
            if (type == SQLITE_MUTEX_RECURSIVE) {
                QCOMPARE(sqlite3_mutex_try(m), SQLITE_OK);
                sqlite3_mutex_leave(m);
            }
            int other = -1;
            std::thread([&] { other = sqlite3_mutex_try(m); }).join();
            QCOMPARE(other, SQLITE_BUSY);
            sqlite3_mutex_leave(m);
            std::thread([&] {
                other = sqlite3_mutex_try(m);
                if (other == SQLITE_OK)
                    sqlite3_mutex_leave(m);
            }).join();
            QCOMPARE(other, SQLITE_OK);
            sqlite3_mutex_free(m);
        }
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendStatementsTest)
#include "test_statements.moc"
