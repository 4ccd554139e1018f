// The administrator's users, ledger and card tables as they grow: what a fill, a search keystroke and
// the fitted columns cost in widgets, fetches and model resets.
#include "console_fixture.h"
#include "core/api_reply.h"
#include "core/http_client.h"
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

#include <ctime>

namespace {

// Builds n user maps with ids counting down from n to 1, so the first map has the highest id. Only
// id 1 is an admin, and the balance is i * 1.5, so id 3 gets 4.5.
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

// Builds n ledger maps with ids from n down to 1. Names repeat because the suffix is i % 20, so id
// 21 and id 1 share a name. Ids divisible by three are recharges of 50.0 and the rest are consumes
// of -1.2: id 6 is a recharge and id 7 a consume.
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
        // Writes the index in hexadecimal, padded with zeros to twelve digits and upper-cased, so
        // i = 26 gives 00000000001A.
        QString tail = QStringLiteral("%1").arg(i, 12, 16, QLatin1Char('0')).toUpper();
        // The first three digits stay zero for any index below 16^9, so overwriting them keeps
        // codes distinct. For example, i = 0 becomes 7AB000000000 and i = 7 becomes 7AB000000007.
        if (i % 7 == 0)
            tail.replace(0, 3, QStringLiteral("7AB"));
        // Odd indices are used cards with a used_at time; even ones are unused with an empty
        // used_at.
        out << QVariantMap{{"card_code", QStringLiteral("QOVA-500-") + tail},
                           {"amount", 50.0},
                           {"status", i % 2 ? "used" : "unused"},
                           {"used_at", i % 2 ? "2024-05-01 10:00:00" : ""},
                           {"created_at", "2024-05-01 09:00:00"}};
    }
    return out;
}

// The cells as the pages made them from whole row maps, before rows were read column by column.
QStringList user_cells(const QVariantMap& u) {
    // The balance always gets two decimals. The role text is chosen by is_admin == 1, so an
    // is_admin of 2 or 0 takes the second text.
    return {u.value("id").toString(),
            u.value("username").toString(),
            u.value("email").toString(),
            QString::number(u.value("balance").toDouble(), 'f', 2),
            u.value("is_admin").toInt() == 1 ? QStringLiteral("管理员") : QStringLiteral("普通用户"),
            u.value("created_at").toString()};
}
// The type and amount go through the page's own static formatters, so this list fixes the column
// order without restating those texts. The id comes last here, though it comes first in the items.
QStringList ledger_cells(const QVariantMap& t) {
    return {t.value("created_at").toString(),
            t.value("username").toString(),
            AdminTransactionsPage::transaction_type_text(t.value("type").toString()),
            AdminTransactionsPage::signed_amount_text(t.value("amount").toDouble()),
            t.value("description").toString(),
            t.value("id").toString()};
}
// The amount is shown with no decimals, so 50.0 gives "50". The status comes from the page with
// the utc flag: the store test passes true and the remote items pass false.
QStringList card_cells(const QVariantMap& c, const AdminCardsPage& page, bool utc) {
    return {c.value("card_code").toString(), QString::number(c.value("amount").toDouble(), 'f', 0),
            page.card_status_text(c, utc), c.value("used_at").toString(), c.value("created_at").toString()};
}

// Collects row_texts for each row index below row_count, giving one string list per row to compare
// whole tables at once.
QList<QStringList> all_rows(const QTableView* table) {
    QList<QStringList> out;
    for (int r = 0; r < row_count(table); ++r)
        out << row_texts(table, r);
    return out;
}

