/*
 * Tests the fabric, ledger and recharge card side of Database, and how card redemption behaves
 * when several connections compete. A shared store db_ with a fixed clock, one user and one
 * supplier serves slots whose rows do not disturb each other; slots that count whole tables take a
 * fresh() copy. Races run two ways: threads holding separate Database objects on one file, meeting
 * at a Barrier before each card, and child processes started from this same binary in worker mode,
 * which read a list of codes, wait for a line on stdin, redeem and print their count of successes.
 * run_cards_tests picks worker mode or the normal test run from the command line before any
 * QCoreApplication exists.
 */
#include "store/database.h"
#include "store_fixture.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTextStream>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The one message every refused redemption returns, whether the code is unknown, already used,
// given for an unsupported account type, for a missing account, or met by a locked store.
const char* const kRefused = "卡密无效或不可用";

// INSERT OR IGNORE lets data-driven rows add the same code again on the shared store and still get
// the existing row's id back.
qint64 add_card(const Database& db, const QString& code, double amount) {
    exec_sql(db, "INSERT OR IGNORE INTO recharge_cards (card_code, amount) VALUES (?, ?)", {code, amount});
    return scalar(db, "SELECT id FROM recharge_cards WHERE card_code = ?", {code}).toLongLong();
}

// Empty map when no card has exactly this code.
QVariantMap card(const Database& db, const QString& code) {
    const QVariantList r = query_rows(db, "SELECT * FROM recharge_cards WHERE card_code = ?", {code});
    return r.isEmpty() ? QVariantMap() : r.first().toMap();
}

// Card codes of the rows, in the order the store returned them.
QStringList codes_of(const QVariantList& rows) {
    QStringList out;
    for (const QVariant& r : rows)
        out << r.toMap().value("card_code").toString();
    return out;
}

