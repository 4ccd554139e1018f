// Store figures against bare SQLite on the same file in the same run, baseline and store in turn:
//   1. creating 10,000 recharge cards in one batch vs 10,000 bare inserts in one transaction (target <= 2);
//   2. one get_setting vs the same select on a connection held open (target <= 2);
//   3. one set_setting vs the same write on a connection held open;
//   4. for reference, get_setting vs a bare open-select-close, what every read cost before connections
//      were held.

#include "core/installation_settings.h"
#include "paired.h"
#include "store/database.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

void clear_cards(const Database& db) {
    auto conn = db.get_connection();
    conn->exec("DELETE FROM recharge_cards");
}

sqlite3* open_bare(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // Same durability as the store's connections, so only the store's own work is compared.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    return db;
}

void bare_inserts(const std::string& path, const std::vector<std::string>& codes) {
    sqlite3* db = open_bare(path);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO recharge_cards (card_code, amount, status) VALUES (?, ?, 'unused')",
                       -1, &q, nullptr);
    for (const std::string& c : codes) {
        sqlite3_bind_text(q, 1, c.c_str(), int(c.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(q, 2, 50.0);
        sqlite3_step(q);
        sqlite3_reset(q);
    }
    sqlite3_finalize(q);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The store's read on an open connection: prepared, bound, stepped and finalised each time, as the
// store does it.
std::string bare_select(sqlite3* db) {
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?", -1, &q, nullptr);
    sqlite3_bind_text(q, 1, "generation_cost", -1, SQLITE_STATIC);
    std::string out;
    if (sqlite3_step(q) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
    sqlite3_finalize(q);
    return out;
}

void bare_write(sqlite3* db, const std::string& value) {
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)", -1, &q, nullptr);
    sqlite3_bind_text(q, 1, "bench_key", -1, SQLITE_STATIC);
    sqlite3_bind_text(q, 2, value.c_str(), int(value.size()), SQLITE_TRANSIENT);
    sqlite3_step(q);
    sqlite3_finalize(q);
}

std::string bare_open_select_close(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const std::string out = bare_select(db);
    sqlite3_close(db);
    return out;
}

}  // namespace

int main() {
    installation::override_for_testing(
        {{QStringLiteral("admin_initial_password"), QStringLiteral("Bench123")}});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.db"));
    Database db(path);
    const std::string raw_path = path.toStdString();
    const int rounds = 9;

    bench::print_header("bare", "store");

    const int cards = 10000;
    std::vector<std::string> codes;
    const bench::Paired batch = bench::paired(
        rounds, [&] { bare_inserts(raw_path, codes); },
        [&] {
            if (db.batch_create_recharge_cards(50.0, cards) != cards)
                std::fprintf(stderr, "the batch made too few cards\n");
        },
        [&] {
            clear_cards(db);
            codes.clear();
            for (int i = 0; i < cards; ++i)
                codes.push_back("QOVA-500-" +
                                QUuid::createUuid().toString(QUuid::Id128).left(12).toUpper().toStdString());
        });
    bench::print_row("10,000 cards in one batch (ms)", batch);

    // Per-operation figures: each side repeats its operation; the rows give the time of one, in us.
    const auto repeated = [](int times, std::function<void()> op) {
        return [times, op = std::move(op)] {
            for (int i = 0; i < times; ++i)
                op();
        };
    };
    const int reads = 400;
    const int writes = 200;
    int written = 0;
    sqlite3* held = open_bare(raw_path);
    const bench::Paired read =
        bench::paired(rounds, repeated(reads, [&] { bare_select(held); }),
                      repeated(reads, [&] { db.get_setting(QStringLiteral("generation_cost")); }));
    bench::print_row("get_setting vs a held connection (us)", read, 1000.0 / reads, "us");
    const bench::Paired write =
        bench::paired(rounds, repeated(writes, [&] { bare_write(held, std::to_string(++written)); }),
                      repeated(writes, [&] { db.set_setting(QStringLiteral("bench_key"), ++written); }));
    bench::print_row("set_setting vs a held connection (us)", write, 1000.0 / writes, "us");
    sqlite3_close(held);
    const bench::Paired reopen =
        bench::paired(rounds, repeated(reads, [&] { bare_open_select_close(raw_path); }),
                      repeated(reads, [&] { db.get_setting(QStringLiteral("generation_cost")); }));
    bench::print_row("get_setting vs open-select-close (us)", reopen, 1000.0 / reads, "us");
    std::printf("targets: cards and get_setting ratios <= 2 (medians of %d alternating rounds)\n", rounds);
    return 0;
}
