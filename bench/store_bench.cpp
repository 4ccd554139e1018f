// Store figures against bare SQLite on the same file in the same run:
//   1. creating 10,000 recharge cards in one batch vs 10,000 bare inserts in one transaction;
//   2. one get_setting (open, pragmas, query, close) vs a bare open-select-close.

#include "core/installation_settings.h"
#include "store/database.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double time_ms(const std::function<void()>& f) {
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

void clear_cards(const Database& db) {
    auto conn = db.get_connection();
    conn->exec("DELETE FROM recharge_cards");
}

void bare_inserts(const std::string& path, const std::vector<std::string>& codes) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // Same durability as the store's connections, so only the store's own work is compared.
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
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

std::string bare_get_setting(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?", -1, &q, nullptr);
    sqlite3_bind_text(q, 1, "generation_cost", -1, SQLITE_STATIC);
    std::string out;
    if (sqlite3_step(q) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
    sqlite3_finalize(q);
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

    const int cards = 10000;
    const int runs = 7;
    std::vector<double> batch, bare;
    for (int r = 0; r < runs; ++r) {
        clear_cards(db);
        int made = 0;
        batch.push_back(time_ms([&] { made = db.batch_create_recharge_cards(50.0, cards); }));
        if (made != cards)
            std::fprintf(stderr, "batch made %d cards\n", made);
        clear_cards(db);
        std::vector<std::string> codes;
        codes.reserve(cards);
        for (int i = 0; i < cards; ++i)
            codes.push_back("QOVA-500-" +
                            QUuid::createUuid().toString(QUuid::Id128).left(12).toUpper().toStdString());
        bare.push_back(time_ms([&] { bare_inserts(raw_path, codes); }));
    }
    const double b = median(batch), base = median(bare);
    std::printf(
        "cards: batch_create_recharge_cards(50.0, %d) %.2f ms, bare inserts %.2f ms, ratio %.2f (target <= "
        "2)\n",
        cards, b, base, b / base);

    const int reads = 400;
    std::vector<double> store_reads, bare_reads;
    for (int r = 0; r < runs; ++r) {
        store_reads.push_back(time_ms([&] {
                                  for (int i = 0; i < reads; ++i)
                                      db.get_setting(QStringLiteral("generation_cost"));
                              }) /
                              reads);
        bare_reads.push_back(time_ms([&] {
                                 for (int i = 0; i < reads; ++i)
                                     bare_get_setting(raw_path);
                             }) /
                             reads);
    }
    const double s = median(store_reads), sb = median(bare_reads);
    std::printf("settings: get_setting %.1f us, bare open-select-close %.1f us, ratio %.2f (target <= 2)\n",
                s * 1000, sb * 1000, s / sb);
    return 0;
}