// Rows of every kind a store holds: unicode, quotes and line breaks, NULLs, texts in number columns,
// numbers and bytes in text columns, times with and without a zone, in the future, across a clock change.
void store_odd_rows(const Database& db) {
    // Each row puts some column outside its usual type. The rows hold a NULL balance, the text
    // 'abc' as a balance, a blob and a 0 as created_at, and is_admin values of 2 or 0.6.
    exec_sql(db,
             "INSERT INTO users (username, email, password_hash, balance, is_admin, created_at) VALUES "
             "('张三🙂', 'z@x', 'x', 12.345, 1, '2024-05-01 09:00:00'),"
             "('b,\"q\"', 'b\n@x', 'x', NULL, NULL, NULL),"
             "('c', 'c@x', 'x', 'abc', '1', '2024-05-01T09:00:00+08:00'),"
             "('d', 'd@x', 'x', -0.004, 2, 0),"
             "('e', 'e@x', 'x', 1e300, 1.0, X'E4B8AD'),"
             "('f', 'f@x', 'x', 7, 0.6, '2024-05-01 09:00:00')");
    // The CTE crosses its five rows with the two users named in the WHERE clause, so ten
    // transactions are stored, as the test's ledger.size() == 10 expects.
    exec_sql(db,
             "WITH t(type, amount, description, created_at) AS (VALUES "
             "('recharge', 50, '管理员手动充值', '2024-05-01 09:00:00'),"
             "('preconsume', -0.001, NULL, NULL),"
             "('weird', 'x', '多行\n说明,\"引号\"', '2024-03-31 02:30:00'),"
             "('', 1e20, '', X'00'),"
             "('refund', -2.5, '🙂', '2024-05-01 09:00:00')) "
             "INSERT INTO transactions (user_id, type, amount, description, created_at) "
             "SELECT id, t.type, t.amount, t.description, t.created_at FROM users, t "
             "WHERE users.username IN ('张三🙂', 'c')");
    // There are eleven cards, ten of them stored with an amount of 50 as integer, text or real.
    // The test expects ten from a search at 50.0, so only the card of 100 drops out.
    exec_sql(db,
             "INSERT INTO recharge_cards (card_code, amount, status, used_at, created_at) VALUES "
             "('QOVA-500-000000000001', 50, 'used', '2024-03-31 01:30:00', '2024-01-01 00:00:00'),"
             "('QOVA-500-000000000002', '50', 'used', '2024-03-31 03:30:00', '2024-01-01 00:00:00'),"
             "('QOVA-500-000000000003', 50.0, NULL, NULL, NULL),"
             "('QOVA-500-000000000004', 50, 'USED', '2024-03-31T01:30:00', 'x'),"
             "('QOVA-500-000000000005', 50, 'used', 'garbage', '2024-01-02 00:00:00'),"
             "('QOVA-500-000000000006', 50, 'used', '2030-01-01 00:00:00', '2024-01-02 00:00:00'),"
             "('QOVA-500-000000000007', 50, 'used', 5, 7),"
             "('QOVA-500-000000000008', 50, '', '', ''),"
             "('QOVA-500-000000000009', 50, 'used', '2024-03-31 11:59:30', X'E4B8AD'),"
             "('QOVA-500-卡🙂', 50, 'unused', NULL, '2024-01-03 00:00:00'),"
             "('QOVA-100-000000000001', 100, 'used', '2024-03-31 01:30:00', '2024-01-01 00:00:00')");
}

// Answers the listings with one JSON text, read as the client reads a reply off the wire.
class JsonListingClient : public APIClient {
  public:
    // The raw reply text that every listing returns until the test replaces it.
    QByteArray body;
    // Wraps the body in a 200 response and runs it through read_api_reply under the given path, so
    // the items are parsed as a network reply would be.
    ApiResult answer(const QString& path) {
        http::Response resp;
        resp.status = 200;
        resp.body = body;
        return read_api_reply(*this, path, resp, QStringLiteral("失败"), true);
    }
    // Each listing ignores its filters and answers from the same body, so users, ledger and cards
    // all read identical items.
    ApiResult admin_get_users() override { return answer(QStringLiteral("/admin/users")); }
    ApiResult admin_get_transactions(std::optional<int>) override {
        return answer(QStringLiteral("/admin/transactions"));
    }
    ApiResult admin_get_cards(std::optional<double>, const QString&) override {
        return answer(QStringLiteral("/admin/cards"));
    }
};

