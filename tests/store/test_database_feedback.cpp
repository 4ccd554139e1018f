/*
 * Exercises the store's generation-feedback log and its security board, which is read from the
 * login and recharge audit tables. Every store is fresh and its clock is pinned to kNow, so
 * relative timestamps land at known points. The helpers write audit rows with raw SQL rather than
 * through the store, which lets each test set created_at, success and ip exactly. The feedback
 * tests cover defaults, optional fields, filters, newest-first order and limit clamping. The
 * security tests cover the edges of the time window, failure counts per address and the merged
 * event list, and the limits test shares one filled store across its data rows.
 */
#include "store/database.h"
#include "store_fixture.h"
#include "test_main.h"

#include <QTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <climits>

namespace {

// Fixed instant given to every store's clock; all ago() offsets count back from it, so a window
// edge can be hit to the second.
const QDateTime kNow = utc("2024-05-01 12:00:00");

// Text of the UTC moment `seconds` before kNow in utc_text's form; for example, ago(3600) is
// exactly one hour earlier, the oldest row a 60-minute window still counts.
QString ago(int seconds) {
    return utc_text(kNow.addSecs(-seconds));
}

// Inserts one login_audits row directly, always with account_id 3, event_type 'login' and user
// agent 'ua'; success is 1 or 0, and an empty ip stands for a row with no address.
void login_row(const Database& db, const QString& created, int success, const QString& ip,
               const QString& username = "ann", const QString& reason = "bad password") {
    exec_sql(db,
             "INSERT INTO login_audits (username, account_type, account_id, success, event_type, reason, ip, "
             "user_agent, created_at) VALUES (?, 'user', 3, ?, 'login', ?, ?, 'ua', ?)",
             {username, success, reason, ip, created});
}

// Inserts one recharge_audits row directly; type and id are QVariants so a caller can pass an
// empty type or a null id and see how the event principal is built from them.
void redeem_row(const Database& db, const QString& created, int success, const QString& ip,
                const QVariant& type = "supplier", const QVariant& id = 7) {
    exec_sql(
        db,
        "INSERT INTO recharge_audits (account_type, account_id, card_code, success, reason, ip, user_agent, "
        "created_at) VALUES (?, ?, 'QOVA-1', ?, 'used', ?, 'ua', ?)",
        {type, id, success, ip, created});
}

}  // namespace

class FeedbackTest : public QObject {
    Q_OBJECT

    StoreFixture stores_;

    // Each call yields an independent fresh store with its clock fixed to kNow, so no test sees
    // another's rows.
    std::unique_ptr<Database> store() {
        auto db = stores_.fresh();
        fix_clock(*db, kNow);
        return db;
    }

  private slots:
    // ---- feedback

