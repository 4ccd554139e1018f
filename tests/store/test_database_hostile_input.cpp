/*
 * Runs one shared store through every operation that takes text, using input full of quotes, SQL
 * keywords, parameter marks, NULs and very long strings, and checks that each value reads back
 * unchanged. The slots share db_ and run in declaration order. initTestCase creates a user and a
 * supplier and counts the settings. Each of the 13 data rows of texts_round_trip then writes into
 * the same file, and the_file_stays_whole inspects the accumulated result last.
 */
#include "store/database.h"
#include "store_fixture.h"
#include "test_main.h"

#include <QTest>

#include <climits>

// Text that would change a statement if it were pasted into SQL must come back as it went in, in every
// field, and leave the file whole.
class HostileInputTest : public QObject {
    Q_OBJECT

    StoreFixture stores_;
    // Shared by all slots, so each later check sees what the earlier slots wrote.
    std::unique_ptr<Database> db_;
    qint64 user_ = 0;
    qint64 supplier_ = 0;
    // Settings count taken right after setup, used as the base for the final count.
    int settings_before_ = 0;

  private slots:
    void initTestCase() {
        db_ = stores_.fresh();
        user_ = add_user(*db_, "victim");
        supplier_ = add_supplier(*db_, "victim_s", "Victim Co");
        settings_before_ = scalar(*db_, "SELECT COUNT(*) FROM settings").toInt();
    }

