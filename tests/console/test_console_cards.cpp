// Recharge-card page of the administrator window: fetches, status ages, generation and the CSV export.
#include "console_fixture.h"
#include "named_child.h"
#include "store_fixture.h"
#include "temp_runtime.h"
#include "test_main.h"
#include "ui/console/admin_window.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <ctime>

namespace {

// The text form of timestamps, for both back-end records and store rows.
const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Builds one back-end card record. An invalid QVariant leaves amount, status or created_at out, so
// tests can see how missing fields are shown. used_at is always inserted, even when it is invalid.
QVariantMap card(const QString& code, const QVariant& amount, const QVariant& status, const QVariant& used_at,
                 const QVariant& created_at) {
    QVariantMap c{{"card_code", code}};
    if (amount.isValid())
        c.insert("amount", amount);
    if (status.isValid())
        c.insert("status", status);
    c.insert("used_at", used_at);
    if (created_at.isValid())
        c.insert("created_at", created_at);
    return c;
}

// On a failed open, returns a marker instead of empty bytes, so a QCOMPARE against expected
// content fails visibly.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

}  // namespace

// Tests the card page with a RecordingClient standing in for the back end, or with no client so
// the local store is used. The clock is pinned by make.
class ConsoleCardsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempRuntime> runtime;
    std::unique_ptr<StoreFixture> stores;
    // A fresh store is made in init, so cards created by one test never appear in another.
    std::unique_ptr<Database> db;
    std::unique_ptr<FileDialogRecorder> dialogs;
    // A fixed "now": local for back-end records, the same instant in UTC for store rows.
    const QDateTime now = QDateTime(QDate(2024, 6, 1), QTime(12, 0, 0), Qt::LocalTime);

    // Builds and shows an administrator window whose card clock returns now. The clock is set only
    // after construction, so the first fill used the real time; tests that check ages refresh
    // again.
    AdminUnderTest make(APIClient* client) {
        AdminUnderTest w(db.get(), client);
        // The lambda captures a copy of now, so the clock stays fixed after this call returns.
        w.cards->clock = [t = now] { return t; };
        w->show();
        return w;
    }

  private slots:
    void initTestCase() {
        runtime = std::make_unique<TempRuntime>();
        stores = std::make_unique<StoreFixture>();
    }
    void init() {
        db = stores->fresh();
        dialogs = std::make_unique<FileDialogRecorder>();
    }
    void cleanup() { dialogs.reset(); }

    // Age boundaries round down. 59 min 59 s gives 59 minutes, 3600 s gives 1 hour, 1439 minutes
    // gives 23 hours, 1440 gives 1 day, and 14400 minutes gives 10 days. A time in the future or
    // an unreadable time gives plain "已使用" with no age. An unused, empty or missing status all
    // give "未使用".
    void status_text_data() {
        QTest::addColumn<QVariant>("status");
        QTest::addColumn<int>("seconds_ago");  // used_at = now - seconds; INT_MIN: the used_at text below
        QTest::addColumn<QString>("used_text");
        QTest::addColumn<QString>("expected");
        // INT_MIN marks rows whose used_at is the literal text in used_text rather than a time
        // computed from now.
        const int text = std::numeric_limits<int>::min();
        QTest::newRow("unused") << QVariant("unused") << 60 << ""
                                << "未使用";
        QTest::newRow("empty status") << QVariant("") << 60 << ""
                                      << "未使用";
        QTest::newRow("missing status") << QVariant() << 60 << ""
                                        << "未使用";
        QTest::newRow("half a minute") << QVariant("used") << 30 << ""
                                       << "已使用（0分钟前）";
        QTest::newRow("59 minutes") << QVariant("used") << 59 * 60 + 59 << ""
                                    << "已使用（59分钟前）";
        QTest::newRow("60 minutes") << QVariant("used") << 3600 << ""
                                    << "已使用（1小时前）";
        QTest::newRow("1439 minutes") << QVariant("used") << 1439 * 60 << ""
                                      << "已使用（23小时前）";
        QTest::newRow("1440 minutes") << QVariant("used") << 1440 * 60 << ""
                                      << "已使用（1天前）";
        QTest::newRow("ten days") << QVariant("used") << 14400 * 60 << ""
                                  << "已使用（10天前）";
        // Any status other than unused or empty counts as used: 120 s shows as 2 minutes.
        QTest::newRow("any other status") << QVariant("redeemed") << 120 << ""
                                          << "已使用（2分钟前）";
        QTest::newRow("in the future") << QVariant("used") << -120 << ""
                                       << "已使用";
        QTest::newRow("no time") << QVariant("used") << text << ""
                                 << "已使用";
        // Only the exact "yyyy-MM-dd HH:mm:ss" form naming a real moment is read. A 'T' separator,
        // a fraction of a second, a day that does not exist and hour 24 all fall back to no age.
        QTest::newRow("T form") << QVariant("used") << text << "2024-06-01T11:00:00"
                                << "已使用";
        QTest::newRow("with fraction") << QVariant("used") << text << "2024-06-01 11:00:00.5"
                                       << "已使用";
        QTest::newRow("no such day") << QVariant("used") << text << "2024-02-30 11:00:00"
                                     << "已使用";
        QTest::newRow("no such hour") << QVariant("used") << text << "2024-06-01 24:00:00"
                                      << "已使用";
    }
    // Each row is checked twice. With utc set, the text is now in UTC shifted back; without it,
    // the text is local time. The expected result is the same in both runs, so the flag must
    // decide how the text is read.
    void status_text() {
        QFETCH(QVariant, status);
        QFETCH(int, seconds_ago);
        QFETCH(QString, used_text);
        QFETCH(QString, expected);
        auto w = make(nullptr);
        for (const bool utc : {true, false}) {
            QString used = used_text;
            if (seconds_ago != std::numeric_limits<int>::min())
                used = (utc ? now.toUTC() : now).addSecs(-seconds_ago).toString(kFormat);
            QVariantMap c{{"used_at", used}};
            if (status.isValid())
                c.insert("status", status);
            QCOMPARE(w.cards->card_status_text(c, utc), expected);
        }
    }

    // Back-end rows are read as local time and store rows as UTC. 90 minutes rounds down to "1小时前"
    // either way.
    void table_ages_follow_the_source_of_the_row() {
        // Back-end records are local times, store rows UTC times; both were used 90 minutes ago.
        const QString local_used = now.addSecs(-90 * 60).toString(kFormat);
        const QString utc_used = now.toUTC().addSecs(-90 * 60).toString(kFormat);
        RecordingClient client;
        client.reply("admin_get_cards",
                     RecordingClient::items(
                         {card("QOVA-500-AAAAAAAAAAAA", 50.0, "used", local_used, "c1"),
                          card("QOVA-500-BBBBBBBBBBBB", QVariant(), QVariant(), QVariant(), QVariant())}));
        auto w = make(&client);
        w.cards->refresh_cards_table();
        QCOMPARE(row_texts(named<QTableView>(w.cards, "cards_table"), 0),
                 (QStringList{"QOVA-500-AAAAAAAAAAAA", "50", "已使用（1小时前）", local_used, "c1"}));
        QCOMPARE(row_texts(named<QTableView>(w.cards, "cards_table"), 1),
                 (QStringList{"QOVA-500-BBBBBBBBBBBB", "0", "未使用", "", ""}));

        // The store row's used_at is UTC text, so it reads as 90 minutes old only if it is taken
        // as UTC.
        exec_sql(*db,
                 "INSERT INTO recharge_cards (card_code, amount, status, used_at) VALUES "
                 "('QOVA-500-CCCCCCCCCCCC', 50.0, 'used', ?)",
                 {utc_used});
        auto local = make(nullptr);
        local.cards->refresh_cards_table();  // the clock was fixed after the first fill
        // Only the first four columns are compared.
        QCOMPARE(row_texts(named<QTableView>(local.cards, "cards_table"), 0).mid(0, 4),
                 (QStringList{"QOVA-500-CCCCCCCCCCCC", "50", "已使用（1小时前）", utc_used}));
    }

    // One fill reads every back-end record against the current local time, each in the offset its own
    // local time had: across a clock change the ages differ from the wall-clock difference.
    void local_ages_across_a_clock_change() {
        // qgetenv returns a null array when TZ is unset. That case is told apart from an empty
        // value so the environment can be restored exactly.
        const QByteArray old_tz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        // tzset makes the C library read the new TZ value.
        tzset();
        RecordingClient client;
        client.reply("admin_get_cards",
                     RecordingClient::items({card("C1", 50.0, "used", "2024-03-31 01:30:00", "t"),
                                             card("C2", 50.0, "used", "2024-03-31 03:30:00", "t"),
                                             card("C3", 50.0, "used", "2024-03-31 01:45:00", "t")}));
        // The window is built directly rather than through make, because the clock here is a UTC
        // instant in the zone just set.
        AdminUnderTest w(db.get(), &client);
        // 12:00 summer time is 10:00 UTC; 01:30 winter time 00:30 UTC, 03:30 summer time 01:30 UTC,
        // 01:45 winter time 00:45 UTC.
        w.cards->clock = [] { return QDateTime(QDate(2024, 3, 31), QTime(10, 0), Qt::UTC); };
        w.cards->refresh_cards_table();
        const QStringList ages = column_texts(named<QTableView>(w.cards, "cards_table"), 2);
        // The zone is restored before QCOMPARE, because a failing QCOMPARE returns from the
        // function and would leave TZ changed for later tests.
        if (old_tz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", old_tz);
        tzset();
        // C1 is 10:00 − 00:30 UTC = 9 h 30 → 9 hours, although the wall clock shows 10 h 30. C2 is
        // 8 h 30 → 8. C3 is 9 h 15 → 9, so the earlier-looking 01:45 is the same age as 01:30.
        QCOMPARE(ages, (QStringList{"已使用（9小时前）", "已使用（8小时前）", "已使用（9小时前）"}));
    }

    void value_choice_refetches_and_search_narrows_in_place() {
        RecordingClient client;
        client.reply("admin_get_cards",
                     RecordingClient::items({card("QOVA-500-AB0000000001", 50.0, "unused", "", "c1"),
                                             card("QOVA-500-CD0000000002", 50.0, "unused", "", "c2"),
                                             card("QOVA-500-0000000AB003", 50.0, "unused", "", "c3")}));
        auto w = make(&client);
        // Building the window fetches the cards exactly once.
        QCOMPARE(client.calls_of("admin_get_cards").size(), 1);  // once while building
        auto* table = named<QTableView>(w.cards, "cards_table");
        QCOMPARE(row_count(table), 3);
        client.clear();

        // Each keystroke narrows the rows already fetched: no fetch, the shown rows in their order.
        QTest::keyClicks(named<QLineEdit>(w.cards, "card_search"), " a");
        QCOMPARE(client.calls.size(), 0);
        QCOMPARE(row_count(table), 3);
        QTest::keyClicks(named<QLineEdit>(w.cards, "card_search"), "b");
        QCOMPARE(client.calls.size(), 0);
        QCOMPARE(column_texts(table, 0), (QStringList{"QOVA-500-AB0000000001", "QOVA-500-0000000AB003"}));
        // "%" is matched as a literal character, not as a wildcard, and no code contains it.
        QTest::keyClicks(named<QLineEdit>(w.cards, "card_search"), "%");  // a plain character
        QCOMPARE(row_count(table), 0);
        // Backspace leaves the search text at " ab".
        QTest::keyClick(named<QLineEdit>(w.cards, "card_search"), Qt::Key_Backspace);

        // A new value fetches every card of it again; the search text still narrows them.
        named<QComboBox>(w.cards, "card_amount")->setCurrentIndex(2);
        QCOMPARE(column_texts(table, 0), (QStringList{"QOVA-500-AB0000000001", "QOVA-500-0000000AB003"}));
        named<QLineEdit>(w.cards, "card_search")->clear();
        QCOMPARE(row_count(table), 3);
        QList<QVariantList> args;
        for (const RecordingClient::Call& c : client.calls)
            args << c.args;
        QCOMPARE(client.ops(), QStringList{"admin_get_cards"});
        // The single fetch carries the value 500.0 and an empty second argument, so the search
        // text is never sent to the back end.
        QCOMPARE(args, (QList<QVariantList>{{500.0, ""}}));
    }

    // With no client the store is read. It holds three 50-point and two 100-point cards, and the
    // default value shows only the three.
    void search_narrows_the_local_table() {
        db->batch_create_recharge_cards(50.0, 3);
        db->batch_create_recharge_cards(100.0, 2);
        const QString code =
            db->get_recharge_cards_by_amount(50.0).first().toMap().value("card_code").toString();
        auto w = make(nullptr);
        QCOMPARE(row_count(named<QTableView>(w.cards, "cards_table")), 3);
        // The code's last 12 characters in lower case still match exactly one card, which shows
        // that store codes are matched regardless of case.
        QTest::keyClicks(named<QLineEdit>(w.cards, "card_search"), code.right(12).toLower());
        QCOMPARE(column_texts(named<QTableView>(w.cards, "cards_table"), 0), QStringList{code});
        named<QLineEdit>(w.cards, "card_search")->clear();
        // Index 1 is the 100-point value, which has two cards.
        named<QComboBox>(w.cards, "card_amount")->setCurrentIndex(1);
        QCOMPARE(row_count(named<QTableView>(w.cards, "cards_table")), 2);
    }

    void generation_through_the_back_end() {
        RecordingClient client;
        // The reply reports 98 created although 100 are asked for; the message must use the back
        // end's count.
        client.reply("admin_generate_cards", RecordingClient::ok({{"created", 98}}));
        auto w = make(&client);
        client.clear();
        // The value change itself fetches, so the calls are cleared again just before the click.
        named<QComboBox>(w.cards, "card_amount")->setCurrentIndex(1);
        named<QSpinBox>(w.cards, "card_count")->setValue(100);
        client.clear();
        QTest::mouseClick(named<QPushButton>(w.cards, "generate_cards_button"), Qt::LeftButton);
        // A successful generation is followed by a new fetch of the list; the failing call below
        // makes no such fetch.
        QCOMPARE(client.ops(), (QStringList{"admin_generate_cards", "admin_get_cards"}));
        QCOMPARE(client.calls.first().args, (QVariantList{100.0, 100}));
        QCOMPARE(dialogs->last().title, QStringLiteral("完成"));
        QCOMPARE(dialogs->last().text, QStringLiteral("已生成 98 张 100 点卡密。"));

        client.reply("admin_generate_cards", RecordingClient::fail("数量超限"));
        client.clear();
        dialogs->clear();
        w.cards->generate_cards();
        QCOMPARE(client.ops(), QStringList{"admin_generate_cards"});
        // The failure message is the prefix followed by the back end's reason.
        QCOMPARE(dialogs->texts(), QStringList{"生成失败：数量超限"});
    }

    // Without a client, generation writes to the store.
    void generation_in_the_local_store() {
        auto w = make(nullptr);
        named<QSpinBox>(w.cards, "card_count")->setValue(3);
        w.cards->generate_cards();
        QCOMPARE(dialogs->last().text, QStringLiteral("已生成 3 张 50 点卡密。"));
        QCOMPARE(row_count(named<QTableView>(w.cards, "cards_table")), 3);
        for (const QString& code : column_texts(named<QTableView>(w.cards, "cards_table"), 0))
            QVERIFY2(QRegularExpression("^QOVA-500-[0-9A-F]{12}$").match(code).hasMatch(), qPrintable(code));
    }

    void export_is_byte_exact() {
        RecordingClient client;
        client.reply(
            "admin_get_cards",
            RecordingClient::items(
                {card("QOVA-500-AAAAAAAAAAAA", 50.0, "used", "2024-05-01 10:00:00", "2024-05-01 09:00:00"),
                 card("odd,\"code\"", QVariant(), "", QVariant(), "two\r\nlines"),
                 card("QOVA-500-CCCCCCCCCCCC", 0.15, "unused", "", "2024-05-01 08:00:00")}));
        auto w = make(&client);
        // The search text narrows only the screen; the export fetches and writes every card of the
        // value.
        named<QLineEdit>(w.cards, "card_search")->setText("zzz");  // plays no part in the export
        const QString target = runtime->path("export/cards.csv");
        QDir().mkpath(runtime->path("export"));
        {
            QFile old(target);  // an existing file is replaced and loses its wider permissions
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old content that is longer than nothing");
            old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                               QFileDevice::ReadOther);
        }
        dialogs->file_answers << target;
        client.clear();
        QTest::mouseClick(named<QPushButton>(w.cards, "export_cards_button"), Qt::LeftButton);

        // The export fetches afresh with the value 50.0 and a null QString as the second argument.
        QCOMPARE(client.ops(), QStringList{"admin_get_cards"});
        QCOMPARE(client.calls.first().args, (QVariantList{50.0, QString()}));
        QCOMPARE(dialogs->calls.first().title, QStringLiteral("导出卡密"));
        // The proposed path is the current directory plus a name that carries the value.
        QCOMPARE(dialogs->last_dir, QDir::current().filePath("cards_50.csv"));
        QCOMPARE(dialogs->last_filter, QStringLiteral("CSV 文件 (*.csv)"));
        // Rows end in CRLF. A field holding a comma, quote or line break is wrapped in quotes,
        // with inner quotes doubled. A missing amount becomes "0.0" and an empty status becomes
        // "unused". 50 is written as "50.0" while 0.15 keeps both decimals.
        const QByteArray expected =
            "card_code,amount,status,used_at,created_at\r\n"
            "QOVA-500-AAAAAAAAAAAA,50.0,used,2024-05-01 10:00:00,2024-05-01 09:00:00\r\n"
            "\"odd,\"\"code\"\"\",0.0,unused,,\"two\r\nlines\"\r\n"
            "QOVA-500-CCCCCCCCCCCC,0.15,unused,,2024-05-01 08:00:00\r\n";
        // The exact comparison also shows that the longer old content left no tail behind.
        QCOMPARE(read_all(target), expected);
        // The user bits are masked off because they describe the current user rather than the
        // file's mode. What remains must be owner read and write only, so the group and other read
        // bits set above are gone.
        QCOMPARE(QFile(target).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(dialogs->last().kind, QStringLiteral("information"));
        QCOMPARE(dialogs->last().title, QStringLiteral("导出成功"));
        // The success text gives the count of exported cards, three, and the path.
        QCOMPARE(dialogs->last().text, QStringLiteral("已导出 3 条卡密到：\n") + target);
    }

    // Combo index 0, 1 and 2 select the values 50, 100 and 500.
    void export_proposes_the_value_in_its_name_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("amount");
        QTest::newRow("50") << 0 << "cards_50.csv" << 50.0;
        QTest::newRow("100") << 1 << "cards_100.csv" << 100.0;
        QTest::newRow("500") << 2 << "cards_500.csv" << 500.0;
    }
    // With the store as the source, the proposed name and the codes follow the chosen value.
    void export_proposes_the_value_in_its_name() {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(double, amount);
        db->batch_create_recharge_cards(amount, 2);
        auto w = make(nullptr);
        named<QComboBox>(w.cards, "card_amount")->setCurrentIndex(index);
        const QString target = runtime->path(name);
        dialogs->file_answers << target;
        w.cards->export_cards();
        QCOMPARE(dialogs->last_dir, QDir::current().filePath(name));
        const QList<QByteArray> lines = read_all(target).split('\n');
        QCOMPARE(lines.size(), 4);  // header, two cards, the empty rest after the last line end
        // The middle part of each code is the value times ten: 50 → 500, 100 → 1000, 500 → 5000.
        QVERIFY(lines.at(1).startsWith("QOVA-" + QByteArray::number(amount * 10) + "-"));
        // The amount has one decimal, an unused card has an empty used_at, and created_at begins
        // with "20".
        QVERIFY(lines.at(1).contains("," + console_amount(amount) + ",unused,,20"));
        QFile::remove(target);
    }

    // Three ways the export stops before writing anything: no cards of the value, a refused fetch,
    // and a cancelled save dialog.
    void export_stops_early() {
        RecordingClient client;
        auto w = make(&client);
        // An empty list gives an information message and never opens the save dialog.
        w.cards->export_cards();  // no card of the value
        QCOMPARE(dialogs->texts(), QStringList{"当前面额暂无可导出卡密。"});
        QCOMPARE(dialogs->count("save_file"), 0);

        client.reply("admin_get_cards", RecordingClient::fail("拒绝访问"));
        dialogs->clear();
        w.cards->export_cards();
        // A refused fetch gives a warning with the back end's reason.
        QCOMPARE(dialogs->texts("warning"), QStringList{"获取卡密失败：拒绝访问"});

        client.reply("admin_get_cards", RecordingClient::items({card("C1", 50.0, "unused", "", "t")}));
        dialogs->clear();
        // No file answer is queued, so the save dialog comes back as cancelled; it is the only
        // dialog, and no message follows it.
        w.cards->export_cards();  // cancelled in the dialog
        QCOMPARE(dialogs->count("save_file"), 1);
        QCOMPARE(dialogs->calls.size(), 1);
    }

    // The chosen path points into a folder that does not exist, so the write fails.
    void a_failed_write_is_not_reported_as_success() {
        RecordingClient client;
        client.reply("admin_get_cards", RecordingClient::items({card("C1", 50.0, "unused", "", "t")}));
        auto w = make(&client);
        dialogs->file_answers << runtime->path("missing-folder/cards_50.csv");
        w.cards->export_cards();
        QCOMPARE(dialogs->count("information"), 0);
        QCOMPARE(dialogs->last().kind, QStringLiteral("warning"));
        QCOMPARE(dialogs->last().title, QStringLiteral("导出失败"));
        // No file is created at the failed path.
        QVERIFY(!QFile::exists(runtime->path("missing-folder/cards_50.csv")));
    }

    // A store export lists used and unused cards together; one of the two 100-point cards is
    // redeemed first.
    void local_export_lists_used_and_unused_cards() {
        const qint64 supplier = add_supplier(*db, "sup", "公司");
        db->batch_create_recharge_cards(100.0, 2);
        const QString code =
            db->get_recharge_cards_by_amount(100.0).first().toMap().value("card_code").toString();
        QVERIFY(db->redeem_recharge_card(supplier, code, "supplier").ok);
        auto w = make(nullptr);
        named<QComboBox>(w.cards, "card_amount")->setCurrentIndex(1);
        const QString target = runtime->path("local.csv");
        dialogs->file_answers << target;
        w.cards->export_cards();
        const QByteArray csv = read_all(target);
        // Three CRLFs: the header and the two cards.
        QCOMPARE(csv.count("\r\n"), 3);
        // The redeemed card carries a used_at that begins with "20"; the unused one has an empty
        // field.
        QVERIFY(csv.contains(code.toUtf8() + ",100.0,used,20"));
        QVERIFY(csv.contains(",100.0,unused,,20"));
        // The file must not start with the UTF-8 byte order mark.
        QVERIFY(!csv.startsWith("\xEF\xBB\xBF"));
    }

  private:
    // Formats an amount with one decimal, matching how the export writes amounts.
    static QByteArray console_amount(double amount) { return QByteArray::number(amount, 'f', 1); }
};

QOVA_TEST_MAIN(ConsoleCardsTest)
#include "test_console_cards.moc"