    void feedback_of_a_back_end_account_is_stored_and_listed() {
        auto db = store();
        // Only the user and the function type are given; the assertions on `plain` below check the
        // defaults the rest take.
        const qint64 id = db->add_generation_feedback(90001, "print_replace");
        // The arguments after the function type are strategy version, input JSON, output paths,
        // the physics, structure and style scores (structure left null via nullopt), then the
        // regenerated, downloaded and favorited flags, matching the order read back below.
        const qint64 full =
            db->add_generation_feedback(90001, "print_replace", "v2", "{\"a\":\"面料\"}", "[\"x.png\"]", 0.8,
                                        std::nullopt, 0.25, true, false, true);
        // Ids grow with each insert, so the second row has the larger id.
        QVERIFY(full > id);
        const QVariantList rows = db->get_generation_feedback("print_replace", "", 10);
        QCOMPARE(rows.size(), 2);
        QVariantMap plain, rich;
        // Rows are told apart by id, not by position, so this test does not depend on the order of
        // the result.
        for (const QVariant& r : rows)
            (r.toMap().value("id").toLongLong() == id ? plain : rich) = r.toMap();
        QCOMPARE(plain.value("user_id").toLongLong(), 90001);
        // An omitted version reads back as v1 and omitted texts read back as empty strings, while
        // omitted scores stay null and flags read as 0.
        QCOMPARE(plain.value("strategy_version").toString(), QString("v1"));
        QCOMPARE(plain.value("input_json").toString(), QString(""));
        QCOMPARE(plain.value("output_paths").toString(), QString(""));
        QVERIFY(plain.value("physics_score").isNull());
        QCOMPARE(plain.value("regenerated").toInt(), 0);
        QCOMPARE(plain.value("favorited").toInt(), 0);
        QCOMPARE(rich.value("strategy_version").toString(), QString("v2"));
        QCOMPARE(rich.value("input_json").toString(), QString("{\"a\":\"面料\"}"));
        QCOMPARE(rich.value("physics_score").toDouble(), 0.8);
        QVERIFY(rich.value("structure_score").isNull());
        QCOMPARE(rich.value("style_score").toDouble(), 0.25);
        QCOMPARE(rich.value("regenerated").toInt(), 1);
        QCOMPARE(rich.value("downloaded").toInt(), 0);
        QCOMPARE(rich.value("favorited").toInt(), 1);
        // Only that insert ran without foreign keys: other writes still refuse unknown accounts.
        QVERIFY_EXCEPTION_THROWN(db->add_transaction(90001, "recharge", 1.0), SQLite::Exception);
        QCOMPARE(db->get_connection()->execAndGet("PRAGMA foreign_keys").getInt(), 1);
    }

    // Four rows: two print_replace v1, one print_replace v2 and one fabric_replace v1, so each
    // filter gives a different count.
    void feedback_filters_and_order() {
        auto db = store();
        const qint64 old_v1 = db->add_generation_feedback(1, "print_replace", "v1");
        const qint64 new_v1 = db->add_generation_feedback(1, "print_replace", "v1");
        db->add_generation_feedback(1, "print_replace", "v2");
        db->add_generation_feedback(1, "fabric_replace", "v1");
        // Spreading the two v1 rows years apart fixes their created_at order, so newest-first must
        // put new_v1 before old_v1.
        exec_sql(*db, "UPDATE generation_feedback SET created_at = '2020-01-01 00:00:00' WHERE id = ?",
                 {old_v1});
        exec_sql(*db, "UPDATE generation_feedback SET created_at = '2030-01-01 00:00:00' WHERE id = ?",
                 {new_v1});

        const QVariantList v1 = db->get_generation_feedback("print_replace", "v1");
        QCOMPARE(v1.size(), 2);
        QCOMPARE(v1.first().toMap().value("id").toLongLong(), new_v1);
        QCOMPARE(v1.last().toMap().value("id").toLongLong(), old_v1);
        // An empty or omitted argument means no filter: function only gives 3 rows, version only
        // gives 3, and neither gives all 4.
        QCOMPARE(db->get_generation_feedback("print_replace").size(), 3);
        QCOMPARE(db->get_generation_feedback("", "v1").size(), 3);
        QCOMPARE(db->get_generation_feedback().size(), 4);
        // Quote-laden filter text matches no row, so it is compared as a value and does not alter
        // the WHERE clause.
        QCOMPARE(db->get_generation_feedback("' OR '1'='1").size(), 0);
    }

