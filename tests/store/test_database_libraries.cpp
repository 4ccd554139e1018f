/*
 * Covers the three per-designer libraries (production, pattern and line art): numbering, rows kept
 * under back-end account ids that have no local users row, ordering, item-number edits and
 * deletes. Stores get a clock fixed in local time, and pattern and line-art numbers carry that
 * date. The expectations show that each table's counter follows its sqlite_sequence entry: numbers
 * never restart after a delete, are shared by all designers and grow past their padded width.
 * Edited production numbers must be unique across designers, and new numbers skip any already
 * taken.
 */
#include "store/database.h"
#include "store_fixture.h"
#include "test_main.h"

#include <QFile>
#include <QTest>

namespace {

// A back-end account id: no local users row, as after a normal sign-in.
const qint64 kDesigner = 31337;
// A second back-end account, used to show which rows and counters designers share and which they
// don't.
const qint64 kOther = 31338;

// Parses the text with no zone given, so the result is local time; the date inside pattern and
// line-art numbers is checked against it.
QDateTime local(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Collects one column of every row as text, in result order, so ids or numbers can be compared as
// one list.
QStringList numbers(const QVariantList& rows, const char* column) {
    QStringList out;
    for (const QVariant& r : rows)
        out << r.toMap().value(column).toString();
    return out;
}

// Expects update_production_item to refuse item_no by throwing StoreValueError whose message names
// that number; reaching QFAIL means the number was accepted.
void expect_taken(Database& db, qint64 id, const QString& item_no) {
    try {
        db.update_production_item(id, item_no, "f", "s", "n", "c", "notes");
        QFAIL("no error");
    } catch (const StoreValueError& e) {
        QCOMPARE(e.message(), "货号 " + item_no + " 已被使用，请换一个");
    }
}

}  // namespace

class LibrariesTest : public QObject {
    Q_OBJECT

    StoreFixture stores_;

    // The default clock is 2024-05-01 10:00 local, which is where the 20240501 in the expected
    // numbers comes from.
    std::unique_ptr<Database> store(const QDateTime& now = local("2024-05-01 10:00:00")) {
        auto db = stores_.fresh();
        fix_clock(*db, now);
        return db;
    }

  private slots:
    // Production numbers share one counter across designers and skip the deleted 000001; pattern
    // numbers do the same, so after 0002 is deleted the next is 0003. Line art counts on its own,
    // and production resumes at 000004.
    void numbers_count_per_table_and_never_restart() {
        auto db = store();
        const auto [first_id, first_no] = db->add_to_production_library(kDesigner, "user_data/31337/a.png");
        QCOMPARE(first_no, QString("000001"));
        db->delete_production_item(first_id);
        QCOMPARE(db->add_to_production_library(kDesigner, "b.png").second, QString("000002"));
        QCOMPARE(db->add_to_production_library(kOther, "c.png").second, QString("000003"));

        QCOMPARE(db->add_to_pattern_library(kDesigner, "p1.png").second, QString("PA-20240501-0001"));
        const auto [pattern_id, pattern_no] = db->add_to_pattern_library(kOther, "p2.png");
        QCOMPARE(pattern_no, QString("PA-20240501-0002"));
        db->delete_pattern_item(pattern_id);
        QCOMPARE(db->add_to_pattern_library(kDesigner, "p3.png").second, QString("PA-20240501-0003"));

        QCOMPARE(db->add_to_lineart_library(kDesigner, "l1.png", "src.png").second,
                 QString("LA-20240501-0001"));
        QCOMPARE(db->add_to_lineart_library(kDesigner, "l2.png").second, QString("LA-20240501-0002"));
        QCOMPARE(db->add_to_production_library(kDesigner, "d.png").second, QString("000004"));
    }

