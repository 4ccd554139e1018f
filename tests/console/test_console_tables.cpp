// The administrator's users, ledger and card tables as they grow: what a fill, a search keystroke and
// the fitted columns cost in widgets, fetches and model resets.
#include "console_fixture.h"
#include "named_child.h"
#include "store_fixture.h"
#include "temp_runtime.h"
#include "test_main.h"
#include "ui/console/console_widgets.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

QVariantList users(int n) {
    QVariantList out;
    for (int i = n; i > 0; --i)
        out << QVariantMap{{"id", i},
                           {"username", QStringLiteral("designer%1").arg(i)},
                           {"email", QStringLiteral("d%1@studio.test").arg(i)},
                           {"balance", i * 1.5},
                           {"is_admin", i == 1 ? 1 : 0},
                           {"created_at", "2024-05-01 09:00:00"}};
    return out;
}

QVariantList ledger(int n) {
    QVariantList out;
    for (int i = n; i > 0; --i)
        out << QVariantMap{{"id", i},
                           {"created_at", "2024-05-01 09:00:00"},
                           {"username", QStringLiteral("designer%1").arg(i % 20)},
                           {"type", i % 3 ? "consume" : "recharge"},
                           {"amount", i % 3 ? -1.2 : 50.0},
                           {"description", "款式替换面料"}};
    return out;
}

// Codes as the back end makes them: QOVA-500- and twelve hex digits; every seventh one holds "7AB".
QVariantList cards(int n) {
    QVariantList out;
    for (int i = 0; i < n; ++i) {
        QString tail = QStringLiteral("%1").arg(i, 12, 16, QLatin1Char('0')).toUpper();
        if (i % 7 == 0)
            tail.replace(0, 3, QStringLiteral("7AB"));
        out << QVariantMap{{"card_code", QStringLiteral("QOVA-500-") + tail},
                           {"amount", 50.0},
                           {"status", i % 2 ? "used" : "unused"},
                           {"used_at", i % 2 ? "2024-05-01 10:00:00" : ""},
                           {"created_at", "2024-05-01 09:00:00"}};
    }
    return out;
}

QAbstractItemModel* rows_of(QTableView* table) {
    auto* proxy = qobject_cast<QAbstractProxyModel*>(table->model());
    return proxy ? proxy->sourceModel() : table->model();
}

}  // namespace

class ConsoleTablesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempRuntime> runtime;
    std::unique_ptr<StoreFixture> stores;
    std::unique_ptr<Database> db;
    std::unique_ptr<DialogRecorder> dialogs;

    struct Table {
        QString op;
        QString name;
        QVariantList (*records)(int);
        QWidget* (*page)(const AdminUnderTest&);
        int menu;
    };
    static QList<Table> tables() {
        return {{"admin_get_users", "users_table", users,
                 [](const AdminUnderTest& w) -> QWidget* { return w.users; }, 1},
                {"admin_get_transactions", "transactions_table", ledger,
                 [](const AdminUnderTest& w) -> QWidget* { return w.transactions; }, 4},
                {"admin_get_cards", "cards_table", cards,
                 [](const AdminUnderTest& w) -> QWidget* { return w.cards; }, 5}};
    }

  private slots:
    void initTestCase() {
        runtime = std::make_unique<TempRuntime>();
        stores = std::make_unique<StoreFixture>();
    }
    void init() {
        db = stores->fresh();
        dialogs = std::make_unique<DialogRecorder>();
    }
    void cleanup() { dialogs.reset(); }

    // From 100 to 10,000 rows a table holds the same widgets, takes its rows in one reset and shows the
    // last of them on scrolling.
    void a_hundred_times_the_rows_holds_the_same_widgets() {
        for (const Table& t : tables()) {
            RecordingClient client;
            client.reply(t.op, RecordingClient::items(t.records(100)));
            AdminUnderTest w(db.get(), &client);
            w->show();
            w.menu_button(t.menu)->click();
            auto* table = named<QTableView>(t.page(w), t.name);
            QCOMPARE(row_count(table), 100);
            QApplication::processEvents();
            const int widgets = table->findChildren<QWidget*>().size();

            client.reply(t.op, RecordingClient::items(t.records(10000)));
            QSignalSpy resets(rows_of(table), &QAbstractItemModel::modelReset);
            QSignalSpy inserts(rows_of(table), &QAbstractItemModel::rowsInserted);
            w.menu_button(t.menu)->click();
            QApplication::processEvents();
            QCOMPARE(row_count(table), 10000);
            QCOMPARE(resets.count(), 1);
            QCOMPARE(inserts.count(), 0);
            QVERIFY2(table->findChildren<QWidget*>().size() == widgets, qPrintable(t.name));
            QVERIFY(!row_texts(table, 9999).at(0).isEmpty());
            table->scrollToBottom();
            QApplication::processEvents();
            QCOMPARE(table->rowAt(table->viewport()->height() - 2) >= 9990, true);
            QVERIFY2(table->findChildren<QWidget*>().size() == widgets, qPrintable(t.name));
        }
    }

    // A keystroke narrows the cards already there: no fetch, the model keeps its rows, the filter shows
    // the matching ones in their order.
    void a_search_keystroke_does_not_refill_the_cards() {
        RecordingClient client;
        const QVariantList all = cards(10000);
        QStringList matching;
        for (const QVariant& c : all)
            if (c.toMap().value("card_code").toString().contains("7AB"))
                matching << c.toMap().value("card_code").toString();
        client.reply("admin_get_cards", RecordingClient::items(all));
        AdminUnderTest w(db.get(), &client);
        w->show();
        auto* table = named<QTableView>(w.cards, "cards_table");
        auto* search = named<QLineEdit>(w.cards, "card_search");
        QCOMPARE(row_count(table), 10000);
        client.clear();
        QSignalSpy resets(rows_of(table), &QAbstractItemModel::modelReset);
        QSignalSpy removals(rows_of(table), &QAbstractItemModel::rowsRemoved);

        QTest::keyClicks(search, "7ab");
        QCOMPARE(client.calls.size(), 0);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(removals.count(), 0);
        QCOMPARE(rows_of(table)->rowCount(), 10000);
        QVERIFY(matching.size() > 10000 / 7);
        QCOMPARE(column_texts(table, 0), matching);

        search->clear();
        QCOMPARE(client.calls.size(), 0);
        QCOMPARE(row_count(table), 10000);
    }

    // The value and status columns fit their widest text as the header's own fitting would, measured
    // again when a fill brings a wider one, and left alone by a filter.
    void fitted_columns_are_as_wide_as_the_headers_own_fitting() {
        RecordingClient client;
        QVariantList few = cards(3);
        client.reply("admin_get_cards", RecordingClient::items(few));
        AdminUnderTest w(db.get(), &client);
        w->show();
        w.menu_button(5)->click();
        auto* table = named<console_ui::ConsoleTableView>(w.cards, "cards_table");

        auto* reference = new QTableView(table->parentWidget());
        console_ui::style_table(reference);
        reference->setModel(rows_of(table));
        reference->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        reference->show();
        const auto same_widths = [&] {
            QApplication::processEvents();
            for (const int c : {1, 2})
                if (table->columnWidth(c) != reference->columnWidth(c))
                    return false;
            return true;
        };
        QVERIFY(same_widths());
        const int narrow = table->columnWidth(2);

        few.prepend(QVariantMap{{"card_code", "QOVA-500-EEEEEEEEEEEE"},
                                {"amount", 100000.0},
                                {"status", "used"},
                                {"used_at", "2000-01-01 00:00:00"},
                                {"created_at", "t"}});
        client.reply("admin_get_cards", RecordingClient::items(few));
        w.menu_button(5)->click();
        QVERIFY(same_widths());
        QVERIFY(table->columnWidth(2) > narrow);  // 已使用（N天前）

        const int wide_status = table->columnWidth(2);
        named<QLineEdit>(w.cards, "card_search")->setText("0000");
        QApplication::processEvents();
        QCOMPARE(row_count(table), 3);
        QCOMPARE(table->columnWidth(2), wide_status);
    }
};

QOVA_TEST_MAIN(ConsoleTablesTest)
#include "test_console_tables.moc"
