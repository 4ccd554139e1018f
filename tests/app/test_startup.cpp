// Starts the real program with an empty home folder, as a person would on a new machine.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <SQLiteCpp/SQLiteCpp.h>
#include "test_main.h"
#include "waits.h"

// Every slot shares the one temporary home, and QTest runs private slots in declaration order, so
// second_start_changes_nothing reads the store that first_start_prepares_everything caused the
// program to create.
class StartupTest : public QObject {
    Q_OBJECT

    QTemporaryDir home;

    QString runtime_dir() const { return QDir(home.path()).filePath(".qova_ai"); }
    QString db_file() const { return QDir(runtime_dir()).filePath("app_data.db"); }

    // Runs the program until its diagnostics block is complete, then ends it; returns its output lines.
    QStringList start_once() {
        // HOME is pointed at the temporary folder so the program creates its runtime folder and
        // database there. The offscreen platform lets it start without a display. Both variables
        // are removed so the diagnostics print them empty, as the check for "FORCE_WINDOWS_UI="
        // expects.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("QOVA_API_BASE_URL");
        env.remove("FORCE_WINDOWS_UI");
        p.setProcessEnvironment(env);
        // The working directory starts as the system temp folder, so the later cwd check shows
        // that the program itself moves into runtime_dir.
        p.setWorkingDirectory(QDir::tempPath());
        p.start(QStringLiteral(QOVA_BINARY_DIR "/bin/qova-ai"), QStringList());
        // A failed start yields an empty list, which the caller's size check then reports.
        if (!p.waitForStarted(qova_test::kWaitMs))
            return {};
        QByteArray out;
        // The block ends with a line of 47 '=' followed by an empty line, matching lines[11] and
        // lines[12] in the first test.
        const QRegularExpression closing("\n={47}\n\n");
        QElapsedTimer t;
        t.start();
        // The whole buffer is decoded again on each pass. The 200 ms read wait keeps the timeout
        // check running even when the program is silent.
        while (!closing.match(QString::fromUtf8(out)).hasMatch() && t.elapsed() < qova_test::kWaitMs) {
            p.waitForReadyRead(200);
            out += p.readAllStandardOutput();
        }
        // The program is terminated first, and killed only if it does not exit in time, so no
        // process outlives the test.
        p.terminate();
        if (!p.waitForFinished(qova_test::kWaitMs)) {
            p.kill();
            p.waitForFinished(qova_test::kWaitMs);
        }
        // Output starting with "\n" gives an empty first element. For example, "\nA\n" splits into
        // "", "A", "".
        return QString::fromUtf8(out).split('\n');
    }

    // Returns the first column of the first row as an int, which suits the COUNT(*) queries below.
    static int count(SQLite::Database& db, const char* sql) { return db.execAndGet(sql).getInt(); }