    void texts_round_trip_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("quote") << "O'Brien";
        QTest::newRow("double quote") << "say \"hi\"";
        QTest::newRow("drop table") << "x'); DROP TABLE users; --";
        QTest::newRow("delete settings") << "'; DELETE FROM settings; SELECT '";
        QTest::newRow("or true") << "' OR '1'='1";
        QTest::newRow("wildcards") << "100%_off";
        QTest::newRow("backslash") << "C:\\path\\a.png";
        QTest::newRow("parameter marks") << "?1 ?2 :name @x $y";
        QTest::newRow("comment") << "/* open";
        QTest::newRow("line breaks") << "a\r\nb\n";
        // Built from UTF-8 with an explicit size of 3 so the embedded NUL stays; a plain literal
        // would end at it.
        QTest::newRow("nul inside") << QString::fromUtf8("a\0b", 3);
        QTest::newRow("chinese and emoji") << "面料 ☃ 🧵";
        // 100000 single quotes.
        QTest::newRow("long") << QString(100000, QChar('\''));
    }
    // One data row per hostile text; each write is followed by a read that must return the text
    // unchanged.
    void texts_round_trip() {
        QFETCH(QString, text);
        Database& db = *db_;
        // The data tag prefixes values that must be unique, fabric_no and item_no, so the 13 rows
        // never collide on them.
        const QString tag = QString::fromLatin1(QTest::currentDataTag());

        // Using the text as both key and value adds one new settings row per data row, and the
        // final count relies on that.
        db.set_setting(text, text);
        QCOMPARE(db.get_setting(text), text);

        db.update_user_profile(user_, text, text, text);
        QVariantMap u = db.get_user_by_id(user_);
        QCOMPARE(u.value("company_name").toString(), text);
        QCOMPARE(u.value("position").toString(), text);
        QCOMPARE(u.value("contact_info").toString(), text);

        // The supplier's company name comes back trimmed, so the expectation trims too; for the
        // line-breaks row, "Co a\r\nb\n" is expected back as "Co a\r\nb".
        db.update_supplier_profile(supplier_, "Co " + text, text, text);
        const QVariantMap s = db.get_supplier_by_id(supplier_);
        QCOMPARE(s.value("company_name").toString(), QString("Co " + text).trimmed());
        QCOMPARE(s.value("qualification").toString(), text);

        const qint64 fabric = db.add_fabric(supplier_, text, tag + text, text, text, text, text, text);
        bool found = false;
        for (const QVariant& r : db.get_supplier_fabrics(supplier_)) {
            const QVariantMap f = r.toMap();
            if (f.value("id").toLongLong() != fabric)
                continue;
            found = true;
            QCOMPARE(f.value("fabric_no").toString(), tag + text);
            QCOMPARE(f.value("image_path").toString(), text);
        }
        QVERIFY(found);

        const qint64 t = db.add_transaction(user_, text, 1.0, text);
        // Transactions list newest first, so limit 1 returns the one just added.
        QCOMPARE(db.get_all_transactions(1).first().toMap().value("id").toLongLong(), t);
        QCOMPARE(db.get_all_transactions(1).first().toMap().value("description").toString(), text);

        // Search results are not checked; these calls only have to run without throwing.
        db.search_recharge_cards(text);
        db.search_recharge_cards(text, 50.0);
        // No card has this code, so redemption fails both with and without the extra argument.
        QVERIFY(!db.redeem_recharge_card(user_, text, text).ok);
        QVERIFY(!db.redeem_recharge_card(user_, text).ok);

        db.add_generation_feedback(user_, text, text, text, text);
        // Filtering by the same text for function type and version must return the row just added
        // first.
        QCOMPARE(db.get_generation_feedback(text, text).first().toMap().value("input_json").toString(), text);

        // The item is renumbered with the tag prefix so each data row's production number stays
        // unique.
        const auto [item, no] = db.add_to_production_library(user_, text, text, text, text, text, text);
        db.update_production_item(item, tag + text, text, text, text, text, text);
        const QVariantMap p = db.get_production_library(user_).first().toMap();
        QCOMPARE(p.value("item_no").toString(), tag + text);
        QCOMPARE(p.value("notes").toString(), text);
        db.add_to_pattern_library(user_, text, text, text, text);
        QCOMPARE(db.get_pattern_library(user_).first().toMap().value("style").toString(), text);
        db.add_to_lineart_library(user_, text, text, text);
        QCOMPARE(db.get_lineart_library(user_).first().toMap().value("source_image_path").toString(), text);
    }

    // Extreme counts and windows must not throw. A negative card count creates no cards, an
    // INT_MIN transaction limit still returns rows, and every overview echoes the minutes it was
    // given.
    void absurd_numbers_are_harmless() {
        Database& db = *db_;
        QCOMPARE(db.batch_create_recharge_cards(50.0, INT_MIN), 0);
        QVERIFY(db.get_all_transactions(INT_MIN).size() > 0);
        db.get_generation_feedback("", "", INT_MIN);
        db.get_generation_feedback("", "", INT_MAX);
        for (int minutes : {INT_MIN, -1, 0, INT_MAX}) {
            QCOMPARE(db.get_security_overview(minutes).value("minutes").toInt(), minutes);
            db.get_top_attack_ips(minutes, INT_MIN);
            db.get_top_attack_ips(minutes, INT_MAX);
            db.get_recent_security_events(minutes, INT_MIN);
            db.get_recent_security_events(minutes, INT_MAX);
        }
        // A user id of LLONG_MIN cannot redeem, and LLONG_MAX finds no user.
        QVERIFY(!db.redeem_recharge_card(LLONG_MIN, "QOVA-500-000000000000").ok);
        QVERIFY(db.get_user_by_id(LLONG_MAX).isEmpty());
    }

    // Runs after all data rows, so it sees the file in the state they left it.
    void the_file_stays_whole() {
        QCOMPARE(scalar(*db_, "PRAGMA integrity_check").toString(), QString("ok"));
        // Still 15 tables besides sqlite_sequence, so the drop-table text removed none.
        QCOMPARE(
            scalar(*db_,
                   "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'")
                .toInt(),
            15);
        // Still two users: the texts neither added nor removed any.
        QCOMPARE(scalar(*db_, "SELECT COUNT(*) FROM users").toInt(), 2);
        // One setting per data row was added; the seeded ones are all still there.
        QCOMPARE(scalar(*db_, "SELECT COUNT(*) FROM settings").toInt(), settings_before_ + 13);
        // A seeded setting keeps its default after the delete-settings text.
        QCOMPARE(db_->get_setting("generation_cost"), QString("1.0"));
    }
};

QOVA_TEST_GUILESS_MAIN(HostileInputTest)
#include "test_database_hostile_input.moc"