    // Cases run against 230 stored rows: 0 gives the default 200, any negative gives 1, and
    // anything above the row count, up to INT_MAX, returns all 230.
    void feedback_limits_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("expected");
        QTest::newRow("zero means 200") << 0 << 200;
        QTest::newRow("negative means one") << -5 << 1;
        QTest::newRow("three") << 3 << 3;
        QTest::newRow("more than held") << 1000 << 230;
        QTest::newRow("absurd") << INT_MAX << 230;
        QTest::newRow("absurd negative") << INT_MIN << 1;
    }
    void feedback_limits() {
        QFETCH(int, limit);
        QFETCH(int, expected);
        // Static, so the 230 rows are written once and shared by every data row; it lives until
        // the program exits.
        static std::unique_ptr<Database> db;
        if (!db) {
            db = store();
            // The recursive CTE counts from 1 to 230 and inserts one feedback row per number, all
            // for user 5 and print_replace.
            exec_sql(
                *db,
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 230) "
                "INSERT INTO generation_feedback (user_id, function_type) SELECT 5, 'print_replace' FROM n",
                {}, false);
        }
        QCOMPARE(db->get_generation_feedback("print_replace", "", limit).size(), expected);
    }

    // ---- security board

    void empty_audit_tables_read_as_zero() {
        auto db = store();
        const QVariantMap o = db->get_security_overview();
        QCOMPARE(o.value("minutes").toInt(), 60);
        for (const char* k : {"login_total", "login_failed", "redeem_total", "redeem_failed"})
            QCOMPARE(o.value(k).toInt(), 0);
        QVERIFY(db->get_top_attack_ips().isEmpty());
        QVERIFY(db->get_recent_security_events().isEmpty());
    }

    // The window includes its start: with 60 minutes a row 3600 s old counts and one 3601 s old
    // does not. Zero or negative minutes act as one minute, INT_MAX reaches back past 1970 without
    // failing, and text that cannot be read as a time never counts.
    void time_window_data() {
        QTest::addColumn<QString>("created_at");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("counts");
        QTest::newRow("ten minutes ago") << ago(600) << 60 << true;
        QTest::newRow("at the window's start") << ago(3600) << 60 << true;
        QTest::newRow("one second before") << ago(3601) << 60 << false;
        QTest::newRow("30 of 30 minutes") << ago(1800) << 30 << true;
        QTest::newRow("31 of 30 minutes") << ago(1860) << 30 << false;
        QTest::newRow("zero minutes is one") << ago(60) << 0 << true;
        QTest::newRow("zero minutes, two ago") << ago(120) << 0 << false;
        QTest::newRow("negative minutes is one") << ago(30) << -9 << true;
        QTest::newRow("absurd window") << "1970-01-01 00:00:00" << INT_MAX << true;
        // The T-separated form, 30 minutes before kNow, is still read as a time and counted.
        QTest::newRow("T form") << "2024-05-01T11:30:00" << 60 << true;
        QTest::newRow("unreadable") << "yesterday" << INT_MAX << false;
        QTest::newRow("empty") << "" << INT_MAX << false;
    }
    // One failed login and one failed redeem share a time and an address, so a counted case gives
    // 1 in each total and failure count, one attacking address and two events.
    void time_window() {
        QFETCH(QString, created_at);
        QFETCH(int, minutes);
        QFETCH(bool, counts);
        auto db = store();
        login_row(*db, created_at, 0, "10.0.0.1");
        redeem_row(*db, created_at, 0, "10.0.0.1");
        const QVariantMap o = db->get_security_overview(minutes);
        // The overview echoes the requested minutes unchanged, even when it applies one minute
        // instead.
        QCOMPARE(o.value("minutes").toInt(), minutes);
        QCOMPARE(o.value("login_total").toInt(), counts ? 1 : 0);
        QCOMPARE(o.value("login_failed").toInt(), counts ? 1 : 0);
        QCOMPARE(o.value("redeem_total").toInt(), counts ? 1 : 0);
        QCOMPARE(o.value("redeem_failed").toInt(), counts ? 1 : 0);
        QCOMPARE(db->get_top_attack_ips(minutes).size(), counts ? 1 : 0);
        QCOMPARE(db->get_recent_security_events(minutes).size(), counts ? 2 : 0);
    }

    void failures_are_counted_per_address() {
        auto db = store();
        redeem_row(*db, ago(600), 0, "10.0.0.5");
        login_row(*db, ago(600), 0, "10.0.0.5");
        login_row(*db, ago(600), 1, "10.0.0.5");  // a success adds nothing
        login_row(*db, ago(60), 0, "10.0.0.9");
        for (int i = 0; i < 3; ++i)
            redeem_row(*db, ago(120), 0, "172.16.0.1");
        login_row(*db, ago(60), 0, "");            // no address
        login_row(*db, ago(7200), 0, "10.0.0.9");  // outside the hour

        // Addresses are ordered by failure count, highest first.
        const QVariantList top = db->get_top_attack_ips(60, 10);
        QCOMPARE(top.size(), 3);
        QCOMPARE(top.at(0).toMap().value("ip").toString(), QString("172.16.0.1"));
        QCOMPARE(top.at(0).toMap().value("cnt").toInt(), 3);
        QCOMPARE(top.at(1).toMap().value("ip").toString(), QString("10.0.0.5"));
        QCOMPARE(top.at(1).toMap().value("cnt").toInt(), 2);
        QCOMPARE(top.at(2).toMap().value("cnt").toInt(), 1);
        QCOMPARE(db->get_top_attack_ips(60, 1).size(), 1);
        // A negative limit yields one row, and zero yields every address here.
        QCOMPARE(db->get_top_attack_ips(60, -4).size(), 1);
        QCOMPARE(db->get_top_attack_ips(60, 0).size(), 3);

        // Totals count in-window rows whatever their address. Logins are the three failures plus
        // the success, giving 4 total and 3 failed; the old row is left out. Redeems are four
        // failures.
        const QVariantMap o = db->get_security_overview(60);
        QCOMPARE(o.value("login_total").toInt(), 4);
        QCOMPARE(o.value("login_failed").toInt(), 3);
        QCOMPARE(o.value("redeem_total").toInt(), 4);
        QCOMPARE(o.value("redeem_failed").toInt(), 4);
    }

    // Five rows are spread over five minutes across both tables, the newest being amy's login at
    // 50 s, so the merge has to interleave them by time.
    void events_merge_both_tables_newest_first() {
        auto db = store();
        login_row(*db, ago(300), 0, "10.0.0.1", "bob", "密码错误");
        redeem_row(*db, ago(100), 1, "10.0.0.2", "supplier", 7);
        redeem_row(*db, ago(200), 0, "10.0.0.3", "", 8);
        redeem_row(*db, ago(250), 0, "10.0.0.4", "user", QVariant());
        login_row(*db, ago(50), 1, "10.0.0.5", "amy", "");

        const QVariantList events = db->get_recent_security_events(60, 100);
        QCOMPARE(events.size(), 5);
        // Each event is joined as source|principal|event_type|success|ip so the whole merged order
        // can be compared in one step.
        QStringList summary;
        for (const QVariant& e : events) {
            const QVariantMap m = e.toMap();
            summary << QStringList{m.value("source").toString(), m.value("principal").toString(),
                                   m.value("event_type").toString(), m.value("success").toString(),
                                   m.value("ip").toString()}
                           .join('|');
        }
        // A login's principal is its username. A redeem's principal is type:id only when both are
        // present: an empty type or a null id leaves it empty. Redeems report event_type 'redeem'.
        QCOMPARE(summary, QStringList({"login|amy|login|1|10.0.0.5", "redeem|supplier:7|redeem|1|10.0.0.2",
                                       "redeem||redeem|0|10.0.0.3", "redeem||redeem|0|10.0.0.4",
                                       "login|bob|login|0|10.0.0.1"}));
        // The oldest event is bob's login; its reason, user agent and created_at pass through
        // unchanged, non-Latin text included.
        const QVariantMap last = events.last().toMap();
        QCOMPARE(last.value("reason").toString(), QString("密码错误"));
        QCOMPARE(last.value("user_agent").toString(), QString("ua"));
        QCOMPARE(last.value("created_at").toString(), ago(300));
        QCOMPARE(db->get_recent_security_events(60, 2).size(), 2);
        // The same limit rules as the attack list apply: a negative limit gives one event, and
        // zero gives all five.
        QCOMPARE(db->get_recent_security_events(60, -1).size(), 1);
        QCOMPARE(db->get_recent_security_events(60, 0).size(), 5);
    }
};

QOVA_TEST_GUILESS_MAIN(FeedbackTest)
#include "test_database_feedback.moc"
