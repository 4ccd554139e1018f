#include "core/installation_settings.h"
#include "store/database.h"
#include "store_fixture.h"
#include "test_main.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Installed initial administrator password; initTestCase sets it so the hash in new_store_ can be
// verified against it.
const char* const kAdminPassword = "Inst4llPw";

// Overrides the installation setting the store reads for the initial administrator password; an
// empty value makes the store draw its own.
void use_installed_password(const QString& password) {
    installation::override_for_testing({{QStringLiteral("admin_initial_password"), password}});
}

// A file as an older build left it, written without the store's code.
void write_raw(const QString& path, const QStringList& statements) {
    // OPEN_CREATE makes the file if it is absent; conn closes at the end of the function, before
    // any store opens the file.
    SQLite::Database conn(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    for (const QString& s : statements)
        conn.exec(s.toStdString());
}

QStringList column_names(const Database& db, const QString& table) {
    QStringList out;
    for (const QVariant& r : query_rows(db, QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table}))
        out << r.toMap().value(QStringLiteral("name")).toString();
    return out;
}

// Every row of every table, as text, to compare two states of one file.
QString dump(const Database& db) {
    QString out;
    for (const QVariant& t : query_rows(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type IN "
                                                           "('table', 'index') ORDER BY name"))) {
        const QString name = t.toMap().value(QStringLiteral("name")).toString();
        out += name + QLatin1Char('\n');
        // Indexes contribute only their names; rows are dumped only for tables.
        if (scalar(db, QStringLiteral("SELECT type FROM sqlite_master WHERE name = ?"), {name}).toString() !=
            "table")
            continue;
        // The table name has to be placed in the text because identifiers cannot be bound; names
        // come from sqlite_master.
        for (const QVariant& r : query_rows(db, QStringLiteral("SELECT * FROM \"%1\"").arg(name))) {
            const QVariantMap m = r.toMap();
            // QVariantMap iterates by key, so columns always appear in sorted order and two dumps
            // compare as equal text.
            for (auto it = m.begin(); it != m.end(); ++it)
                out += it.key() + QLatin1Char('=') + it.value().toString() + QLatin1Char(';');
            out += QLatin1Char('\n');
        }
    }
    return out;
}

// Descriptors of this process open on a file, or -1 without /proc. Every connection keeps one on the
// write-ahead log and closes it with the connection (the main file's may linger while others lock it).
int open_handles(const QString& path) {
    // Each entry in the folder is a symlink to an open file.
    const QDir fds(QStringLiteral("/proc/self/fd"));
    if (!fds.exists())
        return -1;
    int n = 0;
    // Matching is exact text equality with the link target, so callers pass a canonical path.
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        n += QFile::symLinkTarget(fds.filePath(fd)) == path ? 1 : 0;
    return n;
}

// Returns the one row with is_admin = 1, or an empty map when there is none or more than one.
QVariantMap admin_row(const Database& db) {
    const QVariantList r = query_rows(db, QStringLiteral("SELECT * FROM users WHERE is_admin = 1"));
    return r.size() == 1 ? r.first().toMap() : QVariantMap();
}

}  // namespace

class SchemaTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<Database> new_store_;  // one new file shared by the read-only checks

    QString file(const QString& name) const { return dir_.filePath(name); }

  private slots:
    // The password override has to be in place before the store is built, because the
    // administrator is seeded when the file is created.
    void initTestCase() {
        use_installed_password(QString::fromLatin1(kAdminPassword));
        new_store_ = std::make_unique<Database>(file(QStringLiteral("new.db")));
    }

    // Expected columns per table in declared order; on a new file this is the full current layout.
    void new_store_has_every_table_in_file_order_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("columns");
        QTest::newRow("users")
            << "users"
            << "id,username,email,phone,password_hash,balance,is_active,is_admin,created_at,"
               "company_name,position,contact_info,failed_login_count,locked_until";
        QTest::newRow("suppliers") << "suppliers"
                                   << "id,username,email,phone,password_hash,company_name,contact_info,"
                                      "qualification,balance,is_approved,is_active,created_at,"
                                      "failed_login_count,locked_until";
        QTest::newRow("fabrics") << "fabrics"
                                 << "id,supplier_id,name,fabric_no,composition,weight,width,size,image_path,"
                                    "is_approved,created_at";
        QTest::newRow("transactions") << "transactions"
                                      << "id,user_id,type,amount,description,created_at";
        QTest::newRow("generations") << "generations"
                                     << "id,user_id,function_type,prompt,image_paths,cost,created_at";
        QTest::newRow("billing_precharges") << "billing_precharges"
                                            << "id,user_id,scene,amount,status,reason,created_at,settled_at";
        QTest::newRow("generation_feedback")
            << "generation_feedback"
            << "id,user_id,function_type,strategy_version,input_json,output_paths,physics_score,"
               "structure_score,style_score,regenerated,downloaded,favorited,created_at";
        QTest::newRow("login_audits") << "login_audits"
                                      << "id,username,account_type,account_id,success,event_type,reason,ip,"
                                         "user_agent,created_at";
        QTest::newRow("recharge_cards") << "recharge_cards"
                                        << "id,card_code,amount,status,used_by_user_id,used_by_account_type,"
                                           "used_by_account_id,used_at,created_at";
        QTest::newRow("supplier_transactions") << "supplier_transactions"
                                               << "id,supplier_id,type,amount,description,created_at";
        QTest::newRow("recharge_audits")
            << "recharge_audits"
            << "id,account_type,account_id,card_code,success,reason,ip,user_agent,"
               "created_at";
        QTest::newRow("settings") << "settings"
                                  << "key,value";
        QTest::newRow("production_library")
            << "production_library"
            << "id,user_id,image_path,item_no,factory,supplier_name,fabric_no,"
               "color_no,line_drawing_path,notes,created_at";
        QTest::newRow("pattern_library") << "pattern_library"
                                         << "id,user_id,image_path,pattern_no,name,style,notes,created_at";
        QTest::newRow("lineart_library")
            << "lineart_library"
            << "id,user_id,source_image_path,image_path,lineart_no,notes,created_at";
    }
    void new_store_has_every_table_in_file_order() {
        QFETCH(QString, table);
        QFETCH(QString, columns);
        QCOMPARE(column_names(*new_store_, table).join(QLatin1Char(',')), columns);
    }

    // Fifteen tables not counting SQLite's own sqlite_sequence, plus a unique index on fabrics
    // over supplier_id and then fabric_no.
    void new_store_has_fifteen_tables_and_the_unique_index() {
        const QVariant tables =
            scalar(*new_store_, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE "
                                               "type = 'table' AND name <> 'sqlite_sequence'"));
        QCOMPARE(tables.toInt(), 15);
        const QVariantList idx =
            query_rows(*new_store_, QStringLiteral("SELECT * FROM pragma_index_list('fabrics') "
                                                   "WHERE name = 'idx_fabrics_supplier_fabric_no'"));
        QCOMPARE(idx.size(), 1);
        QCOMPARE(idx.first().toMap().value(QStringLiteral("unique")).toInt(), 1);
        QStringList cols;
        for (const QVariant& r :
             query_rows(*new_store_, QStringLiteral("SELECT name FROM "
                                                    "pragma_index_info('idx_fabrics_supplier_fabric_no')")))
            cols << r.toMap().value(QStringLiteral("name")).toString();
        QCOMPARE(cols, QStringList({"supplier_id", "fabric_no"}));
    }

    // A fresh file holds eleven default keys. api_key is present with an empty value rather than
    // missing, and the prompt templates keep their placeholders.
    void new_store_has_the_eleven_default_settings() {
        const QVariantList rows = query_rows(*new_store_, QStringLiteral("SELECT key, value FROM settings"));
        QMap<QString, QString> s;
        for (const QVariant& r : rows)
            s.insert(r.toMap().value("key").toString(), r.toMap().value("value").toString());
        QCOMPARE(s.size(), 11);
        QCOMPARE(s.value("generation_cost"), QString("1.0"));
        QCOMPARE(s.value("generation_cost_2k"), QString("1.0"));
        QCOMPARE(s.value("generation_cost_4k"), QString("2.0"));
        QCOMPARE(s.value("model_provider"), QString("yunwu"));
        QVERIFY(s.contains("api_key"));
        QCOMPARE(s.value("api_key"), QString());
        QCOMPARE(s.value("text_to_style_prompt"),
                 QString("{fashion_prefix}{user_prompt}{series_rules}{lock_rules}"));
        QCOMPARE(s.value("strategy_version_default"), QString("v1"));
        QCOMPARE(s.value("strategy_rollout_ratio_v2"), QString("0.1"));
        QCOMPARE(
            s.value("print_replace_prompt"),
            QString(
                "请帮我把款式图中的印花替换成指定的印花。\n\n印花信息：\n- 实际尺寸：{print_size}\n\n要求：\n"
                "1. 保持款式图中的模特、光影、镜头、画面尺寸完全不变\n2. 只替换印花，不改变面料质感\n"
                "3. 准确展现印花的实际尺寸比例\n4. 生成2K分辨率的图片\n5. 确保是真实可落地的成衣效果"));
        // Long templates are checked by line count and at selected lines rather than as whole
        // text.
        const QStringList fabric = s.value("fabric_replace_prompt").split('\n');
        QCOMPARE(fabric.size(), 20);
        QCOMPARE(fabric.first(), QString("请帮我把款式图中的面料替换成指定的面料。"));
        QCOMPARE(fabric.mid(3, 5),
                 QStringList({"- 名称：{fabric_name}", "- 成分：{composition}", "- 克重：{weight}",
                              "- 门幅：{width}", "- 实拍尺寸：{size}"}));
        QCOMPARE(fabric.at(10),
                 QString("1. 替换范围必须严格为：{replace_part_text}。未指定区域保持原图不变"));
        QCOMPARE(fabric.at(13), QString("4. {color_rule}"));
        QCOMPARE(fabric.at(14), QString("5. {texture_rule}"));
        QCOMPARE(fabric.last(), QString("10. 颜色是第一优先级，必须完美还原面料上传图颜色"));
        const QStringList extract = s.value("extract_pattern_prompt").split('\n');
        QCOMPARE(extract.size(), 11);
        QCOMPARE(extract.at(1), QString("{mode_prompt}"));
        QCOMPARE(extract.at(4), QString("请输出4K超高清图案图片（3840x3840像素），要求："));
        for (int i = 5; i < 11; ++i)
            QVERIFY(extract.at(i).startsWith("- "));
    }

    // Only one users row exists, the administrator. Its password hash is bcrypt at cost 12, 60
    // characters long, and verifies against the installed password. No password file is written
    // when a password was installed.
    void new_store_seeds_one_administrator() {
        const QVariantList users = query_rows(*new_store_, QStringLiteral("SELECT * FROM users"));
        QCOMPARE(users.size(), 1);
        const QVariantMap admin = users.first().toMap();
        QCOMPARE(admin.value("username").toString(), QString("admin"));
        QCOMPARE(admin.value("is_admin").toInt(), 1);
        QCOMPARE(admin.value("is_active").toInt(), 1);
        QCOMPARE(admin.value("balance").toDouble(), 0.0);
        QVERIFY(!admin.value("email").toString().isEmpty());
        const QString hash = admin.value("password_hash").toString();
        QVERIFY2(hash.startsWith("$2b$12$") && hash.size() == 60, qPrintable(hash));
        QVERIFY(Database::verify_password(QString::fromLatin1(kAdminPassword), hash));
        QVERIFY(!QFile::exists(file(QStringLiteral("initial_admin_password.txt"))));
    }

    void connections_use_the_store_pragmas() {
        auto conn = new_store_->get_connection();
        QCOMPARE(conn->execAndGet("PRAGMA journal_mode").getString(), std::string("wal"));
        QCOMPARE(conn->execAndGet("PRAGMA synchronous").getInt(), 1);
        QCOMPARE(conn->execAndGet("PRAGMA busy_timeout").getInt(), 5000);
        QCOMPARE(conn->execAndGet("PRAGMA foreign_keys").getInt(), 1);
    }

    // Each thread keeps its connections between operations; they close when the thread ends and when the
    // store goes, so no temporary folder is left holding an open file.
    void connections_end_with_their_thread_and_their_store() {
        // Canonical path, so it equals the symlink targets open_handles compares against.
        const QString path = QDir(dir_.path()).canonicalPath() + QStringLiteral("/threads.db");
        const QString log = path + QStringLiteral("-wal");
        auto db = std::make_unique<Database>(path);
        if (open_handles(log) < 0)
            QSKIP("needs /proc/self/fd");
        QCOMPARE(open_handles(log), 1);  // the constructing thread's

        // Three workers each open their connections and then wait, so their descriptors can be
        // counted while they are held.
        const int workers = 3;
        std::mutex m;
        std::condition_variable cv;
        int ready = 0;
        bool release = false;
        std::vector<std::thread> threads;
        for (int i = 0; i < workers; ++i)
            threads.emplace_back([&, i] {
                db->set_setting(QStringLiteral("worker_%1").arg(i), i);
                db->get_setting(QStringLiteral("generation_cost"));
                db->add_to_pattern_library(900 + i, QStringLiteral("p.png"));  // the other kind of connection
                std::unique_lock<std::mutex> lock(m);
                ++ready;
                cv.notify_all();
                // Blocks the thread, and so keeps its connections open, until the main thread sets
                // release.
                cv.wait(lock, [&] { return release; });
            });
        {
            std::unique_lock<std::mutex> lock(m);
            // Waits until every worker has finished its store calls.
            cv.wait(lock, [&] { return ready == workers; });
        }
        // Each worker holds two connections on the log, so 1 + 2 × 3 = 7.
        QCOMPARE(open_handles(log), 1 + 2 * workers);
        {
            std::lock_guard<std::mutex> lock(m);
            release = true;
        }
        cv.notify_all();
        for (auto& t : threads)
            t.join();
        // After the joins, only the constructing thread's descriptor remains.
        QCOMPARE(open_handles(log), 1);
        QCOMPARE(db->get_setting(QStringLiteral("worker_2")), QString("2"));

        // Destroying the store closes the last connection.
        db.reset();
        QCOMPARE(open_handles(path), 0);
        QCOMPARE(open_handles(log), 0);
        // The last connection checkpointed and removed the log: the file alone holds the store.
        QVERIFY(!QFile::exists(log));
    }

    // A store file deleted and made again under a store object (another program, a test's new folder)
    // is the file that object reads and writes from then on.
    void file_made_again_under_the_store_is_the_one_used() {
        const QString path = file(QStringLiteral("replaced.db"));
        Database db(path);
        db.set_setting(QStringLiteral("generation_cost"), QStringLiteral("7"));
        // Removes the main file and its -wal and -shm companions while db still exists.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(path + suffix);
        Database other(path);
        // db reads the new file's default, not the 7 it wrote before the removal.
        QCOMPARE(db.get_setting(QStringLiteral("generation_cost")), QString("1.0"));
        db.set_setting(QStringLiteral("generation_cost"), QStringLiteral("3"));
        // A write through db is seen by a second store opened on the new file.
        QCOMPARE(other.get_setting(QStringLiteral("generation_cost")), QString("3"));
    }

    // Schema changes made on another connection (a migration by another start, a newer build) are seen
    // by the connections the store already holds.
    void schema_changes_elsewhere_reach_held_connections() {
        const QString path = file(QStringLiteral("migrated.db"));
        Database db(path);
        Database other(path);
        // The presence of a column is read from the keys of the user map.
        QVERIFY(db.get_user_by_id(admin_row(db).value("id").toLongLong()).contains("locked_until"));
        QVERIFY(!db.get_user_by_id(admin_row(db).value("id").toLongLong()).contains("nickname"));
        other.get_connection()->exec("ALTER TABLE users ADD COLUMN nickname TEXT DEFAULT 'n'");
        QCOMPARE(db.get_user_by_id(admin_row(db).value("id").toLongLong()).value("nickname").toString(),
                 QString("n"));

        // With settings dropped, db's reads throw until the schema step is run again from another
        // store.
        other.get_connection()->exec("DROP TABLE settings");
        QVERIFY_EXCEPTION_THROWN(db.get_setting(QStringLiteral("generation_cost")), SQLite::Exception);
        other.init_db();  // the schema step on the other store's own connection
        QCOMPARE(db.get_setting(QStringLiteral("generation_cost")), QString("1.0"));
    }

    // A dump before and after running init_db again and opening a second store on the same path
    // must match, with still one user and eleven settings.
    void running_the_schema_step_again_changes_nothing() {
        Database db(file(QStringLiteral("twice.db")));
        const QString before = dump(db);
        db.init_db();
        Database again(db.db_path);  // as a second start does
        QCOMPARE(dump(db), before);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM users").toInt(), 1);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM settings").toInt(), 11);
    }

    // init_db must not overwrite stored values, even an empty one, and must not add settings rows.
    void stored_settings_survive_the_schema_step() {
        Database db(file(QStringLiteral("kept.db")));
        db.set_setting("generation_cost_4k", "5");
        db.set_setting("generation_cost", "");
        db.init_db();
        QCOMPARE(db.get_setting("generation_cost_4k"), QString("5"));
        // find_setting tells an empty stored value apart from a missing key.
        QCOMPARE(db.find_setting("generation_cost"), std::optional<QString>(QString("")));
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM settings").toInt(), 11);
    }

    // Each case starts from a users table holding one row. Another administrator blocks seeding. A
    // plain account named admin also blocks it and keeps its password. A file with only a designer
    // gets the admin added.
    void seeding_data() {
        QTest::addColumn<QString>("existing");  // a users row already in the file
        QTest::addColumn<QString>("expected");  // username:is_admin of every row after the start
        QTest::newRow("another administrator")
            << "INSERT INTO users (username, email, password_hash, is_admin) "
               "VALUES ('boss', 'b@x', 'h', 1)"
            << "boss:1";
        QTest::newRow("admin name without rights")
            << "INSERT INTO users (username, email, password_hash, is_admin) "
               "VALUES ('admin', 'a@x', 'h', 0)"
            << "admin:0";
        QTest::newRow("designer only")
            << "INSERT INTO users (username, email, password_hash) VALUES ('ann', 'a@x', 'h')"
            << "admin:1,ann:0";
    }
    void seeding() {
        QFETCH(QString, existing);
        QFETCH(QString, expected);
        // The data tag goes into the file name, so each case gets its own file.
        const QString path = file(QStringLiteral("seed_%1.db").arg(QTest::currentDataTag()));
        // An older users table that lacks phone and every later column.
        write_raw(path,
                  {"CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT UNIQUE NOT NULL, "
                   "email TEXT UNIQUE NOT NULL, phone TEXT UNIQUE, password_hash TEXT NOT NULL, balance REAL "
                   "DEFAULT 0.0, is_active INTEGER DEFAULT 1, is_admin INTEGER DEFAULT 0, created_at TEXT "
                   "DEFAULT CURRENT_TIMESTAMP)",
                   existing});
        Database db(path);
        QStringList got;
        for (const QVariant& r : query_rows(db, "SELECT username, is_admin FROM users ORDER BY username"))
            got << r.toMap().value("username").toString() + ':' + r.toMap().value("is_admin").toString();
        QCOMPARE(got.join(','), expected);
        // The name held by a plain account keeps its own password.
        if (expected == "admin:0")
            QCOMPARE(scalar(db, "SELECT password_hash FROM users").toString(), QString("h"));
    }

    // An old layout with rows in it. Reopening appends the missing columns at the end, adds the
    // missing tables and keeps the old data, and the result works with current operations.
    void older_file_gains_the_migrated_columns() {
        const QString path = file(QStringLiteral("older.db"));
        write_raw(
            path,
            {"CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT UNIQUE NOT NULL, email "
             "TEXT UNIQUE NOT NULL, password_hash TEXT NOT NULL, balance REAL DEFAULT 0.0, is_active INTEGER "
             "DEFAULT 1, is_admin INTEGER DEFAULT 0, created_at TEXT DEFAULT CURRENT_TIMESTAMP)",
             "CREATE TABLE suppliers (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT UNIQUE NOT NULL, "
             "email TEXT UNIQUE NOT NULL, password_hash TEXT NOT NULL, company_name TEXT NOT NULL, "
             "contact_info TEXT, qualification TEXT, is_approved INTEGER DEFAULT 0, is_active INTEGER "
             "DEFAULT 1, "
             "created_at TEXT DEFAULT CURRENT_TIMESTAMP)",
             "CREATE TABLE fabrics (id INTEGER PRIMARY KEY AUTOINCREMENT, supplier_id INTEGER NOT NULL, name "
             "TEXT, composition TEXT, weight TEXT, size TEXT, image_path TEXT, is_approved INTEGER DEFAULT "
             "0, "
             "created_at TEXT DEFAULT CURRENT_TIMESTAMP, FOREIGN KEY (supplier_id) REFERENCES suppliers "
             "(id))",
             "CREATE TABLE recharge_cards (id INTEGER PRIMARY KEY AUTOINCREMENT, card_code TEXT UNIQUE NOT "
             "NULL, "
             "amount REAL NOT NULL, status TEXT DEFAULT 'unused', used_by_user_id INTEGER, used_at TEXT, "
             "created_at TEXT DEFAULT CURRENT_TIMESTAMP)",
             "INSERT INTO users (username, email, password_hash, is_admin, balance) VALUES ('old', 'o@x', "
             "'h', "
             "1, 7.5)",
             "INSERT INTO suppliers (username, email, password_hash, company_name) VALUES ('s', 's@x', 'h', "
             "'S')",
             "INSERT INTO fabrics (supplier_id, name) VALUES (1, 'a')",
             "INSERT INTO fabrics (supplier_id, name) VALUES (1, 'b')",
             "INSERT INTO recharge_cards (card_code, amount) VALUES ('QOVA-500-AAAAAAAAAAAA', 50.0)"});
        Database db(path);

        QCOMPARE(
            column_names(db, "users").join(','),
            QString(
                "id,username,email,password_hash,balance,is_active,is_admin,created_at,phone,company_name,"
                "position,contact_info,failed_login_count,locked_until"));
        // mid skips the columns the old table already had: 10 for suppliers, 9 for fabrics and 7
        // for recharge_cards.
        QCOMPARE(column_names(db, "suppliers").mid(10).join(','),
                 QString("phone,balance,failed_login_count,locked_until"));
        QCOMPARE(column_names(db, "fabrics").mid(9).join(','), QString("fabric_no,width"));
        QCOMPARE(column_names(db, "recharge_cards").mid(7).join(','),
                 QString("used_by_account_type,used_by_account_id"));
        // fabric_no is added as nullable, so the existing rows keep NULL there.
        QCOMPARE(scalar(db, "SELECT \"notnull\" FROM pragma_table_info('fabrics') WHERE name = 'fabric_no'")
                     .toInt(),
                 0);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM fabrics WHERE fabric_no IS NULL").toInt(), 2);
        // A migrated supplier's balance starts at 0.
        QCOMPARE(scalar(db, "SELECT balance FROM suppliers").toDouble(), 0.0);
        QCOMPARE(
            scalar(db,
                   "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'")
                .toInt(),
            15);
        // The old administrator stays the only one, with its balance.
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM users").toInt(), 1);
        QCOMPARE(scalar(db, "SELECT balance FROM users").toDouble(), 7.5);
        // The migrated file works with today's operations.
        db.add_fabric(1, "c", "F-1");
        QCOMPARE(db.get_supplier_fabrics(1).size(), 3);
        // A card created under the old layout still redeems for user 1.
        QVERIFY(db.redeem_recharge_card(1, "QOVA-500-AAAAAAAAAAAA").ok);
    }

    // Two rows with supplier 1 and F1 would violate the unique index, so it is not created. The
    // rest of the start still completes: settings and the administrator are seeded.
    void duplicate_fabric_numbers_in_an_older_file_leave_the_index_out() {
        const QString path = file(QStringLiteral("dupes.db"));
        write_raw(
            path,
            {"CREATE TABLE fabrics (id INTEGER PRIMARY KEY AUTOINCREMENT, supplier_id INTEGER NOT NULL, "
             "name TEXT, fabric_no TEXT, created_at TEXT DEFAULT CURRENT_TIMESTAMP)",
             "INSERT INTO fabrics (supplier_id, fabric_no) VALUES (1, 'F1')",
             "INSERT INTO fabrics (supplier_id, fabric_no) VALUES (1, 'F1')"});
        Database db(path);
        QCOMPARE(
            scalar(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_fabrics_supplier_fabric_no'")
                .toInt(),
            0);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM settings").toInt(), 11);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM users WHERE is_admin = 1").toInt(), 1);
    }

    // With no installed password the store draws one and stores only its hash in the admin row.
    // The plain text is written to initial_admin_password.txt beside the file, readable and
    // writable by its owner only.
    void drawn_password_goes_to_an_owner_only_file() {
        use_installed_password(QString());
        QTemporaryDir folder;
        const QString path = folder.filePath("app_data.db");
        Database db(path);
        // Restores the installed password for later tests.
        use_installed_password(QString::fromLatin1(kAdminPassword));

        QFile f(folder.filePath("initial_admin_password.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        const QString password = QString::fromUtf8(content).trimmed();
        // Eight letters or digits.
        QVERIFY2(QRegularExpression("^[A-Za-z0-9]{8}$").match(password).hasMatch(), content.constData());
        // Masking out the current-user bits leaves exactly the owner read and write bits, and
        // nothing for group or others.
        QCOMPARE(f.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(Database::verify_password(password, admin_row(db).value("password_hash").toString()));

        // Only the hash is stored; a second start keeps the file as it is.
        QFile store(path);
        QVERIFY(store.open(QIODevice::ReadOnly));
        QVERIFY(!store.readAll().contains(password.toUtf8()));
        // A second open of the same store must neither redraw the password nor rewrite the file.
        Database again(path);
        f.close();
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }

    // verify_password accepts bcrypt hashes with the $2b$, $2y$ or $2a$ prefix and plain hex
    // SHA-256, and rejects broken or empty hashes, even for an empty password.
    void password_hashing_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("verifies");
        const QString bcrypt = Database::hash_password(QStringLiteral("pässwort 1"));
        QTest::newRow("bcrypt") << bcrypt << "pässwort 1" << true;
        QTest::newRow("bcrypt wrong") << bcrypt << "pässwort 2" << false;
        // Replaces the first four characters, the $2b$ prefix, with another variant.
        QTest::newRow("bcrypt $2y$") << QString(bcrypt).replace(0, 4, "$2y$") << "pässwort 1" << true;
        QTest::newRow("bcrypt $2a$") << QString(bcrypt).replace(0, 4, "$2a$") << "pässwort 1" << true;
        QTest::newRow("bcrypt broken") << "$2b$12$short"
                                       << "pässwort 1" << false;
        const QString sha =
            QString::fromLatin1(QCryptographicHash::hash("secret", QCryptographicHash::Sha256).toHex());
        QTest::newRow("sha256") << sha << "secret" << true;
        QTest::newRow("sha256 wrong") << sha << "Secret" << false;
        QTest::newRow("empty hash, empty password") << ""
                                                    << "" << false;
        QTest::newRow("empty hash") << ""
                                    << "secret" << false;
    }
    void password_hashing() {
        QFETCH(QString, stored);
        QFETCH(QString, password);
        QFETCH(bool, verifies);
        QCOMPARE(Database::verify_password(password, stored), verifies);
    }

    // hash_password gives a cost-12 bcrypt hash even for empty text, and two calls differ because
    // each draws a new salt.
    void hashes_carry_cost_twelve_and_a_new_salt() {
        const QString a = Database::hash_password(QString());
        QVERIFY(a.startsWith("$2b$12$"));
        QVERIFY(Database::verify_password(QString(), a));
        QVERIFY(a != Database::hash_password(QString()));
    }

    // Missing keys give the default from get_setting and nullopt from find_setting. A stored empty
    // value wins over the default. Numbers are stored as text, and repeated sets replace the
    // single row. The probe row is deleted afterwards so the shared store ends as it began.
    void settings_read_and_write() {
        Database& db = *new_store_;
        QCOMPARE(db.get_setting("no_such_key", "1.0"), QString("1.0"));
        QCOMPARE(db.find_setting("no_such_key"), std::optional<QString>());
        db.set_setting("probe", "");
        QCOMPARE(db.get_setting("probe", "1.0"), QString(""));
        db.set_setting("probe", 2.5);
        QCOMPARE(db.get_setting("probe"), QString("2.5"));
        db.set_setting("probe", 3);
        QCOMPARE(db.get_setting("probe"), QString("3"));
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM settings WHERE key = 'probe'").toInt(), 1);
        exec_sql(db, "DELETE FROM settings WHERE key = 'probe'");
    }

    // On Windows the folder is under APPDATA, falling back to the home folder when APPDATA is
    // empty; elsewhere it is a hidden folder in home.
    void data_folder_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("appdata");
        QTest::addColumn<QString>("expected");
        QTest::newRow("windows") << true << "/r/AppData"
                                 << "/r/AppData/QovaAI";
        QTest::newRow("windows without APPDATA") << true << ""
                                                 << "/home/u/QovaAI";
        QTest::newRow("other") << false << "/r/AppData"
                               << "/home/u/.qova_ai";
    }
    void data_folder() {
        QFETCH(bool, windows);
        QFETCH(QString, appdata);
        QFETCH(QString, expected);
        QCOMPARE(Database::resolve_data_dir_for(windows, appdata, "/home/u"), expected);
    }
};

QOVA_TEST_GUILESS_MAIN(SchemaTest)
#include "test_database_schema.moc"