    // Rows are stored for an id that has no users row. The image path keeps its surrounding
    // spaces, and each list returns only the asking designer's rows.
    void rows_are_kept_under_the_back_end_account() {
        auto db = store();
        QVERIFY(db->get_user_by_id(kDesigner).isEmpty());
        const auto [id, no] = db->add_to_production_library(kDesigner, " 路径/款式 1.png ", "工厂", "供应商",
                                                            "F-1", "C-2", "备注");
        db->add_to_production_library(kOther, "other.png");
        db->add_to_pattern_library(kDesigner, "p.png", "花", "复古", "n");
        db->add_to_lineart_library(kDesigner, "l.png", "src.png", "n");

        const QVariantList mine = db->get_production_library(kDesigner);
        QCOMPARE(mine.size(), 1);
        const QVariantMap row = mine.first().toMap();
        QCOMPARE(row.value("id").toLongLong(), id);
        QCOMPARE(row.value("item_no").toString(), no);
        QCOMPARE(row.value("user_id").toLongLong(), kDesigner);
        QCOMPARE(row.value("image_path").toString(), QString(" 路径/款式 1.png "));
        QCOMPARE(row.value("factory").toString(), QString("工厂"));
        QCOMPARE(row.value("supplier_name").toString(), QString("供应商"));
        QCOMPARE(row.value("color_no").toString(), QString("C-2"));
        QCOMPARE(row.value("notes").toString(), QString("备注"));
        const QVariantMap pattern = db->get_pattern_library(kDesigner).first().toMap();
        QCOMPARE(pattern.value("name").toString(), QString("花"));
        QCOMPARE(pattern.value("style").toString(), QString("复古"));
        const QVariantMap line = db->get_lineart_library(kDesigner).first().toMap();
        QCOMPARE(line.value("source_image_path").toString(), QString("src.png"));
        QCOMPARE(line.value("image_path").toString(), QString("l.png"));
        QVERIFY(db->get_lineart_library(kOther).isEmpty());
        // Foreign keys stay on for everything else.
        QVERIFY_EXCEPTION_THROWN(db->add_transaction(kDesigner, "recharge", 1.0), std::exception);
    }

    // The list is ordered by created_at, newest first: a is moved to 2030 and c to 2020, so the
    // result is a, b, c.
    void lists_come_newest_first() {
        auto db = store();
        const qint64 a = db->add_to_production_library(kDesigner, "a.png").first;
        const qint64 b = db->add_to_production_library(kDesigner, "b.png").first;
        const qint64 c = db->add_to_production_library(kDesigner, "c.png").first;
        exec_sql(*db, "UPDATE production_library SET created_at = '2030-01-01 00:00:00' WHERE id = ?", {a});
        exec_sql(*db, "UPDATE production_library SET created_at = '2020-01-01 00:00:00' WHERE id = ?", {c});
        QCOMPARE(numbers(db->get_production_library(kDesigner), "id"),
                 QStringList({QString::number(a), QString::number(b), QString::number(c)}));
    }

    void editing_an_item_number() {
        auto db = store();
        const auto [mine, mine_no] = db->add_to_production_library(kDesigner, "a.png");
        const auto [theirs, theirs_no] = db->add_to_production_library(kOther, "b.png");

        // Saving an item with its own number is allowed, and the other fields are applied.
        db->update_production_item(mine, mine_no, "工厂", "供应商", "F", "C", "n");  // its own number
        QCOMPARE(db->get_production_library(kDesigner).first().toMap().value("factory").toString(),
                 QString("工厂"));
        // The refused update changed nothing: the item keeps its number and the factory set just
        // before.
        expect_taken(*db, mine, theirs_no);  // another designer's
        const QVariantMap kept = db->get_production_library(kDesigner).first().toMap();
        QCOMPARE(kept.value("item_no").toString(), mine_no);
        QCOMPARE(kept.value("factory").toString(), QString("工厂"));

        db->update_production_item(mine, "A-77", "", "", "", "", "");
        QCOMPARE(db->get_production_library(kDesigner).first().toMap().value("item_no").toString(),
                 QString("A-77"));
        // Uniqueness spans designers: once one designer holds A-77, another designer's item cannot
        // take it.
        expect_taken(*db, theirs, "A-77");
    }

