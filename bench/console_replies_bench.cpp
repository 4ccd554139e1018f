// The administrator's card listing as the console reads a back-end reply into its table's cells, at
// 1,000 / 10,000 / 100,000 cards of one value: A, the reply made into maps (one per card) and each map
// made into cells; B, the reply kept as JSON and read field by field. Paired A B A B, min / median /
// max of B / A. No network: the reply's bytes are made here, as the back end writes them.
// Usage: bench_console_replies [rounds]
#include "core/api_reply.h"
#include "core/http_client.h"
#include "paired.h"
#include "ui/console/admin_cards_page.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

QByteArray listing(int cards) {
    QJsonArray items;
    for (int i = 1; i <= cards; ++i) {
        const bool used = i % 3 == 0;
        items.append(QJsonObject{
            {"id", i},
            {"card_code", QStringLiteral("QOVA-500-%1")
                              .arg(quint64(i) * 2654435761u % 281474976710656u, 12, 16, QLatin1Char('0'))
                              .toUpper()},
            {"amount", 50.0},
            {"status", used ? "used" : "unused"},
            {"used_by_account_type", used ? QJsonValue("user") : QJsonValue()},
            {"used_by_account_id", used ? QJsonValue(1 + i % 200) : QJsonValue()},
            {"used_at", used ? QJsonValue(QDateTime::currentDateTime()
                                              .addSecs(-60 * (i % 5000))
                                              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                             : QJsonValue()},
            {"created_at", QDateTime(QDate(2025, 1, 1), QTime(0, 0))
                               .addSecs(60 * i)
                               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}});
    }
    return QJsonDocument(QJsonObject{{"items", items}, {"total", cards}}).toJson(QJsonDocument::Compact);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    APIClient client(QStringLiteral("http://127.0.0.1:9/api"));
    const QString path = QStringLiteral("/admin/cards");
    const QStringList& fields = AdminCardsPage::table_fields();
    for (const int cards : {1000, 10000, 100000}) {
        http::Response resp;
        resp.status = 200;
        resp.body = listing(cards);
        int a_cells = 0, b_cells = 0;
        const bench::Paired p = bench::paired(
            rounds,
            [&] {
                const ApiResult r = read_api_reply(client, path, resp, QStringLiteral("失败"), false);
                AdminCardsPage::UsedAges ages(QDateTime::currentDateTime());
                QVector<QString> cells;
                std::vector<QVariant> values(size_t(fields.size()));
                for (const QVariant& item : r.items()) {
                    const QVariantMap m = item.toMap();
                    for (int k = 0; k < fields.size(); ++k)
                        values[size_t(k)] = m.value(fields.at(k));
                    AdminCardsPage::append_table_cells(cells, values, ages, false);
                }
                a_cells = cells.size();
            },
            [&] {
                const ApiResult r = read_api_reply(client, path, resp, QStringLiteral("失败"), true);
                AdminCardsPage::UsedAges ages(QDateTime::currentDateTime());
                QVector<QString> cells;
                r.visit_items(fields, [&](const std::vector<QVariant>& values) {
                    AdminCardsPage::append_table_cells(cells, values, ages, false);
                });
                b_cells = cells.size();
            });
        std::printf("%6d cards, reply %.1f MB, cells %d / %d\n", cards, resp.body.size() / 1048576.0, a_cells,
                    b_cells);
        bench::print_header("maps", "fields");
        bench::print_row("  reply read into cells (and freed)", p);
    }
    return 0;
}