// Threads meet here before each round, so both redemptions start at the same moment.
class Barrier {
  public:
    explicit Barrier(int parties) : parties_(parties) {}
    // Reusable across rounds: the last of parties_ arrivals resets the count and advances
    // generation_, releasing the rest. A waiter compares against the generation it saw on arrival,
    // so spurious wakeups go back to waiting and a thread already entering the next round cannot
    // release anyone early.
    void wait() {
        std::unique_lock<std::mutex> lock(m_);
        const int gen = generation_;
        if (++waiting_ == parties_) {
            waiting_ = 0;
            ++generation_;
            cv_.notify_all();
            return;
        }
        cv_.wait(lock, [&] { return gen != generation_; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    const int parties_;
    int waiting_ = 0;
    // Counts completed rounds; waiters only look for a change in it, never at its value.
    int generation_ = 0;
};

// Child-process mode: wait for "go" on stdin, then redeem every code of the file in order; print the
// number of successes.
int redeem_worker(const QString& db_path, qint64 account, const QString& codes_file) {
    // Each worker opens its own store on the shared file and keeps it for the whole run.
    Database db(db_path);
    QFile f(codes_file);
    // Exit code 2 marks an unreadable code file; the parent expects 0.
    if (!f.open(QIODevice::ReadOnly))
        return 2;
    // One code per line; empty lines, such as a trailing newline, are skipped.
    const QStringList codes = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    std::string line;
    // Blocks until the parent writes a line, so all workers, each with its store already open,
    // start redeeming together.
    std::getline(std::cin, line);
    int ok = 0;
    for (const QString& c : codes)
        ok += db.redeem_recharge_card(account, c).ok ? 1 : 0;
    std::printf("%d\n", ok);
    return 0;
}

}  // namespace

class CardsTest : public QObject {
    Q_OBJECT

    StoreFixture stores_;
    std::unique_ptr<Database> db_;
    qint64 user_ = 0;
    qint64 supplier_ = 0;
    // Pinned time; with fix_clock it becomes the stored text of timestamps such as used_at.
    QDateTime now_ = utc("2024-05-01 12:34:56");

  private slots:
    void initTestCase() {
        db_ = stores_.fresh();
        fix_clock(*db_, now_);
        user_ = add_user(*db_, "ann");
        supplier_ = add_supplier(*db_, "sup", "Sup Co");
    }

    // ---- fabrics

    void fabric_is_stored_approved_with_its_texts() {
        // A fabric added through add_fabric is stored approved, with its name's blanks kept.
        const qint64 id = db_->add_fabric(supplier_, " 真丝 ", "F-01", "100% silk", "80g", "140cm", "30x40",
                                          "fabrics/a.png");
        const QVariantList rows = db_->get_supplier_fabrics(supplier_);
        QCOMPARE(rows.size(), 1);
        const QVariantMap f = rows.first().toMap();
        QCOMPARE(f.value("id").toLongLong(), id);
        QCOMPARE(f.value("is_approved").toInt(), 1);
        QCOMPARE(f.value("name").toString(), QString(" 真丝 "));
        QCOMPARE(f.value("composition").toString(), QString("100% silk"));
        QCOMPARE(f.value("width").toString(), QString("140cm"));
        QCOMPARE(f.value("size").toString(), QString("30x40"));
        QCOMPARE(f.value("image_path").toString(), QString("fabrics/a.png"));
    }

    void fabric_numbers_are_unique_per_supplier_data() {
        // Each row gives whether the second fabric goes to the same supplier, its number, and
        // whether it is stored. Only an exact repeat for the same supplier is refused, so a
        // different case or a leading blank counts as a new number.
        QTest::addColumn<bool>("same_supplier");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("stored");
        QTest::newRow("same number") << true << "N-1" << false;
        QTest::newRow("other supplier") << false << "N-1" << true;
        QTest::newRow("other case") << true << "n-1" << true;
        QTest::newRow("with blanks") << true << " N-1" << true;
    }
    void fabric_numbers_are_unique_per_supplier() {
        QFETCH(bool, same_supplier);
        QFETCH(QString, second);
        QFETCH(bool, stored);
        auto db = stores_.fresh();
        const qint64 a = add_supplier(*db, "a", "A");
        const qint64 b = add_supplier(*db, "b", "B");
        db->add_fabric(a, "first", "N-1");
        const qint64 owner = same_supplier ? a : b;
        bool threw = false;
        // A refused insert throws SQLite::Exception whose text names the UNIQUE constraint.
        try {
            db->add_fabric(owner, "second", second);
        } catch (const SQLite::Exception& e) {
            threw = true;
            QVERIFY2(QString::fromUtf8(e.what()).contains("UNIQUE"), e.what());
        }
        QCOMPARE(threw, !stored);
        // Same supplier: two fabrics if stored, one if refused; supplier b only ever has its
        // single fabric.
        QCOMPARE(db->get_supplier_fabrics(owner).size(), same_supplier ? (stored ? 2 : 1) : 1);
    }

    void fabric_of_a_missing_supplier_is_refused() {
        // Foreign keys are on, so a supplier id with no row makes the insert throw.
        QVERIFY_EXCEPTION_THROWN(db_->add_fabric(777777, "x", "X-1"), SQLite::Exception);
    }

    void approved_fabrics_come_from_approved_suppliers() {
        auto db = stores_.fresh();
        const qint64 ok = add_supplier(*db, "ok", "OK Co");
        exec_sql(*db, "UPDATE suppliers SET contact_info = '138' WHERE id = ?", {ok});
        const qint64 pending = add_supplier(*db, "pending", "Pending Co", false);
        // Three approved fabrics from an approved supplier; one is then hidden and the other two
        // are dated years apart so their order is fixed.
        const qint64 older = db->add_fabric(ok, "older", "1");
        const qint64 newer = db->add_fabric(ok, "newer", "2");
        const qint64 hidden = db->add_fabric(ok, "hidden", "3");
        db->add_fabric(pending, "of pending", "1");
        exec_sql(*db, "UPDATE fabrics SET is_approved = 0 WHERE id = ?", {hidden});
        exec_sql(*db, "UPDATE fabrics SET created_at = '2020-01-01 00:00:00' WHERE id = ?", {older});
        exec_sql(*db, "UPDATE fabrics SET created_at = '2030-01-01 00:00:00' WHERE id = ?", {newer});
        // A fabric whose supplier row is gone.
        exec_sql(
            *db,
            "INSERT INTO fabrics (supplier_id, name, fabric_no, is_approved) VALUES (999, 'orphan', 'o', 1)",
            {}, false);

        // Only newer and older remain: hidden is unapproved, the pending supplier's fabric is left
        // out and the orphan has no supplier row. Each row is joined with its supplier's company
        // name, username and contact, newest first.
        const QVariantList rows = db->get_approved_fabrics();
        QCOMPARE(rows.size(), 2);
        const QVariantMap first = rows.first().toMap();
        QCOMPARE(first.value("name").toString(), QString("newer"));
        QCOMPARE(first.value("company_name").toString(), QString("OK Co"));
        QCOMPARE(first.value("supplier_username").toString(), QString("ok"));
        QCOMPARE(first.value("contact_info").toString(), QString("138"));
        QCOMPARE(first.value("fabric_no").toString(), QString("2"));
        QCOMPARE(rows.last().toMap().value("name").toString(), QString("older"));
    }

    // ---- ledger

    void ledger_rows_carry_the_user_name() {
        auto db = stores_.fresh();
        const qint64 u = add_user(*db, "ledger_user");
        // add_transaction returns the new row's id, which grows with each insert.
        const qint64 t1 = db->add_transaction(u, "recharge", 5.0, "管理员手动充值");
        const qint64 t2 = db->add_transaction(u, "consume", -1.2, "生成");
        QVERIFY(t2 > t1);
        // Foreign keys are off for this insert only, to leave a ledger row whose user does not
        // exist.
        exec_sql(*db, "INSERT INTO transactions (user_id, type, amount) VALUES (999, 'recharge', 1)", {},
                 false);
        // Dating t1 in 2020 makes t2 the newest row.
        exec_sql(*db, "UPDATE transactions SET created_at = '2020-01-01 00:00:00' WHERE id = ?", {t1});

        const QVariantList all = db->get_all_transactions();
        QCOMPARE(all.size(), 2);  // the row of the missing account is left out
        const QVariantMap newest = all.first().toMap();
        QCOMPARE(newest.value("id").toLongLong(), t2);
        QCOMPARE(newest.value("username").toString(), QString("ledger_user"));
        QCOMPARE(newest.value("amount").toDouble(), -1.2);
        QCOMPARE(newest.value("type").toString(), QString("consume"));
        // The limit argument: 1 keeps only the newest row and 0 returns none, while a negative
        // limit or INT_MAX returns every row.
        QCOMPARE(db->get_all_transactions(1).size(), 1);
        QCOMPARE(db->get_all_transactions(1).first().toMap().value("id").toLongLong(), t2);
        QCOMPARE(db->get_all_transactions(0).size(), 0);
        QCOMPARE(db->get_all_transactions(-5).size(), 2);
        QCOMPARE(db->get_all_transactions(INT_MAX).size(), 2);
        // With foreign keys on, a ledger row for an unknown user throws.
        QVERIFY_EXCEPTION_THROWN(db->add_transaction(888888, "recharge", 1.0, "x"), SQLite::Exception);
    }

    // ---- card batches

    void batch_makes_well_formed_codes_data() {
        // Each row gives amount, count, prefix and the expected start of every code. The middle
        // field follows the amount as the rows show: 100 gives 1000, 12.25 gives 1225, 0.5 gives
        // 05. An empty head means no cards are made: a zero, negative or INT_MIN count, or a NaN
        // amount.
        QTest::addColumn<double>("amount");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("head");
        QTest::newRow("three of 100") << 100.0 << 3 << "QOVA"
                                      << "QOVA-1000-";
        QTest::newRow("50 points") << 50.0 << 2 << "QOVA"
                                   << "QOVA-500-";
        QTest::newRow("500 points") << 500.0 << 1 << "QOVA"
                                    << "QOVA-5000-";
        QTest::newRow("fraction") << 12.25 << 1 << "QOVA"
                                  << "QOVA-1225-";
        QTest::newRow("half") << 0.5 << 1 << "QOVA"
                              << "QOVA-05-";
        QTest::newRow("own prefix") << 50.0 << 1 << "GIFT"
                                    << "GIFT-500-";
        QTest::newRow("none") << 50.0 << 0 << "QOVA"
                              << "";
        QTest::newRow("negative") << 50.0 << -3 << "QOVA"
                                  << "";
        QTest::newRow("absurd") << 50.0 << INT_MIN << "QOVA"
                                << "";
        QTest::newRow("nan") << std::nan("") << 2 << "QOVA"
                             << "";
    }
    void batch_makes_well_formed_codes() {
        QFETCH(double, amount);
        QFETCH(int, count);
        QFETCH(QString, prefix);
        QFETCH(QString, head);
        auto db = stores_.fresh();
        const int made = db->batch_create_recharge_cards(amount, count, prefix);
        const QVariantList rows = query_rows(*db, "SELECT * FROM recharge_cards");
        // made equals count only when cards are expected, and the table must hold exactly that
        // many rows.
        QCOMPARE(made, head.isEmpty() ? 0 : count);
        QCOMPARE(rows.size(), made);
        // The head followed by exactly twelve upper-case hex digits; escape keeps the prefix
        // characters literal. With no rows the loop checks nothing.
        const QRegularExpression form("^" + QRegularExpression::escape(head) + "[0-9A-F]{12}$");
        for (const QVariant& r : rows) {
            const QVariantMap c = r.toMap();
            QVERIFY2(form.match(c.value("card_code").toString()).hasMatch(),
                     qPrintable(c.value("card_code").toString()));
            QCOMPARE(c.value("status").toString(), QString("unused"));
            QCOMPARE(c.value("amount").toDouble(), amount);
            QVERIFY(c.value("used_at").isNull());
        }
    }

    void cards_by_amount_and_search() {
        auto db = stores_.fresh();
        // Codes holding _ and %, and one card dated 2030, let the cases below show wildcard
        // handling and ordering.
        add_card(*db, "QOVA-500-AAAAAAAAAAAA", 50.0);
        add_card(*db, "QOVA-500-ABCDEF000000", 50.0);
        add_card(*db, "QOVA-1000-A_C000000000", 100.0);
        add_card(*db, "QOVA-1000-A%C000000000", 100.0);
        add_card(*db, "QOVA-5000-BBBBBBBBBBBB", 500.0);
        exec_sql(*db, "UPDATE recharge_cards SET created_at = '2030-01-01 00:00:00' WHERE card_code = ?",
                 {"QOVA-500-ABCDEF000000"});

        // Cards of one amount come newest first, so the card moved to 2030 leads.
        QCOMPARE(codes_of(db->get_recharge_cards_by_amount(50.0)),
                 QStringList({"QOVA-500-ABCDEF000000", "QOVA-500-AAAAAAAAAAAA"}));
        // An amount with no cards gives an empty list.
        QCOMPARE(db->get_recharge_cards_by_amount(7.0).size(), 0);

        // Each case gives a keyword, an optional amount filter and the expected number of matches.
        struct Case {
            const char* keyword;
            std::optional<double> amount;
            int expected;
        };
        // The keyword is trimmed and case-insensitive, and empty matches everything. % and _ act
        // as LIKE wildcards, matching all five codes, and A_C or A%C also match ABCDEF, giving
        // three. Keywords shaped like SQL match nothing.
        const Case cases[] = {
            {"qova", std::nullopt, 5}, {"  qova  ", std::nullopt, 5},
            {"", std::nullopt, 5},     {"", 50.0, 2},
            {"qova", 100.0, 2},        {"abcdef", std::nullopt, 1},
            {"%", std::nullopt, 5},    {"_", std::nullopt, 5},
            {"A_C", std::nullopt, 3},  {"A%C", std::nullopt, 3},
            {"bbb", 50.0, 0},          {"'; DROP TABLE recharge_cards; --", {}, 0},
            {"\" OR 1=1 --", {}, 0},   {"QOVA", 1.0, 0},
        };
        for (const Case& c : cases)
            QVERIFY2(db->search_recharge_cards(c.keyword, c.amount).size() == c.expected, c.keyword);
        // A search with an amount filter is also newest first.
        QCOMPARE(codes_of(db->search_recharge_cards("qova", 50.0)).first(), QString("QOVA-500-ABCDEF000000"));
        // After the SQL-shaped keywords all five rows are still present.
        QCOMPARE(scalar(*db, "SELECT COUNT(*) FROM recharge_cards").toInt(), 5);
    }

    // ---- redemption

    void redemption_finds_the_code_data() {
        // Each row gives the code as stored and the text typed to redeem it. The code is matched
        // ignoring case and surrounding blanks, as the first comma-separated field of an export
        // line, or inside surrounding text.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("input");
        QTest::newRow("lower case with blanks") << "QOVA-500-ABCDEF123456"
                                                << "  qova-500-abcdef123456 \t";
        QTest::newRow("export line") << "QOVA-500-0123456789AB"
                                     << "QOVA-500-0123456789AB,50.0,unused,,2024-05-01 10:00:00";
        QTest::newRow("inside a sentence") << "QOVA-1000-FFFFFFFFFFFF"
                                           << "卡密：qova-1000-ffffffffffff。谢谢";
        QTest::newRow("other form, first field") << "GIFT-CARD-7"
                                                 << "  gift-card-7 , 50.0,unused,,";
        QTest::newRow("other form alone") << "OLD_CODE_1"
                                          << "old_code_1";
    }
    void redemption_finds_the_code() {
        QFETCH(QString, stored);
        QFETCH(QString, input);
        // Each row adds its own code to the shared store and spends it, so the user's balance
        // grows by 50 per row.
        add_card(*db_, stored, 50.0);
        const double before = db_->get_user_by_id(user_).value("balance").toDouble();
        const RedeemResult r = db_->redeem_recharge_card(user_, input);
        QVERIFY(r.ok);
        QCOMPARE(r.amount, 50.0);
        QCOMPARE(r.message, QString("充值成功"));
        QCOMPARE(db_->get_user_by_id(user_).value("balance").toDouble(), before + 50.0);
        QCOMPARE(card(*db_, stored).value("status").toString(), QString("used"));
    }

    void redemption_refuses_data() {
        // Each row gives the text to redeem and the account type. Every row must be refused with
        // the same message, and both the card and the balance stay as they were.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("type");
        QTest::newRow("empty") << ""
                               << "user";
        QTest::newRow("blanks") << "   "
                                << "user";
        QTest::newRow("empty first field") << " ,QOVA"
                                           << "user";
        QTest::newRow("unknown code") << "QOVA-500-000000000000"
                                      << "user";
        // A real unused code is refused when the account type is one the store does not accept.
        QTest::newRow("unknown type") << "QOVA-500-REFUSE000001"
                                      << "admin";
        QTest::newRow("sql in the code") << "' OR 1=1; --"
                                         << "user";
    }
    void redemption_refuses() {
        QFETCH(QString, input);
        QFETCH(QString, type);
        // Added for every row; INSERT OR IGNORE keeps the repeated code from failing.
        add_card(*db_, "QOVA-500-REFUSE000001", 50.0);
        const double before = db_->get_user_by_id(user_).value("balance").toDouble();
        const RedeemResult r = db_->redeem_recharge_card(user_, input, type);
        QVERIFY(!r.ok);
        QCOMPARE(r.amount, 0.0);
        QCOMPARE(r.message, QString(kRefused));
        QCOMPARE(db_->get_user_by_id(user_).value("balance").toDouble(), before);
        QCOMPARE(card(*db_, "QOVA-500-REFUSE000001").value("status").toString(), QString("unused"));
    }

    void card_redeemed_twice_credits_once() {
        auto db = stores_.fresh();
        fix_clock(*db, now_);
        // The balance starts at 3, so one credit of 50 leaves 53.
        const qint64 u = add_user(*db, "twice", 3.0);
        db->batch_create_recharge_cards(50.0, 1);
        const QString code = codes_of(db->get_recharge_cards_by_amount(50.0)).first();

        // Takes the first code of a fresh single-card batch.
        const RedeemResult first = db->redeem_recharge_card(u, code);
        QCOMPARE(first.ok, true);
        QCOMPARE(first.amount, 50.0);
        QCOMPARE(first.message, QString("充值成功"));
        // A second redemption of a used card gets the same refusal as an unknown code and credits
        // nothing.
        const RedeemResult second = db->redeem_recharge_card(u, code);
        QCOMPARE(second.ok, false);
        QCOMPARE(second.amount, 0.0);
        QCOMPARE(second.message, QString(kRefused));

        QCOMPARE(db->get_user_by_id(u).value("balance").toDouble(), 53.0);
        const QVariantMap c = card(*db, code);
        QCOMPARE(c.value("status").toString(), QString("used"));
        // For a user account the card records the id both as used_by_user_id and as the typed
        // account id.
        QCOMPARE(c.value("used_by_user_id").toLongLong(), u);
        QCOMPARE(c.value("used_by_account_type").toString(), QString("user"));
        QCOMPARE(c.value("used_by_account_id").toLongLong(), u);
        // used_at is the pinned clock's time in this text form.
        QCOMPARE(c.value("used_at").toString(), QString("2024-05-01 12:34:56"));
        // One recharge row for the one success, described with the card code; redemption writes no
        // recharge_audits row.
        const QVariantList ledger = db->get_all_transactions();
        QCOMPARE(ledger.size(), 1);
        QCOMPARE(ledger.first().toMap().value("type").toString(), QString("recharge"));
        QCOMPARE(ledger.first().toMap().value("amount").toDouble(), 50.0);
        QCOMPARE(ledger.first().toMap().value("description").toString(), "卡密充值：" + code);
        QCOMPARE(scalar(*db, "SELECT COUNT(*) FROM recharge_audits").toInt(), 0);
    }

    void supplier_redemption_credits_the_supplier() {
        auto db = stores_.fresh();
        const qint64 s = add_supplier(*db, "s", "S", true, 1.5);
        add_card(*db, "QOVA-1000-SUPPLIER0001", 100.0);
        // The account type matches after trimming and ignoring case, so this credits the supplier:
        // 1.5 + 100 = 101.5.
        const RedeemResult r = db->redeem_recharge_card(s, "qova-1000-supplier0001", "  Supplier ");
        QVERIFY(r.ok);
        QCOMPARE(db->get_supplier_by_id(s).value("balance").toDouble(), 101.5);
        const QVariantMap c = card(*db, "QOVA-1000-SUPPLIER0001");
        // For a supplier the card leaves used_by_user_id null, and the ledger row goes to
        // supplier_transactions, not transactions.
        QVERIFY(c.value("used_by_user_id").isNull());
        QCOMPARE(c.value("used_by_account_type").toString(), QString("supplier"));
        QCOMPARE(c.value("used_by_account_id").toLongLong(), s);
        const QVariantList ledger = query_rows(*db, "SELECT * FROM supplier_transactions");
        QCOMPARE(ledger.size(), 1);
        QCOMPARE(ledger.first().toMap().value("supplier_id").toLongLong(), s);
        QCOMPARE(ledger.first().toMap().value("description").toString(),
                 QString("卡密充值：QOVA-1000-SUPPLIER0001"));
        QCOMPARE(scalar(*db, "SELECT COUNT(*) FROM transactions").toInt(), 0);
    }

    void redemption_for_a_missing_account_leaves_the_card_unused_data() {
        QTest::addColumn<QString>("type");
        QTest::newRow("designer") << "user";
        QTest::newRow("supplier") << "supplier";
    }
    void redemption_for_a_missing_account_leaves_the_card_unused() {
        // A missing account of either type must not use up the card: it stays unused with no usage
        // fields set and no ledger row in either table.
        QFETCH(QString, type);
        auto db = stores_.fresh();
        add_card(*db, "QOVA-500-MISSING00001", 50.0);
        const RedeemResult r = db->redeem_recharge_card(4242, "QOVA-500-MISSING00001", type);
        QVERIFY(!r.ok);
        QCOMPARE(r.message, QString(kRefused));
        const QVariantMap c = card(*db, "QOVA-500-MISSING00001");
        QCOMPARE(c.value("status").toString(), QString("unused"));
        QVERIFY(c.value("used_at").isNull());
        QVERIFY(c.value("used_by_account_id").isNull());
        QCOMPARE(scalar(*db, "SELECT COUNT(*) FROM transactions").toInt() +
                     scalar(*db, "SELECT COUNT(*) FROM supplier_transactions").toInt(),
                 0);
    }

    // ---- concurrency and locks

    void two_threads_race_for_each_card() {
        auto db = stores_.fresh();
        const qint64 u = add_user(*db, "racer");
        // Sixty rounds; in each, both threads wait at the barrier and then try the same card, and
        // exactly one must win it.
        const int rounds = 60;
        QStringList codes;
        for (int i = 0; i < rounds; ++i) {
            codes << QStringLiteral("QOVA-500-RACE%1").arg(i, 8, 10, QLatin1Char('0'));
            add_card(*db, codes.last(), 50.0);
        }
        Database a(db->db_path), b(db->db_path);  // each thread opens its own connections
        Barrier barrier(2);
        // One counter per card, raised by whichever thread succeeds; atomic because both threads
        // may raise the same one.
        std::atomic<int> wins[rounds] = {};
        auto run = [&](Database& store) {
            for (int i = 0; i < rounds; ++i) {
                barrier.wait();
                if (store.redeem_recharge_card(u, codes[i]).ok)
                    ++wins[i];
            }
        };
        std::thread ta(run, std::ref(a)), tb(run, std::ref(b));
        ta.join();
        tb.join();
        for (int i = 0; i < rounds; ++i)
            QVERIFY2(wins[i] == 1, qPrintable(codes[i]));
        // Sixty single wins of 50 give a balance of 3000 and sixty ledger rows.
        QCOMPARE(db->get_user_by_id(u).value("balance").toDouble(), rounds * 50.0);
        QCOMPARE(db->get_all_transactions().size(), rounds);
    }

    void processes_race_for_every_card_data() {
        // Each row gives the number of worker processes and the number of cards made in one batch.
        QTest::addColumn<int>("processes");
        QTest::addColumn<int>("cards");
        QTest::newRow("two processes") << 2 << 150;
        // Each holds its connection for the whole run, as a long-lived program does.
        QTest::newRow("forty processes") << 40 << 40;
    }
    void processes_race_for_every_card() {
        QFETCH(int, processes);
        QFETCH(int, cards);
        auto db = stores_.fresh();
        const qint64 u = add_user(*db, "proc_racer");
        db->batch_create_recharge_cards(50.0, cards);
        // The code list is written into the fixture's folder, one code per line, and closed before
        // any worker reads it.
        const QString list = stores_.path(QStringLiteral("codes_%1.txt").arg(processes));
        {
            QFile f(list);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(codes_of(db->get_recharge_cards_by_amount(50.0)).join('\n').toUtf8());
        }
        std::vector<std::unique_ptr<QProcess>> p;
        for (int i = 0; i < processes; ++i) {
            p.push_back(std::make_unique<QProcess>());
            // This same binary run again as a worker, given the store path, the account id and the
            // list file.
            p.back()->start(QCoreApplication::applicationFilePath(),
                            qova_test::self_arguments() +
                                QStringList{"--redeem-worker", db->db_path, QString::number(u), list});
            QVERIFY(p.back()->waitForStarted());
        }
        // The go lines are written only after every worker has started, so their redemptions
        // overlap.
        for (auto& proc : p)
            proc->write("go\n");
        int wins = 0;
        for (auto& proc : p) {
            // Up to 60 seconds per worker; each prints one number, its count of successes.
            QVERIFY(proc->waitForFinished(60000));
            QCOMPARE(proc->exitCode(), 0);
            wins += QString::fromUtf8(proc->readAllStandardOutput()).trimmed().toInt();
        }
        // Each card is won exactly once across all workers: wins, used cards, balance (cards × 50)
        // and ledger rows all match the card count, and as many distinct descriptions as rows show
        // no card was credited twice.
        QCOMPARE(wins, cards);
        QCOMPARE(scalar(*db, "SELECT COUNT(*) FROM recharge_cards WHERE status = 'used'").toInt(), cards);
        QCOMPARE(db->get_user_by_id(u).value("balance").toDouble(), cards * 50.0);
        QCOMPARE(scalar(*db, "SELECT COUNT(DISTINCT description) FROM transactions").toInt(), cards);
        QCOMPARE(scalar(*db, "SELECT COUNT(*) FROM transactions").toInt(), cards);
    }

    void locked_store_waits_then_fails_cleanly() {
        auto db = stores_.fresh();
        const qint64 u = add_user(*db, "locked");
        add_card(*db, "QOVA-500-LOCKED000001", 50.0);
        // What it would wait without the shortened times: the shortened ones must be what ends it.
        const int usual_wait = std::min(db->open_busy_timeout_ms, db->busy_timeout_ms);
        // Both waits, at connection opening and on a busy lock, are cut to 150 ms.
        db->open_busy_timeout_ms = 150;
        db->busy_timeout_ms = 150;
        {
            // A second connection takes the write lock with BEGIN IMMEDIATE and holds it for the
            // whole block.
            SQLite::Database holder(db->db_path.toStdString(), SQLite::OPEN_READWRITE);
            holder.exec("BEGIN IMMEDIATE");

            QElapsedTimer timer;
            timer.start();
            const RedeemResult r = db->redeem_recharge_card(u, "QOVA-500-LOCKED000001");
            const qint64 waited = timer.elapsed();
            QVERIFY(!r.ok);
            QCOMPARE(r.message, QString(kRefused));
            // The redemption must give up after about 150 ms, at least 140 and below the usual
            // wait, returning a refusal rather than throwing.
            QVERIFY2(waited >= 140 && waited < usual_wait, qPrintable(QString::number(waited)));

            // Other writes throw SQLite::Exception while the lock is held.
            QVERIFY_EXCEPTION_THROWN(db->set_setting("generation_cost", "9"), SQLite::Exception);
            QVERIFY_EXCEPTION_THROWN(db->add_transaction(u, "recharge", 1.0), SQLite::Exception);
            // Readers are not blocked by the writer, and connections opened meanwhile keep every pragma.
            QCOMPARE(db->get_setting("generation_cost"), QString("1.0"));
            QCOMPARE(db->get_connection()->execAndGet("PRAGMA foreign_keys").getInt(), 1);
            // 150 is the value set on busy_timeout_ms above.
            QCOMPARE(db->get_connection()->execAndGet("PRAGMA busy_timeout").getInt(), 150);
            // Rolling back frees the lock. The failed redemption left the card unused and the
            // balance at zero, so redeeming now succeeds.
            holder.exec("ROLLBACK");
        }
        QCOMPARE(card(*db, "QOVA-500-LOCKED000001").value("status").toString(), QString("unused"));
        QCOMPARE(db->get_user_by_id(u).value("balance").toDouble(), 0.0);
        QVERIFY(db->redeem_recharge_card(u, "QOVA-500-LOCKED000001").ok);
        // The database file is intact after the lock contention.
        QCOMPARE(scalar(*db, "PRAGMA integrity_check").toString(), QString("ok"));
    }

    void stores_started_at_once_all_open() {
        // Six threads released together each open and close a store ten times on the shared file;
        // no opening may throw.
        const QString path = db_->db_path;
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        Barrier barrier(6);
        for (int i = 0; i < 6; ++i)
            threads.emplace_back([&] {
                barrier.wait();
                for (int k = 0; k < 10; ++k) {
                    try {
                        Database store(path);
                    } catch (const std::exception&) {
                        ++failures;
                    }
                }
            });
        for (auto& t : threads)
            t.join();
        QCOMPARE(failures.load(), 0);
    }
};

static int run_cards_tests(int argc, char** argv) {
    // Exactly four arguments after the program name, the first being --redeem-worker, select
    // worker mode. It returns before any QCoreApplication is made; any other command line runs the
    // test class.
    if (argc == 5 && qstrcmp(argv[1], "--redeem-worker") == 0)
        return redeem_worker(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong(),
                             QString::fromLocal8Bit(argv[4]));
    QCoreApplication app(argc, argv);
    CardsTest test;
    return QTest::qExec(&test, argc, argv);
}
QOVA_TEST_ENTRY(run_cards_tests)

#include "test_database_cards.moc"
