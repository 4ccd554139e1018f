/*
 * Tests the account side of Database: user and supplier lookups, list order, balance updates,
 * password hashing and profile writes. One store, db_, is made once in initTestCase and shared by
 * slots that only add accounts under their own names. Slots that count every row, or need a store
 * holding only the seeded administrator, take a fresh() copy. Accounts and dates are written with
 * the fixture's direct SQL helpers, so list order does not depend on how fast rows were inserted.
 * Data-driven slots pair a _data table with a slot that fetches its columns, and the row's data
 * tag goes into each username so rows never collide on the shared store.
 */
#include "store/database.h"
#include "store_fixture.h"
#include "test_main.h"

#include <QTest>

#include <cmath>
#include <limits>

class AccountsTest : public QObject {
    Q_OBJECT

    StoreFixture stores_;
    // Shared store for the whole class, set once in initTestCase; rows written by one slot stay
    // visible to later slots.
    std::unique_ptr<Database> db_;

  private slots:
    void initTestCase() { db_ = stores_.fresh(); }

    // The fresh copy holds only the seeded administrator. Its id is then looked up on db_, which
    // relies on every copy starting from the same seeded file, so the administrator has the same
    // id in both.
    void new_store_lists_the_administrator_alone() {
        const QVariantList users = stores_.fresh()->get_all_users();
        QCOMPARE(users.size(), 1);
        const QVariantMap admin = users.first().toMap();
        QCOMPARE(admin.value("username").toString(), QString("admin"));
        QCOMPARE(db_->get_user_by_id(admin.value("id").toLongLong()).value("is_admin").toInt(), 1);
    }

    void lookups_of_unknown_ids_are_empty() {
        QVERIFY(db_->get_user_by_id(987654).isEmpty());
        QVERIFY(db_->get_supplier_by_id(987654).isEmpty());
    }

    // Rewriting created_at sets the two users years apart. Three rows come back because the seeded
    // administrator is listed too, and checking only the first and last means its creation time
    // must fall between 2020 and 2030.
    void lists_come_newest_first() {
        auto db = stores_.fresh();
        const qint64 a = add_user(*db, "older");
        const qint64 b = add_user(*db, "newer");
        exec_sql(*db, "UPDATE users SET created_at = '2020-01-01 00:00:00' WHERE id = ?", {a});
        exec_sql(*db, "UPDATE users SET created_at = '2030-01-01 00:00:00' WHERE id = ?", {b});
        const QVariantList users = db->get_all_users();
        QCOMPARE(users.size(), 3);
        QCOMPARE(users.first().toMap().value("username").toString(), QString("newer"));
        QCOMPARE(users.last().toMap().value("username").toString(), QString("older"));

        // Suppliers are listed apart from users and the administrator is not among them, so
        // exactly two rows come back, the one with the later created_at first.
        const qint64 s1 = add_supplier(*db, "s_old", "Old Co");
        const qint64 s2 = add_supplier(*db, "s_new", "New Co");
        exec_sql(*db, "UPDATE suppliers SET created_at = '2020-01-01 00:00:00' WHERE id = ?", {s1});
        exec_sql(*db, "UPDATE suppliers SET created_at = '2030-01-01 00:00:00' WHERE id = ?", {s2});
        const QVariantList suppliers = db->get_all_suppliers();
        QCOMPARE(suppliers.size(), 2);
        QCOMPARE(suppliers.first().toMap().value("company_name").toString(), QString("New Co"));
    }