// Items of every kind a reply may hold, one set of fields for all three listings: unicode, nulls,
// missing fields, texts for numbers and numbers for texts, arrays and objects, a repeated key, an item
// that is no object, local times across a clock change.
const char* const kOddItems =
    "{\"items\": ["
    "  {\"id\": 1, \"username\": \"张三🙂\", \"email\": null, \"balance\": \"12.5\", \"is_admin\": true,"
    "   \"created_at\": \"2024-05-01T09:00:00+08:00\", \"card_code\": \"QOVA-500-卡\", \"amount\": 50, "
    "\"status\": \"used\","
    "   \"used_at\": \"2024-03-31 01:30:00\", \"type\": \"recharge\", \"description\": "
    "\"多行\\n说明,\\\"引号\\\"\"},"
    "  {},"
    "  5,"
    "  {\"id\": 1e20, \"amount\": -0.001, \"balance\": 1.005, \"is_admin\": 1.0, \"status\": \"USED\","
    "   \"used_at\": \"2024-03-31 03:30:00\", \"username\": [\"x\"], \"created_at\": {\"a\": 1}, \"type\": "
    "\"preconsume\"},"
    "  {\"id\": \"7\", \"id\": \"8\", \"amount\": \"x\", \"is_admin\": \"1\", \"status\": null, \"used_at\": "
    "12, \"type\": null},"
    "  {\"amount\": 9007199254740993, \"status\": \"used\", \"used_at\": \"2030-01-01 00:00:00\", "
    "\"is_admin\": 2,"
    "   \"card_code\": \"\", \"description\": \"\", \"type\": \"refund\", \"created_at\": \"\"},"
    "  {\"status\": \"used\", \"used_at\": \"2024-03-31 11:59:30\", \"amount\": 1e300, \"balance\": -0.004}"
    "], \"total\": 7}";

// Returns the source model when the table sits on a proxy. This lets spies and row counts see the
// full data rather than the filtered view.
QAbstractItemModel* rows_of(QTableView* table) {
    auto* proxy = qobject_cast<QAbstractProxyModel*>(table->model());
    return proxy ? proxy->sourceModel() : table->model();
}

}  // namespace