    // The first item is renamed to 000003, the value the counter would produce next.
    void new_numbers_skip_edited_ones() {
        auto db = store();
        const qint64 first = db->add_to_production_library(kDesigner, "a.png").first;
        db->add_to_production_library(kDesigner, "b.png");
        db->update_production_item(first, "000003", "", "", "", "", "");
        // Counter 3 is held by the edit: the next entry takes 4, and the one after finds 4 taken too.
        QCOMPARE(db->add_to_production_library(kDesigner, "c.png").second, QString("000004"));
        QCOMPARE(db->add_to_production_library(kDesigner, "d.png").second, QString("000005"));
        QCOMPARE(db->add_to_production_library(kDesigner, "e.png").second, QString("000006"));

        // No two entries share a number, and each can be saved again with its own.
        const QVariantList rows = db->get_production_library(kDesigner);
        QStringList all = numbers(rows, "item_no");
        all.removeDuplicates();
        QCOMPARE(all.size(), rows.size());
        // Resaving every item under its own number must not be refused.
        for (const QVariant& r : rows)
            db->update_production_item(r.toMap().value("id").toLongLong(),
                                       r.toMap().value("item_no").toString(), "", "", "", "", "");
    }

    // Pattern numbers use the current date but keep counting across days: 0001 on the 30th, then
    // 0002 just after midnight. Line art has its own counter and starts at 0001.
    void pattern_after_midnight_takes_the_new_date() {
        auto db = store(local("2024-04-30 23:59:59"));
        QCOMPARE(db->add_to_pattern_library(kDesigner, "a.png").second, QString("PA-20240430-0001"));
        fix_clock(*db, local("2024-05-01 00:00:01"));
        QCOMPARE(db->add_to_pattern_library(kDesigner, "b.png").second, QString("PA-20240501-0002"));
        QCOMPARE(db->add_to_lineart_library(kDesigner, "c.png").second, QString("LA-20240501-0001"));
    }

    // Raising sqlite_sequence to 9999 and 999999 makes the next numbers 10000 and 1000000, which
    // must come out in full.
    void numbers_grow_past_their_width() {
        auto db = store();
        // One insert into each table first, so each has a sqlite_sequence row for the UPDATE below
        // to change.
        db->add_to_lineart_library(kDesigner, "first.png");
        db->add_to_production_library(kDesigner, "first.png");
        exec_sql(*db, "UPDATE sqlite_sequence SET seq = 9999 WHERE name = 'lineart_library'");
        exec_sql(*db, "UPDATE sqlite_sequence SET seq = 999999 WHERE name = 'production_library'");
        QCOMPARE(db->add_to_lineart_library(kDesigner, "10000.png").second, QString("LA-20240501-10000"));
        QCOMPARE(db->add_to_production_library(kDesigner, "1000000.png").second, QString("1000000"));
    }

    // Deleting rows leaves the image file on disk. A second production row with the same path
    // survives, and deleting an unknown id does nothing.
    void deletes_remove_one_row_and_keep_the_file() {
        auto db = store();
        // A real file in the fixture's folder, so its survival after the deletes can be checked.
        const QString image = stores_.path("keep.png");
        {
            QFile f(image);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("png");
        }
        const qint64 p = db->add_to_production_library(kDesigner, image).first;
        const qint64 p2 = db->add_to_production_library(kDesigner, image).first;
        const qint64 a = db->add_to_pattern_library(kDesigner, image).first;
        const qint64 l = db->add_to_lineart_library(kDesigner, image).first;
        db->delete_production_item(p);
        db->delete_pattern_item(a);
        db->delete_lineart_item(l);
        db->delete_lineart_item(424242);  // no such row
        QCOMPARE(numbers(db->get_production_library(kDesigner), "id"), QStringList({QString::number(p2)}));
        QVERIFY(db->get_pattern_library(kDesigner).isEmpty());
        QVERIFY(db->get_lineart_library(kDesigner).isEmpty());
        QVERIFY(QFile::exists(image));
    }
};

QOVA_TEST_GUILESS_MAIN(LibrariesTest)
#include "test_database_libraries.moc"