    // Each row gives the start balance, the amount passed to update_user_balance and the balance
    // expected afterwards. A negative amount may take the balance below zero (30 + -50 = -20),
    // while NaN or infinity leaves it unchanged.
    void balance_changes_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("expected");
        QTest::newRow("below zero") << 30.0 << -50.0 << -20.0;
        QTest::newRow("top-up") << 0.0 << 12.5 << 12.5;
        QTest::newRow("nan keeps the balance") << 8.0 << std::nan("") << 8.0;
        QTest::newRow("infinity keeps the balance") << 8.0 << std::numeric_limits<double>::infinity() << 8.0;
    }
    void balance_changes() {
        QFETCH(double, start);
        QFETCH(double, amount);
        QFETCH(double, expected);
        // The data tag makes each username unique, since every row adds to the same db_.
        const qint64 id = add_user(*db_, QStringLiteral("bal_%1").arg(QTest::currentDataTag()), start);
        db_->update_user_balance(id, amount);
        QCOMPARE(db_->get_user_by_id(id).value("balance").toDouble(), expected);
    }

    // An unknown id must neither fail nor create an account: the user count stays the same and the
    // id still has no row.
    void balance_of_a_missing_account_changes_nothing() {
        const int before = db_->get_all_users().size();
        db_->update_user_balance(555555, 10.0);
        QCOMPARE(db_->get_all_users().size(), before);
        QVERIFY(db_->get_user_by_id(555555).isEmpty());
    }

    void password_change_stores_a_new_hash() {
        const qint64 id = add_user(*db_, "pw_user");
        QVERIFY(db_->update_user_password(id, "neu passwort"));
        const QString hash = db_->get_user_by_id(id).value("password_hash").toString();
        // Cost 12 bcrypt prefix; verify_password then checks the plaintext against the stored
        // hash.
        QVERIFY(hash.startsWith("$2b$12$"));
        QVERIFY(Database::verify_password("neu passwort", hash));
        // update_user_password returns true even when no row has that id, so its result does not
        // tell whether an account changed.
        QVERIFY(db_->update_user_password(444444, "x"));  // no row, still true
    }

    // User profile texts are stored exactly as given, blanks included; calling with no text
    // arguments sets company name and contact to empty strings.
    void user_profile_is_written_unchanged() {
        const qint64 id = add_user(*db_, "profile_user");
        db_->update_user_profile(id, "  Qova 面料厂 ", "设计师", "wx: a_b");
        QVariantMap row = db_->get_user_by_id(id);
        QCOMPARE(row.value("company_name").toString(), QString("  Qova 面料厂 "));
        QCOMPARE(row.value("position").toString(), QString("设计师"));
        QCOMPARE(row.value("contact_info").toString(), QString("wx: a_b"));
        db_->update_user_profile(id);
        row = db_->get_user_by_id(id);
        QCOMPARE(row.value("company_name").toString(), QString());
        QCOMPARE(row.value("contact_info").toString(), QString());
    }

    // Unlike the user profile, the supplier company name is trimmed on write, while contact and
    // qualification keep their blanks.
    void supplier_profile_trims_the_company_name() {
        const qint64 id = add_supplier(*db_, "sp_trim", "Before");
        db_->update_supplier_profile(id, "  新公司  ", " 电话 1 ", " 资质 ");
        const QVariantMap row = db_->get_supplier_by_id(id);
        QCOMPARE(row.value("company_name").toString(), QString("新公司"));
        QCOMPARE(row.value("contact_info").toString(), QString(" 电话 1 "));
        QCOMPARE(row.value("qualification").toString(), QString(" 资质 "));
    }

    // Empty and whitespace-only names, including a tab with a line break and the ideographic space
    // U+3000.
    void blank_company_name_is_refused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << "   ";
        QTest::newRow("tab and line break") << "\t\n";
        QTest::newRow("ideographic space") << QString(QChar(0x3000));
    }
    void blank_company_name_is_refused() {
        QFETCH(QString, name);
        const qint64 id =
            add_supplier(*db_, QStringLiteral("sp_blank_%1").arg(QTest::currentDataTag()), "Keep Co");
        // Known values are written first, so the check after the refusal shows nothing was
        // changed, not even the contact and qualification passed along with the blank name.
        db_->update_supplier_profile(id, "Keep Co", "c", "q");
        try {
            db_->update_supplier_profile(id, name, "other", "other");
            QFAIL("no error");
        } catch (const StoreValueError& e) {
            // The error carries the same text in message() and in what().
            QCOMPARE(e.message(), QString("供应商公司名称不能为空"));
            QCOMPARE(QString::fromStdString(e.what()), QString("供应商公司名称不能为空"));
        }
        const QVariantMap row = db_->get_supplier_by_id(id);
        QCOMPARE(row.value("company_name").toString(), QString("Keep Co"));
        QCOMPARE(row.value("contact_info").toString(), QString("c"));
    }
};

QOVA_TEST_GUILESS_MAIN(AccountsTest)
#include "test_database_accounts.moc"