// Each slot builds an AdminUnderTest on a fresh database, with a client whose replies the slot
// chooses. It then reads the tables by object name.
class ConsoleTablesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempRuntime> runtime;
    // Made once in initTestCase; each init draws a fresh database from it.
    std::unique_ptr<StoreFixture> stores;
    std::unique_ptr<Database> db;
    // Recreated in every init and dropped in cleanup, so no test sees another's dialogs.
    std::unique_ptr<DialogRecorder> dialogs;

    // One listing under test. op is the client operation whose reply fills it, name is the table's
    // object name, records builds n rows, page picks the page widget and menu is the index of the
    // button that opens it.
    struct Table {
        QString op;
        QString name;
        QVariantList (*records)(int);
        QWidget* (*page)(const AdminUnderTest&);
        int menu;
    };
    // Users open from menu button 1, transactions from 4 and cards from 5.
    static QList<Table> tables() {
        return {{"admin_get_users", "users_table", users,
                 [](const AdminUnderTest& w) -> QWidget* { return w.users; }, 1},
                {"admin_get_transactions", "transactions_table", ledger,
                 [](const AdminUnderTest& w) -> QWidget* { return w.transactions; }, 4},
                {"admin_get_cards", "cards_table", cards,
                 [](const AdminUnderTest& w) -> QWidget* { return w.cards; }, 5}};
    }

  private slots:
    // The runtime and the store fixture are shared by all slots; only the database is renewed per
    // test.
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
            // Counts child widgets once the first fill's events have run. This count is the
            // baseline that 10,000 rows must not raise.
            const int widgets = table->findChildren<QWidget*>().size();

            client.reply(t.op, RecordingClient::items(t.records(10000)));
            // The spies attach only after the first fill, so they count only the second fill's
            // signals.
            QSignalSpy resets(rows_of(table), &QAbstractItemModel::modelReset);
            QSignalSpy inserts(rows_of(table), &QAbstractItemModel::rowsInserted);
            w.menu_button(t.menu)->click();
            QApplication::processEvents();
            QCOMPARE(row_count(table), 10000);
            // Exactly one reset and no insertions: the 10,000 rows must arrive in a single model
            // reset.
            QCOMPARE(resets.count(), 1);
            QCOMPARE(inserts.count(), 0);
            QVERIFY2(table->findChildren<QWidget*>().size() == widgets, qPrintable(t.name));
            QVERIFY(!row_texts(table, 9999).at(0).isEmpty());
            table->scrollToBottom();
            QApplication::processEvents();
            // After scrolling to the bottom, the row just above the viewport's lower edge must be
            // at least 9990, that is, among the last ten rows.
            QCOMPARE(table->rowAt(table->viewport()->height() - 2) >= 9990, true);
            QVERIFY2(table->findChildren<QWidget*>().size() == widgets, qPrintable(t.name));
        }
    }

    // A keystroke narrows the cards already there: no fetch, the model keeps its rows, the filter shows
    // the matching ones in their order.
    void a_search_keystroke_does_not_refill_the_cards() {
        RecordingClient client;
        // The expected matches are the codes containing 7AB, in generation order. There are 1429
        // multiples of seven below 10,000. Indexes such as 1963, which is 0x7AB and not a multiple
        // of seven, hold 7AB by themselves.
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
        // Forgets the first fill's calls, so only calls made by the keystrokes are counted.
        client.clear();
        QSignalSpy resets(rows_of(table), &QAbstractItemModel::modelReset);
        QSignalSpy removals(rows_of(table), &QAbstractItemModel::rowsRemoved);

        // The codes are upper-case and the keys are lower-case, so the expected rows only appear
        // if the filter ignores case.
        QTest::keyClicks(search, "7ab");
        QCOMPARE(client.calls.size(), 0);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(removals.count(), 0);
        // The source model keeps all 10,000 rows; only the view narrows.
        QCOMPARE(rows_of(table)->rowCount(), 10000);
        QVERIFY(matching.size() > 10000 / 7);
        QCOMPARE(column_texts(table, 0), matching);

        // Clearing the search must bring every row back without a fetch.
        search->clear();
        QCOMPARE(client.calls.size(), 0);
        QCOMPARE(row_count(table), 10000);
    }

    // Rows read column by column give every cell the whole row maps gave, in the same order, from the
    // store and from the back end's items (which may lack fields or hold other types).
    void column_reading_gives_the_cells_of_the_row_maps() {
        // The old TZ is saved so it can be restored. tzset makes the C library read the new zone
        // at once, so local-time conversions follow it.
        const QByteArray old_tz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
        store_odd_rows(*db);
        // A fixed UTC clock, so status texts that depend on elapsed time come out the same on
        // every run.
        const auto now = [] { return QDateTime(QDate(2024, 3, 31), QTime(10, 0), Qt::UTC); };
        const QVariantList users = db->get_all_users();
        const QVariantList ledger = db->get_all_transactions();
        const QVariantList cards = db->search_recharge_cards(QString(), 50.0);
        // Requires at least the six users inserted above, ten transactions and the ten cards of
        // 50.
        QVERIFY(users.size() >= 6 && ledger.size() == 10 && cards.size() == 10);

        AdminUnderTest local(db.get());
        // The clock must be set before the refresh, or the first fill's statuses would use the
        // real time.
        local.cards->clock = now;
        local.cards->refresh_cards_table();
        QList<QStringList> expected;
        for (const QVariant& u : users)
            expected << user_cells(u.toMap());
        QCOMPARE(all_rows(named<QTableView>(local.users, "users_table")), expected);
        expected.clear();
        for (const QVariant& t : ledger)
            expected << ledger_cells(t.toMap());
        QCOMPARE(all_rows(named<QTableView>(local.transactions, "transactions_table")), expected);
        expected.clear();
        for (const QVariant& c : cards)
            expected << card_cells(c.toMap(), *local.cards, true);
        QCOMPARE(all_rows(named<QTableView>(local.cards, "cards_table")), expected);

        // Items as a back end may send them: the store's rows, and rows short of fields or odd in type.
        const QVariantList odd{QVariantMap{},
                               QVariantMap{{"id", true},
                                           {"amount", "12.5"},
                                           {"balance", QVariantList{1}},
                                           {"status", "used"},
                                           {"used_at", "2024-03-31 01:59:00"}},
                               QVariantMap{{"username", QVariant()}, {"is_admin", "1"}, {"type", 3}}};
        // The back end is given the store's rows followed by the odd items, for all three
        // listings.
        RecordingClient client;
        client.reply("admin_get_users", RecordingClient::items(users + odd));
        client.reply("admin_get_transactions", RecordingClient::items(ledger + odd));
        client.reply("admin_get_cards", RecordingClient::items(cards + odd));
        AdminUnderTest remote(db.get(), &client);
        remote.cards->clock = now;
        remote.cards->refresh_cards_table();
        expected.clear();
        for (const QVariant& u : users + odd)
            expected << user_cells(u.toMap());
        QCOMPARE(all_rows(named<QTableView>(remote.users, "users_table")), expected);
        expected.clear();
        for (const QVariant& t : ledger + odd)
            expected << ledger_cells(t.toMap());
        QCOMPARE(all_rows(named<QTableView>(remote.transactions, "transactions_table")), expected);
        expected.clear();
        for (const QVariant& c : cards + odd)
            expected << card_cells(c.toMap(), *remote.cards, false);
        const QList<QStringList> shown = all_rows(named<QTableView>(remote.cards, "cards_table"));

        // TZ is restored before the comparison, because a failing QCOMPARE returns from the slot
        // and would otherwise leave the zone changed for later tests.
        if (old_tz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", old_tz);
        tzset();
        QCOMPARE(shown, expected);
    }

    // A listing's reply read field by field off its JSON gives every cell its items' maps gave.
    void reply_reading_gives_the_cells_of_the_item_maps() {
        const QByteArray old_tz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
        JsonListingClient client;
        client.body = kOddItems;
        AdminUnderTest w(db.get(), &client);
        // The same fixed clock as the store test, set before the refresh so the card statuses use
        // it.
        w.cards->clock = [] { return QDateTime(QDate(2024, 3, 31), QTime(10, 0), Qt::UTC); };
        w.users->refresh_users_table();
        w.transactions->refresh_transactions_table();
        w.cards->refresh_cards_table();
        QList<QStringList> users, ledger, cards;
        // The expected cells come from the client's own parse of the same body. Each item feeds
        // all three cell builders, since one set of fields serves every listing.
        for (const QVariant& item : client.answer(QStringLiteral("/admin/users")).items()) {
            users << user_cells(item.toMap());
            ledger << ledger_cells(item.toMap());
            cards << card_cells(item.toMap(), *w.cards, false);
        }
        const QList<QStringList> shown_cards = all_rows(named<QTableView>(w.cards, "cards_table"));
        // Restored before any comparison for the same reason as in the previous test: a failing
        // QCOMPARE leaves the slot early.
        if (old_tz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", old_tz);
        tzset();
        // There are seven items in all: the empty object and the bare 5 also count as rows.
        QCOMPARE(users.size(), 7);
        QCOMPARE(all_rows(named<QTableView>(w.users, "users_table")), users);
        QCOMPARE(all_rows(named<QTableView>(w.transactions, "transactions_table")), ledger);
        QCOMPARE(shown_cards, cards);

        // Items that are no list make an empty table, as they made no maps.
        client.body = "{\"items\": {\"id\": 1}}";
        w.users->refresh_users_table();
        QCOMPARE(row_count(named<QTableView>(w.users, "users_table")), 0);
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

        // A plain table is styled the same way, shares the cards' source model and lets its header
        // fit to contents. It is the measure the page's widths must match.
        auto* reference = new QTableView(table->parentWidget());
        console_ui::style_table(reference);
        reference->setModel(rows_of(table));
        reference->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        reference->show();
        // Only columns 1 and 2, amount and status, are compared after pending events have run.
        const auto same_widths = [&] {
            QApplication::processEvents();
            for (const int c : {1, 2})
                if (table->columnWidth(c) != reference->columnWidth(c))
                    return false;
            return true;
        };
        QVERIFY(same_widths());
        const int narrow = table->columnWidth(2);

        // A six-digit amount and a used time far in the past give wider amount and status texts
        // than the three generated cards.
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
        // The three generated codes, 7AB000000000, 000000000001 and 000000000002, all contain
        // 0000, while the EEEE card does not. So the filter keeps three rows, and the status
        // column must keep the width the wide card gave it.
        named<QLineEdit>(w.cards, "card_search")->setText("0000");
        QApplication::processEvents();
        QCOMPARE(row_count(table), 3);
        QCOMPARE(table->columnWidth(2), wide_status);
    }
};

QOVA_TEST_MAIN(ConsoleTablesTest)
#include "test_console_tables.moc"
