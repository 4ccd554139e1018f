// Strategy versions: the account buckets and rollout shares, feedback rows, the health rules and the
// automatic rollback.
#include "ai/ai_model.h"
#include "core/api_client.h"
#include "core/installation_settings.h"
#include "dialog_recorder.h"
#include "loopback_peer.h"
#include "store/database.h"
#include "test_main.h"
#include "ui/services/session.h"
#include "ui/services/strategy_book.h"

#include <QTemporaryDir>
#include <QTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <stdexcept>

namespace {

// In-memory settings for a StrategyBook. The getter falls back to the given default for a missing
// key. The setter appends every write to writes in order, stores the value and always reports
// success. The lambdas capture this, so the Settings must outlive any book built from it.
struct Settings {
    QMap<QString, QString> values;
    QList<QPair<QString, QString>> writes;
    StrategyBook::GetSetting getter() {
        return [this](const QString& k, const QString& d) { return values.value(k, d); };
    }
    StrategyBook::SetSetting setter() {
        return [this](const QString& k, const QString& v) {
            writes.append({k, v});
            values.insert(k, v);
            return true;
        };
    }
};

// Feedback rows of one side: n rows, all with `score` (null: no scores; a list: one per row, null
// entries without), the first `regen` regenerated and the first `downloads` downloaded. Rows are dated
// from `newest` backwards one second apart.
struct Side {
    int n = 0;
    QVariant score;
    // These are counts, not flags: rows 0..regen-1 are marked regenerated, so regen 5 of n 50 is a
    // rate of 0.10. downloads works the same way.
    int regen = 0;
    int downloads = 0;
};

// The window's wiring: the strategy book reads and writes settings through the session's settings
// access, with or without a back-end client.
struct WiredWindow {
    // Members are built in declaration order. So parent exists before session takes its address,
    // and session exists before the book's lambdas can call it. db and log must outlive the
    // object.
    WiredWindow(Database* db, const qint64& user_id, APIClient* client, QStringList* log)
        : session(&parent, db, std::make_shared<AIModel>(), QVariantMap(), client),
          book(
              db, user_id, [this](const QString& k, const QString& d) { return session._get_setting(k, d); },
              [this](const QString& k, const QString& v) { return session._set_setting(k, v); }) {
        // Sends the book's log lines into the case's list, so a case can count them.
        book.log = [log](const QString& line) { *log << line; };
        // The book starts on the candidate v2, which the rollback cases expect it to leave on a
        // degraded result.
        book.strategy_version = QStringLiteral("v2");
    }
    QWidget parent;
    Session session;
    StrategyBook book;
};

}  // namespace

// Registers Side so it can serve as a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(Side)

class StrategyTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // One database file in the temporary directory serves every case; init empties the feedback
    // table between cases.
    std::unique_ptr<Database> db_;
    // record_feedback changes this after its book is built and expects the new id in the next row.
    qint64 user_id_ = 5;
    QStringList log_;

    // Inserts side.n rows for one feature and version in a single transaction, always with user_id
    // 1, so the health cases do not depend on the user. created_at is newest shifted back i
    // seconds by SQLite's datetime modifier: row 0 is the newest, and row 3 gets the modifier "-3
    // seconds".
    void add_rows(const QString& function_type, const QString& version, const Side& side,
                  const QString& newest = QStringLiteral("2030-01-01 12:00:00")) {
        auto conn = db_->get_connection();
        SQLite::Transaction tx(*conn);
        SQLite::Statement q(
            *conn,
            "INSERT INTO generation_feedback (user_id, function_type, strategy_version,"
            " physics_score, structure_score, style_score, regenerated, downloaded, created_at)"
            " VALUES (1, ?, ?, ?, ?, ?, ?, ?, datetime(?, ?))");
        for (int i = 0; i < side.n; ++i) {
            // reset lets the prepared statement run again for the next row.
            q.reset();
            q.clearBindings();
            q.bind(1, function_type.toStdString());
            q.bind(2, version.toStdString());
            // For a list, value(i) returns a null QVariant past the end, so a short list leaves
            // the remaining rows unscored.
            const QVariant s =
                side.score.type() == QVariant::List ? side.score.toList().value(i) : side.score;
            for (int c = 3; c <= 5; ++c)
                s.isNull() ? q.bind(c) : q.bind(c, s.toDouble());
            q.bind(6, i < side.regen ? 1 : 0);
            q.bind(7, i < side.downloads ? 1 : 0);
            q.bind(8, newest.toStdString());
            q.bind(9, QStringLiteral("-%1 seconds").arg(i).toStdString());
            q.exec();
        }
        tx.commit();
    }

    // Builds a book over the shared database that reads and writes s. s must outlive the returned
    // book, because the lambdas hold its address.
    StrategyBook book(Settings& s) {
        StrategyBook b(db_.get(), user_id_, s.getter(), s.setter());
        b.log = [this](const QString& line) { log_ << line; };
        return b;
    }

  private slots:
    // The installation settings are overridden before the Database is created, so the database is
    // opened with the test values.
    void initTestCase() {
        installation::override_for_testing(
            {{QStringLiteral("admin_initial_password"), QStringLiteral("Adm1nPw8")}});
        db_ = std::make_unique<Database>(dir_.filePath(QStringLiteral("app_data.db")));
    }
    // Runs before every case. Besides clearing rows left by earlier cases, it resets the log and
    // the user id to 5, whose bucket is 0.01.
    void init() {
        db_->init_db();  // puts back a table a case dropped
        db_->get_connection()->exec("DELETE FROM generation_feedback");
        log_.clear();
        user_id_ = 5;
    }

    // Each account id has a fixed bucket, so an id always lands on the same side of a given share.
    // Id 5 (0.01) is inside any share above 0.01, and id 1 (0.85) is outside any share of 0.85 or
    // less.
    void buckets_data() {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<double>("bucket");
        QTest::newRow("0") << qint64(0) << 0.50;
        QTest::newRow("1") << qint64(1) << 0.85;
        QTest::newRow("2") << qint64(2) << 0.35;
        QTest::newRow("5") << qint64(5) << 0.01;
    }
    void buckets() {
        QFETCH(qint64, id);
        QFETCH(double, bucket);
        QCOMPARE(StrategyBook::strategy_bucket(id), bucket);
    }

    // An account gets v2 only when its bucket is below the share. A share of 0.1 admits bucket
    // 0.01 but not 0.50, and a share of 0.5 turns away bucket 0.50 itself, so the test is strict.
    // An empty, non-numeric, nan or inf share counts as 0.1, a share of 0 or below admits nobody,
    // and 7 is cut to 1. Outside the share the account gets strategy_version_default, or v1 when
    // that is missing or empty.
    void resolve_data() {
        QTest::addColumn<QVariant>("share");  // null: no setting, so the default "0.1"
        QTest::addColumn<QVariant>("default_version");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("version");
        const QVariant none;
        QTest::newRow("0.1, bucket 0.01") << QVariant("0.1") << none << qint64(5) << "v2";
        QTest::newRow("0.1, bucket 0.50") << QVariant("0.1") << none << qint64(0) << "v1";
        QTest::newRow("0.9, bucket 0.50") << QVariant("0.9") << none << qint64(0) << "v2";
        QTest::newRow("0.9, bucket 0.85") << QVariant("0.9") << none << qint64(1) << "v2";
        QTest::newRow("0.9, bucket 0.35") << QVariant("0.9") << none << qint64(2) << "v2";
        QTest::newRow("0.5, bucket 0.50") << QVariant("0.5") << none << qint64(0) << "v1";
        QTest::newRow("0.5, bucket 0.35") << QVariant("0.5") << none << qint64(2) << "v2";
        QTest::newRow("no setting") << none << none << qint64(5) << "v2";
        QTest::newRow("empty counts as 0.1") << QVariant("") << none << qint64(5) << "v2";
        QTest::newRow("empty, bucket 0.35") << QVariant("") << none << qint64(2) << "v1";
        QTest::newRow("x counts as 0.1") << QVariant("x") << none << qint64(5) << "v2";
        QTest::newRow("x, bucket 0.85") << QVariant("x") << none << qint64(1) << "v1";
        QTest::newRow("nan counts as 0.1") << QVariant("nan") << none << qint64(1) << "v1";
        QTest::newRow("inf counts as 0.1") << QVariant("inf") << none << qint64(1) << "v1";
        QTest::newRow("-1") << QVariant("-1") << none << qint64(5) << "v1";
        QTest::newRow("0") << QVariant("0") << none << qint64(5) << "v1";
        QTest::newRow("7 counts as 1") << QVariant("7") << none << qint64(1) << "v2";
        QTest::newRow("1") << QVariant("1") << none << qint64(1) << "v2";
        QTest::newRow("other default") << QVariant("0") << QVariant("v3") << qint64(5) << "v3";
        QTest::newRow("other default, out of share")
            << QVariant("0.1") << QVariant("v3") << qint64(0) << "v3";
        QTest::newRow("empty default") << QVariant("0") << QVariant("") << qint64(5) << "v1";
    }
    // Each row sets only the settings it names, so a null column exercises the book's own
    // defaults.
    void resolve() {
        QFETCH(QVariant, share);
        QFETCH(QVariant, default_version);
        QFETCH(qint64, id);
        QFETCH(QString, version);
        Settings s;
        if (!share.isNull())
            s.values.insert(QStringLiteral("strategy_rollout_ratio_v2"), share.toString());
        if (!default_version.isNull())
            s.values.insert(QStringLiteral("strategy_version_default"), default_version.toString());
        user_id_ = id;
        QCOMPARE(book(s)._resolve_strategy_version(), version);
    }

    // The first call passes every field. The second passes only the feature, after user_id_ has
    // changed to 8, so it checks the defaults (empty JSON object and array, NULL scores, favorited
    // 0) and that the user id is read at record time. The two rows are told apart by user id, not
    // by order.
    void record_feedback() {
        Settings s;
        StrategyBook b = book(s);
        b.strategy_version = QStringLiteral("v2");
        // After the output paths come physics 0.9, structure unset (stored as NULL), style 0.5,
        // then regenerated, downloaded and favorited.
        b._record_generation_feedback(QStringLiteral("print_replace"),
                                      QVariantMap{{QStringLiteral("material"), QStringLiteral("真丝")}},
                                      {QStringLiteral("a.png"), QStringLiteral("b.png")}, 0.9, std::nullopt,
                                      0.5, true, false, true);
        user_id_ = 8;
        b._record_generation_feedback(QStringLiteral("print_replace"));
        // An empty log means both inserts went through without an error line.
        QVERIFY(log_.isEmpty());

        const QVariantList rows =
            db_->get_generation_feedback(QStringLiteral("print_replace"), QString(), 10);
        QCOMPARE(rows.size(), 2);
        QVariantMap full, bare;
        for (const QVariant& r : rows)
            (r.toMap().value("user_id").toInt() == 5 ? full : bare) = r.toMap();
        QCOMPARE(full.value("strategy_version").toString(), QStringLiteral("v2"));
        QCOMPARE(full.value("input_json").toString(), QStringLiteral("{\"material\":\"真丝\"}"));
        QCOMPARE(full.value("output_paths").toString(), QStringLiteral("[\"a.png\",\"b.png\"]"));
        QCOMPARE(full.value("physics_score").toDouble(), 0.9);
        QVERIFY(full.value("structure_score").isNull());
        QCOMPARE(full.value("style_score").toDouble(), 0.5);
        QCOMPARE(full.value("regenerated").toInt(), 1);
        QCOMPARE(full.value("downloaded").toInt(), 0);
        QCOMPARE(full.value("favorited").toInt(), 1);
        QCOMPARE(bare.value("user_id").toInt(), 8);
        QCOMPARE(bare.value("input_json").toString(), QStringLiteral("{}"));
        QCOMPARE(bare.value("output_paths").toString(), QStringLiteral("[]"));
        QVERIFY(bare.value("physics_score").isNull());
        QCOMPARE(bare.value("favorited").toInt(), 0);
    }

    // With the table dropped, the insert fails and exactly one log line is printed. The health
    // check then reports ok with a check_error reason, so this failed check is not read as
    // degraded, and the rollback that follows writes no setting.
    void refused_feedback_prints_one_line() {
        db_->get_connection()->exec("DROP TABLE generation_feedback");
        Settings s;
        StrategyBook b = book(s);
        b._record_generation_feedback(QStringLiteral("print_replace"), QVariant(), {QStringLiteral("r.png")});
        QCOMPARE(log_.size(), 1);
        QVERIFY2(log_[0].startsWith(QStringLiteral("记录生成反馈失败: ")), qPrintable(log_[0]));
        const StrategyHealth h = b._evaluate_strategy_health(QStringLiteral("print_replace"));
        QVERIFY(h.ok);
        QVERIFY2(h.reason.startsWith(QStringLiteral("check_error:")), qPrintable(h.reason));
        b._maybe_auto_rollback_strategy(QStringLiteral("print_replace"));
        QVERIFY(s.writes.isEmpty());
    }

    // Each side needs at least 20 rows, otherwise the result is insufficient_data. A mean-score
    // drop of 0.04 is degraded, and 0.02 is not. Regeneration rising from 5/50 = 0.10 to 10/50 =
    // 0.20 is degraded, while 9/50 passes. Downloads falling from 25/50 to 20/50 is degraded,
    // while 21/50 passes.
    void health_data() {
        QTest::addColumn<Side>("base");
        QTest::addColumn<Side>("cand");
        QTest::addColumn<QString>("reason");
        QTest::newRow("19 candidate rows")
            << Side{200, 0.8, 0, 0} << Side{19, 0.1, 19, 0} << "insufficient_data";
        QTest::newRow("19 baseline rows")
            << Side{19, 0.8, 0, 0} << Side{200, 0.1, 0, 0} << "insufficient_data";
        QTest::newRow("20 each, alike") << Side{20, 0.8, 2, 10} << Side{20, 0.8, 2, 10} << "healthy";
        QTest::newRow("score 0.76 vs 0.80") << Side{50, 0.80, 0, 0} << Side{50, 0.76, 0, 0} << "degraded";
        QTest::newRow("score 0.78 vs 0.80") << Side{50, 0.80, 0, 0} << Side{50, 0.78, 0, 0} << "healthy";
        QTest::newRow("regen +0.08") << Side{50, 0.8, 5, 0} << Side{50, 0.8, 9, 0} << "healthy";
        QTest::newRow("regen +0.10") << Side{50, 0.8, 5, 0} << Side{50, 0.8, 10, 0} << "degraded";
        QTest::newRow("download -0.08") << Side{50, 0.8, 0, 25} << Side{50, 0.8, 0, 21} << "healthy";
        QTest::newRow("download -0.10") << Side{50, 0.8, 0, 25} << Side{50, 0.8, 0, 20} << "degraded";
        // A baseline with no scores leaves nothing to compare against and passes. A candidate with
        // no scores counts as degraded.
        QTest::newRow("baseline without scores")
            << Side{30, QVariant(), 0, 0} << Side{30, 0.5, 0, 0} << "healthy";
        QTest::newRow("candidate without scores")
            << Side{30, 0.8, 0, 0} << Side{30, QVariant(), 0, 0} << "degraded";
        // Every other row is unscored. The mean over scored rows only is 0.8; counting the NULLs
        // as zeros would give 0.4 and a degraded result.
        QVariantList half;
        for (int i = 0; i < 40; ++i)
            half << (i % 2 ? QVariant() : QVariant(0.8));
        QTest::newRow("unscored rows are not zeros")
            << Side{40, 0.8, 0, 0} << Side{40, half, 0, 0} << "healthy";
    }
    // The extra rows would be degraded if counted, so the expected reasons show that only
    // print_replace v1 is compared with v2. ok is false only for degraded; insufficient_data stays
    // ok.
    void health() {
        QFETCH(Side, base);
        QFETCH(Side, cand);
        QFETCH(QString, reason);
        add_rows(QStringLiteral("print_replace"), QStringLiteral("v1"), base);
        add_rows(QStringLiteral("print_replace"), QStringLiteral("v2"), cand);
        // Rows of other features and versions do not count.
        add_rows(QStringLiteral("fabric_replace"), QStringLiteral("v2"), Side{60, 0.0, 60, 0});
        add_rows(QStringLiteral("print_replace"), QStringLiteral("v3"), Side{60, 0.0, 60, 0});
        Settings s;
        const StrategyHealth h = book(s)._evaluate_strategy_health(QStringLiteral("print_replace"));
        QCOMPARE(h.reason, reason);
        QCOMPARE(h.ok, reason != QLatin1String("degraded"));
    }

    // Called with no feature, the check still finds these fabric_replace rows. Rates are taken per
    // side: regeneration 4/40 = 0.1 and 10/20 = 0.5, downloads 20/40 = 0.5 and 2/20 = 0.1. Scores
    // get a tolerance because they are means of doubles.
    void health_reports_the_measures_of_a_degraded_candidate() {
        add_rows(QStringLiteral("fabric_replace"), QStringLiteral("v1"), Side{40, 0.9, 4, 20});
        add_rows(QStringLiteral("fabric_replace"), QStringLiteral("v2"), Side{20, 0.5, 10, 2});
        Settings s;
        const StrategyHealth h = book(s)._evaluate_strategy_health();
        QCOMPARE(h.reason, QStringLiteral("degraded"));
        QVERIFY(qAbs(h.base_score - 0.9) < 1e-9 && qAbs(h.cand_score - 0.5) < 1e-9);
        QCOMPARE(h.base_regen, 0.1);
        QCOMPARE(h.cand_regen, 0.5);
        QCOMPARE(h.base_download, 0.5);
        QCOMPARE(h.cand_download, 0.1);
    }

    // v2 has its 20 newest rows at 0.8 and 30 older rows at 0.1. A window of 20 reads only the
    // newest 20 rows of each version, so both sides score 0.8. A window of 50 takes in the 30 old
    // rows: (20 × 0.8 + 30 × 0.1) / 50 = 0.38, which is degraded.
    void health_reads_only_the_newest_rows_of_the_window() {
        add_rows(QStringLiteral("print_replace"), QStringLiteral("v1"), Side{30, 0.8, 0, 0});
        add_rows(QStringLiteral("print_replace"), QStringLiteral("v2"), Side{20, 0.8, 0, 0});
        add_rows(QStringLiteral("print_replace"), QStringLiteral("v2"), Side{30, 0.1, 0, 0},
                 QStringLiteral("2029-01-01 00:00:00"));
        Settings s;
        StrategyBook b = book(s);
        QCOMPARE(b._evaluate_strategy_health(QStringLiteral("print_replace"), "v1", "v2", 20).reason,
                 QStringLiteral("healthy"));
        QCOMPARE(b._evaluate_strategy_health(QStringLiteral("print_replace"), "v1", "v2", 50).reason,
                 QStringLiteral("degraded"));
    }

    // Degraded rows give the candidate 0.5 against 0.8. After a rollback the book's version
    // becomes the stored default, v1 or v0; with a healthy candidate it stays v2.
    void rollback_data() {
        QTest::addColumn<bool>("degraded");
        QTest::addColumn<QVariant>("default_version");
        QTest::addColumn<QString>("version_after");
        QTest::newRow("degraded") << true << QVariant() << "v1";
        QTest::newRow("degraded, other default") << true << QVariant("v0") << "v0";
        QTest::newRow("healthy") << false << QVariant() << "v2";
    }
    void rollback() {
        QFETCH(bool, degraded);
        QFETCH(QVariant, default_version);
        QFETCH(QString, version_after);
        add_rows(QStringLiteral("print_replace"), QStringLiteral("v1"), Side{25, 0.8, 0, 0});
        add_rows(QStringLiteral("print_replace"), QStringLiteral("v2"), Side{25, degraded ? 0.5 : 0.8, 0, 0});
        // The settings go straight into the database because, without a client, the session reads
        // and writes the local store.
        db_->set_setting(QStringLiteral("strategy_rollout_ratio_v2"), QStringLiteral("0.1"));
        db_->set_setting(QStringLiteral("strategy_version_default"),
                         default_version.isNull() ? QStringLiteral("v1") : default_version.toString());
        // Without a client the local store is written.
        WiredWindow w(db_.get(), user_id_, nullptr, &log_);
        StrategyBook& b = w.book;

        // A degraded result sets the v2 share to "0", switches the book to the default and logs
        // one line that carries the health text. A healthy result writes nothing and logs nothing.
        b._maybe_auto_rollback_strategy(QStringLiteral("print_replace"));
        QCOMPARE(b.strategy_version, version_after);
        QCOMPARE(db_->get_setting(QStringLiteral("strategy_rollout_ratio_v2")),
                 degraded ? QStringLiteral("0") : QStringLiteral("0.1"));
        if (degraded) {
            const StrategyHealth h = b._evaluate_strategy_health(QStringLiteral("print_replace"));
            QCOMPARE(log_,
                     QStringList{QStringLiteral("策略自动回滚：print_replace -> v1，health=") + h.to_text()});
            QVERIFY(h.to_text().contains(QStringLiteral("\"reason\":\"degraded\"")));
            // Windows built afterwards read the share of 0.
            QCOMPARE(b._resolve_strategy_version(), version_after);
        } else {
            QVERIFY(log_.isEmpty());
        }
    }

    void rollback_writes_the_back_end_only_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("stored") << 200;
        QTest::newRow("refused") << 500;
    }
    // Every candidate row is regenerated, so v2 is degraded. With a client, the share is written
    // as exactly one POST to the back end and the local store keeps 0.1. Even a refused write
    // (500) opens no dialog, logs one line, and leaves the book on v1.
    void rollback_writes_the_back_end_only() {
        QFETCH(int, status);
        add_rows(QStringLiteral("print_replace"), QStringLiteral("v1"), Side{25, 0.8, 0, 0});
        add_rows(QStringLiteral("print_replace"), QStringLiteral("v2"), Side{25, 0.8, 25, 0});
        db_->set_setting(QStringLiteral("strategy_rollout_ratio_v2"), QStringLiteral("0.1"));
        LoopbackPeer peer;
        peer.reply("POST", "/api/auth/settings", LoopbackPeer::Reply::json(QVariantMap(), status));
        peer.reply("GET", "/api/auth/settings/strategy_version_default",
                   LoopbackPeer::Reply::json(QVariantMap{{QStringLiteral("value"), QStringLiteral("v1")}}));
        APIClient client(peer.base_url() + QStringLiteral("/api"));
        // Records any dialog opened during the case, so the case can require that none opens.
        DialogRecorder dialogs;
        WiredWindow w(db_.get(), user_id_, &client, &log_);
        StrategyBook& b = w.book;

        b._maybe_auto_rollback_strategy(QStringLiteral("print_replace"));
        QCOMPARE(b.strategy_version, QStringLiteral("v1"));
        int writes = 0;
        for (const auto& r : peer.requests())
            if (r.method == "POST") {
                ++writes;
                QCOMPARE(r.json().toMap(),
                         (QVariantMap{{QStringLiteral("key"), QStringLiteral("strategy_rollout_ratio_v2")},
                                      {QStringLiteral("value"), QStringLiteral("0")}}));
            }
        QCOMPARE(writes, 1);
        QCOMPARE(db_->get_setting(QStringLiteral("strategy_rollout_ratio_v2")), QStringLiteral("0.1"));
        QCOMPARE(dialogs.calls.size(), 0);
        QCOMPARE(log_.size(), 1);
    }

    // The setter throws, so the rollback logs one line with the exception's message and leaves the
    // book on v2. The exception does not reach the caller. Called without a feature, the check
    // again reads the fabric_replace rows.
    void failed_rollback_prints_one_line() {
        add_rows(QStringLiteral("fabric_replace"), QStringLiteral("v1"), Side{25, 0.8, 0, 0});
        add_rows(QStringLiteral("fabric_replace"), QStringLiteral("v2"), Side{25, 0.2, 0, 0});
        Settings s;
        StrategyBook b(db_.get(), user_id_, s.getter(), [](const QString&, const QString&) -> bool {
            throw std::runtime_error("store gone");
        });
        b.log = [this](const QString& line) { log_ << line; };
        b.strategy_version = QStringLiteral("v2");
        b._maybe_auto_rollback_strategy();
        QCOMPARE(log_, QStringList{QStringLiteral("策略回滚失败: store gone")});
        QCOMPARE(b.strategy_version, QStringLiteral("v2"));
    }
};

QOVA_TEST_MAIN(StrategyTest)
#include "test_strategy.moc"
