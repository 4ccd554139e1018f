// The administrator console over a seeded local store (bench/console_seed.sh): time to build the window
// (every table filled once), to open 卡密管理 / 交易记录 / 用户管理 (each refetches and refills), and for
// one search keystroke on the cards, each to a painted page; and the process's RSS at the end. One line
// per step with min / median / max over the rounds. bench/console_tables.sh runs two builds of it in
// turn (A B A B) over the same stores.
// Usage: bench_console_tables --init <store>   (an empty store with its schema)
//        bench_console_tables <store> [rounds] [steps]
// `steps`: a comma list of open_cards, search_key, open_ledger, open_users (default all).
#include "paired.h"
#include "store/database.h"
#include "ui/console/admin_window.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTableView>
#include <QTest>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

void settle(QWidget* window) {
    QApplication::processEvents();
    window->repaint();
    QApplication::processEvents();
}

double rss_mb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

int rows_of(QWidget* window, const char* table) {
    auto* view = window->findChild<QTableView*>(QLatin1String(table));
    return view ? view->model()->rowCount() : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (std::string(argv[1]) == "--init" && argc < 3)) {
        std::fprintf(stderr, "usage: %s --init <store> | <store> [rounds]\n", argv[0]);
        return 2;
    }
    if (std::string(argv[1]) == "--init") {
        Database db(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    QApplication app(argc, argv);
    Database db(QString::fromLocal8Bit(argv[1]));
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const QStringList steps =
        QString::fromLatin1(argc > 3 ? argv[3] : "open_cards,search_key,open_ledger,open_users")
            .split(QLatin1Char(','));
    const auto wanted = [&](const char* step) { return steps.contains(QLatin1String(step)); };
    std::map<std::string, std::vector<double>> ms;

    AdminWindow* window = nullptr;
    ms["build"].push_back(bench::elapsed_ms([&] {
        window = new AdminWindow(&db);
        window->show();
        settle(window);
    }));
    const auto menu = [&](int index) {
        return window->findChild<QPushButton*>(QStringLiteral("menu_button_%1").arg(index));
    };
    auto* search = window->findChild<QLineEdit*>(QStringLiteral("card_search"));
    for (int r = 0; r < rounds; ++r) {
        if (wanted("open_cards"))
            ms["open_cards"].push_back(bench::elapsed_ms([&] {
                menu(5)->click();
                settle(window);
            }));
        if (wanted("search_key")) {
            menu(5)->click();
            settle(window);
            ms["search_key"].push_back(bench::elapsed_ms([&] {
                QTest::keyClick(search, Qt::Key_A);
                settle(window);
            }));
            search->clear();
            settle(window);
        }
        if (wanted("open_ledger"))
            ms["open_ledger"].push_back(bench::elapsed_ms([&] {
                menu(4)->click();
                settle(window);
            }));
        if (wanted("open_users"))
            ms["open_users"].push_back(bench::elapsed_ms([&] {
                menu(1)->click();
                settle(window);
            }));
    }
    std::printf("rows: users %d, ledger %d, cards %d\n", rows_of(window, "users_table"),
                rows_of(window, "transactions_table"), rows_of(window, "cards_table"));
    for (const auto& [step, values] : ms) {
        const bench::Spread s = bench::spread(values);
        std::printf("%-12s min %9.1f  median %9.1f  max %9.1f ms\n", step.c_str(), s.min, s.median, s.max);
    }
    std::printf("rss          %.0f MB\n", rss_mb());
    delete window;
    return 0;
}