  private slots:
    void first_start_prepares_everything() {
        const QStringList lines = start_once();
        QVERIFY2(lines.size() >= 12, qPrintable(lines.join('\n')));
        // The block, in order: empty line, title, then the labelled lines.
        QCOMPARE(lines[0], QString());
        QCOMPARE(lines[1], QStringLiteral("========== QovaAI Runtime Diagnostics =========="));
        QVERIFY(QRegularExpression("^version=1\\.0\\.1 build_time=\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(lines[2])
                    .hasMatch());
        QVERIFY(lines[3].startsWith("platform="));
        QVERIFY(lines[5].startsWith("cwd="));
        // Canonical paths are compared so that a symlinked temp folder still matches.
        QCOMPARE(QDir(lines[5].mid(4)).canonicalPath(), QDir(runtime_dir()).canonicalPath());
        QCOMPARE(lines[6], "runtime_dir=" + runtime_dir());
        QVERIFY(lines[8].contains("qt=5.15"));
        QCOMPARE(lines[9], QStringLiteral("FORCE_WINDOWS_UI="));
        QCOMPARE(lines[10], "db_path=" + db_file());
        QCOMPARE(lines[11], QString(47, '='));
        QCOMPARE(lines[12], QString());

        QVERIFY(QFileInfo(QDir(runtime_dir()).filePath("generated_images")).isDir());
        QVERIFY(QFileInfo(QDir(runtime_dir()).filePath("fabrics")).isDir());
        SQLite::Database db(db_file().toStdString());
        // sqlite_sequence is left out because SQLite creates it by itself for AUTOINCREMENT
        // tables.
        QCOMPARE(
            count(db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name != 'sqlite_sequence'"),
            15);
        QCOMPARE(count(db, "SELECT COUNT(*) FROM sqlite_master WHERE name='idx_fabrics_supplier_fabric_no'"),
                 1);
        QCOMPARE(count(db, "SELECT COUNT(*) FROM settings"), 11);
        // The "$2b$12$" prefix is the bcrypt identifier with cost 12, so this checks for one
        // administrator with a bcrypt hash and zero balance.
        QCOMPARE(count(db,
                       "SELECT COUNT(*) FROM users WHERE is_admin=1 AND balance=0.0 AND "
                       "password_hash LIKE '$2b$12$%'"),
                 1);
        // The WAL journal mode is stored in the file, so a new connection opened here still
        // reports it.
        QCOMPARE(QString::fromStdString(db.execAndGet("PRAGMA journal_mode").getString()),
                 QStringLiteral("wal"));
    }

    void second_start_changes_nothing() {
        // Settings rows are sorted by key, and each user row joins id, name and hash, so any
        // reseeding or rewritten hash changes the list.
        auto snapshot = [this] {
            SQLite::Database db(db_file().toStdString());
            QStringList rows;
            SQLite::Statement q(db, "SELECT key || '=' || value FROM settings ORDER BY key");
            while (q.executeStep())
                rows << QString::fromStdString(q.getColumn(0).getString());
            SQLite::Statement u(db, "SELECT id || username || password_hash FROM users");
            while (u.executeStep())
                rows << QString::fromStdString(u.getColumn(0).getString());
            return rows;
        };
        const QStringList before = snapshot();
        QVERIFY(!before.isEmpty());
        // The output is ignored; only the stored data is compared.
        start_once();
        QCOMPARE(snapshot(), before);
    }

    // Uses a separate home with a users table built without the newer columns, to check that an
    // existing store is upgraded in place.
    void older_store_gains_the_new_columns() {
        QTemporaryDir other;
        const QString dir = QDir(other.path()).filePath(".qova_ai");
        QDir().mkpath(dir);
        {
            SQLite::Database db(QDir(dir).filePath("app_data.db").toStdString(),
                                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec(
                "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT UNIQUE NOT NULL,"
                " email TEXT UNIQUE NOT NULL, password_hash TEXT NOT NULL, balance REAL DEFAULT 0.0,"
                " is_active INTEGER DEFAULT 1, is_admin INTEGER DEFAULT 0,"
                " created_at TEXT DEFAULT CURRENT_TIMESTAMP)");
            db.exec(
                "INSERT INTO users (username, email, password_hash, is_admin) VALUES ('boss', 'b@x', 'h', "
                "1)");
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", other.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QOVA_BINARY_DIR "/bin/qova-ai"), QStringList());
        QVERIFY(p.waitForStarted(qova_test::kWaitMs));
        QByteArray out;
        QElapsedTimer t;
        t.start();
        // Reading stops once "db_path=" appears or the wait runs out, instead of waiting for the
        // closing rule.
        while (!out.contains("db_path=") && t.elapsed() < qova_test::kWaitMs) {
            p.waitForReadyRead(200);
            out += p.readAllStandardOutput();
        }
        p.terminate();
        p.waitForFinished(qova_test::kWaitMs);

        SQLite::Database db(QDir(dir).filePath("app_data.db").toStdString());
        QStringList columns;
        SQLite::Statement q(db, "SELECT name FROM pragma_table_info('users')");
        while (q.executeStep())
            columns << QString::fromStdString(q.getColumn(0).getString());
        QCOMPARE(columns, (QStringList{"id", "username", "email", "password_hash", "balance", "is_active",
                                       "is_admin", "created_at", "phone", "company_name", "position",
                                       "contact_info", "failed_login_count", "locked_until"}));
        // It already had an administrator: none is seeded.
        QCOMPARE(count(db, "SELECT COUNT(*) FROM users"), 1);
        // Even on an existing store, the settings table is created and filled with its 11 rows.
        QCOMPARE(count(db, "SELECT COUNT(*) FROM settings"), 11);
    }
};

QOVA_TEST_GUILESS_MAIN(StartupTest)
#include "test_startup.moc"
