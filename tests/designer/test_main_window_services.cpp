// The window's billing, settings, histories and strategy operations reach the objects behind them: a
// scripted back end on loopback stands in for the server.
#include "core/api_client.h"
#include "dialog_recorder.h"
#include "loopback_peer.h"
#include "main_window_fixture.h"
#include "test_main.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>

using Reply = LoopbackPeer::Reply;

namespace {

// A back end whose settings come from a map; other paths are scripted per test.
struct ServicesBackend {
    // The fallback answers only GET /api/auth/settings/<key> from the map and gives 404 for
    // everything that isn't scripted. For example, with settings {k: remote}, a GET on
    // /api/auth/settings/k replies {key: k, value: remote}.
    ServicesBackend() {
        peer.fallback([this](const LoopbackPeer::Request& r) {
            const std::string prefix = "/api/auth/settings/";
            // rfind with a start position of 0 can only match at the front, so this is a
            // starts-with test on the path.
            if (r.method == "GET" && r.path.rfind(prefix, 0) == 0) {
                const QString key = QString::fromStdString(r.path.substr(prefix.size()));
                // Refusal is checked before the lookup, so a refusing back end answers 500 even
                // for keys the map holds.
                if (refuse_settings)
                    return Reply::json(QVariantMap{{"detail", "down"}}, 500);
                if (settings.contains(key))
                    return Reply::json(QVariantMap{{"key", key}, {"value", settings.value(key)}});
                return Reply::json(QVariantMap{{"detail", "no such key"}}, 404);
            }
            return Reply::json(QVariantMap{{"detail", "not found"}}, 404);
        });
        client.set_token(QStringLiteral("tok"));
        // Both client timeouts use the peer's answer timeout, so a request the peer never answers
        // gives up on the same scale the peer waits.
        client.connect_timeout_ms = LoopbackPeer::kAnswerTimeoutMs;
        client.read_timeout_ms = LoopbackPeer::kAnswerTimeoutMs;
    }
    // Keeps, in recorded order, only the requests whose path equals the argument exactly. A longer
    // path such as a settings key lookup does not match the bare settings path.
    std::vector<LoopbackPeer::Request> calls(const std::string& path) const {
        std::vector<LoopbackPeer::Request> out;
        for (const auto& r : peer.requests())
            if (r.path == path)
                out.push_back(r);
        return out;
    }

    // The peer must stay declared before the client: members are built in declaration order, and
    // the client's base URL is read from peer.base_url().
    LoopbackPeer peer;
    // Read by the peer's thread only while the test waits on a call.
    QVariantMap settings;
    // Read by the fallback on every request, so changing it after the window is built affects only
    // later lookups.
    bool refuse_settings = false;
    APIClient client{peer.base_url() + QStringLiteral("/api")};
};

// Id 7 is the user whose user_data/7 folders and feedback rows the tests below use.
const QVariantMap kUser = {{"id", 7}, {"username", "lin"}, {"balance", 12}};

// Passing nullptr builds a window with no back end, which leaves only the local database for
// settings.
std::unique_ptr<MainWindow> services_window(DesignerFixture& fx, APIClient* api,
                                            const QVariantMap& user = kUser) {
    return fx.window(user, api);
}

// Saves a small solid image and then stamps its modification time, so tests can fix the order of
// history entries. Because this is a void helper, a failed QVERIFY here returns only from the
// helper.
void write_image(const QString& path, const QDateTime& modified) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QVERIFY(image.save(path));
    QFile f(path);
    // The file is reopened because setFileTime works only on an open file.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

// Reduces history paths to bare file names, in history order, so comparisons don't depend on the
// runtime root.
QStringList names(const ImageHistory& history) {
    QStringList out;
    for (const QString& p : history.paths())
        out << QFileInfo(p).fileName();
    return out;
}

}  // namespace

class MainWindowServicesTest : public QObject {
    Q_OBJECT

  private slots:
    // The back-end value wins only when there is a client and it answers. A refused request and a
    // missing client both fall back to the local database value.
    void settings_prefer_the_back_end_data() {
        QTest::addColumn<bool>("with_client");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<QString>("expected");
        QTest::newRow("back end value") << true << false << "remote";
        QTest::newRow("back end refuses") << true << true << "local";
        QTest::newRow("no client") << false << false << "local";
    }
    void settings_prefer_the_back_end() {
        QFETCH(bool, with_client);
        QFETCH(bool, refuse);
        QFETCH(QString, expected);
        DesignerFixture fx;
        ServicesBackend b;
        b.settings.insert(QStringLiteral("k"), QStringLiteral("remote"));
        fx.db->set_setting(QStringLiteral("k"), QStringLiteral("local"));
        DialogRecorder dialogs;
        auto w = services_window(fx, with_client ? &b.client : nullptr);
        // Set after construction, so only the _get_setting call below meets the refusal, not any
        // read made while the window was built.
        b.refuse_settings = refuse;
        // The default never wins here because the local database holds k in every row.
        QCOMPARE(w->session()._get_setting(QStringLiteral("k"), QStringLiteral("dflt")), expected);
    }

    // With a client, the write reaches the back end once with a key/value body, leaves the local
    // value untouched and raises no dialog.
    void writes_with_a_client_reach_only_the_back_end() {
        DesignerFixture fx;
        ServicesBackend b;
        b.peer.reply("POST", "/api/auth/settings", Reply::json(QVariantMap{{"ok", true}}));
        fx.db->set_setting(QStringLiteral("k"), QStringLiteral("local"));
        DialogRecorder dialogs;
        auto w = services_window(fx, &b.client);
        QVERIFY(w->session()._set_setting(QStringLiteral("k"), QStringLiteral("new")));
        QCOMPARE(fx.db->get_setting(QStringLiteral("k")), QStringLiteral("local"));
        const auto sent = b.calls("/api/auth/settings");
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].json().toMap(), (QVariantMap{{"key", "k"}, {"value", "new"}}));
        QCOMPARE(dialogs.calls.size(), 0);
    }

    void precharge_and_settle_through_the_window() {
        DesignerFixture fx;
        ServicesBackend b;
        b.peer.reply("POST", "/api/billing/precharge", Reply::json(QVariantMap{{"billing_id", 42}}));
        b.peer.reply("POST", "/api/billing/finalize", Reply::json(QVariantMap{{"ok", true}}));
        // The per-image 4K cost is 1.5, so two images at "4K" cost 1.5 × 2 = 3.0, and that amount
        // is what the precharge request carries.
        fx.db->set_setting(QStringLiteral("generation_cost_4k"), QStringLiteral("1.5"));
        DialogRecorder dialogs;
        auto w = services_window(fx, &b.client);

        const double cost = w->billing().charges._get_generation_cost(2, QStringLiteral("4K"));
        QCOMPARE(cost, 3.0);
        // The ticket takes its billing_id from the precharge reply; without a value the settle
        // step below has nothing to finalize.
        std::optional<ticket> t =
            w->billing().charges._precharge_generation_balance(cost, QStringLiteral("面料替换"));
        QVERIFY(t.has_value());
        QCOMPARE(t->billing_id, qint64(42));
        QCOMPARE(b.calls("/api/billing/precharge")[0].json().toMap().value("amount").toDouble(), 3.0);

        // A successful settle marks the ticket settled and posts its billing_id, success true and
        // a fixed success reason in exactly one request.
        w->billing().charges._finalize_generation_balance(&*t, true);
        QVERIFY(t->settled);
        const auto sent = b.calls("/api/billing/finalize");
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].json().toMap(),
                 (QVariantMap{{"billing_id", 42}, {"success", true}, {"reason", "生成成功"}}));
        QCOMPARE(dialogs.calls.size(), 0);
    }

    // Histories come from the user's folders with the newest file first. new.png, 10 s old,
    // precedes old.png, 100 s old, and the text file is left out.
    void histories_are_loaded_from_the_user_folder() {
        DesignerFixture fx;
        const QDateTime now = QDateTime::currentDateTime();
        write_image(fx.runtime.path("user_data/7/style_images/old.png"), now.addSecs(-100));
        write_image(fx.runtime.path("user_data/7/style_images/new.png"), now.addSecs(-10));
        write_image(fx.runtime.path("user_data/7/generated_images/r.png"), now);
        // An empty non-image file checks that only pictures enter the style history.
        QFile notes(fx.runtime.path("user_data/7/style_images/notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();

        auto w = fx.window();
        QCOMPARE(names(w->library().histories.style_history), (QStringList{"new.png", "old.png"}));
        QCOMPARE(names(w->library().histories.generated_history), QStringList{"r.png"});
        QVERIFY(w->library().histories.fabric_history.isEmpty());
        QVERIFY(w->library().histories.pe_history.isEmpty());
        QVERIFY(w->library().histories.lineart_history.isEmpty());
        QCOMPARE(w->library().histories.style_history.images().size(), 2);
        // The fabric, pattern and lineart histories are empty, but their folders must still exist
        // after construction.
        for (const QString& d :
             {w->library().folders.fabric_images_dir, w->library().folders.pattern_extract_dir,
              w->library().folders.lineart_images_dir})
            QVERIFY2(QFileInfo(fx.runtime.path(d)).isDir(), qPrintable(d));
    }

    // Only a whole number is taken as the id. "5a" and "../x" both become 0, so the folder is
    // user_data/0 and no folder is named from the raw text.
    void user_id_is_parsed_strictly_data() {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("number") << QVariant(12) << qint64(12);
        QTest::newRow("trailing letters") << QVariant("5a") << qint64(0);
        QTest::newRow("path text") << QVariant("../x") << qint64(0);
    }
    void user_id_is_parsed_strictly() {
        QFETCH(QVariant, id);
        QFETCH(qint64, expected);
        DesignerFixture fx;
        auto w = fx.window({{"id", id}, {"username", "lin"}});
        QCOMPARE(w->session().user_id, expected);
        QCOMPARE(w->library().folders.user_data_dir, QStringLiteral("user_data/%1").arg(expected));
        QVERIFY(QFileInfo(fx.runtime.path(w->library().folders.user_data_dir)).isDir());
        // Exactly one folder under user_data, named by the parsed id, shows that the raw value
        // never reached the file system.
        QCOMPARE(QDir(fx.runtime.path("user_data")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{QString::number(expected)});
    }

    // With a rollout share of "1", everyone gets v2 whatever the default is; with "0", the default
    // version, v3, is kept.
    void strategy_version_is_chosen_at_construction_data() {
        QTest::addColumn<QString>("share");
        QTest::addColumn<QString>("default_version");
        QTest::addColumn<QString>("expected");
        QTest::newRow("everyone on the candidate") << "1"
                                                   << "v1"
                                                   << "v2";
        QTest::newRow("rolled back") << "0"
                                     << "v3"
                                     << "v3";
    }
    void strategy_version_is_chosen_at_construction() {
        QFETCH(QString, share);
        QFETCH(QString, default_version);
        QFETCH(QString, expected);
        DesignerFixture fx;
        fx.db->set_setting(QStringLiteral("strategy_rollout_ratio_v2"), share);
        fx.db->set_setting(QStringLiteral("strategy_version_default"), default_version);
        auto w = fx.window();
        QCOMPARE(w->billing().strategy.strategy_version, expected);
        // The stored version must match what the resolver would choose again from the same
        // settings.
        QCOMPARE(w->billing().strategy._resolve_strategy_version(), expected);
    }

    // The version feedback rows are tagged with is the window's: a rollback moves it back to the default.
    void rollback_moves_the_window_version() {
        // Each version gets 25 feedback rows: v1 scores 0.8 on every measure and v2 scores 0.5.
        // The share of 1 still puts the window on v2 at construction.
        DesignerFixture fx;
        fx.db->set_setting(QStringLiteral("strategy_rollout_ratio_v2"), QStringLiteral("1"));
        for (int i = 0; i < 25; ++i) {
            fx.db->add_generation_feedback(7, QStringLiteral("print_replace"), QStringLiteral("v1"), {}, {},
                                           0.8, 0.8, 0.8);
            fx.db->add_generation_feedback(7, QStringLiteral("print_replace"), QStringLiteral("v2"), {}, {},
                                           0.5, 0.5, 0.5);
        }
        auto w = fx.window();
        QCOMPARE(w->billing().strategy.strategy_version, QStringLiteral("v2"));
        StrategyBook& strategy = w->billing().strategy;
        // A no-op log keeps rollback messages out of the test output.
        strategy.log = [](const QString&) {};
        // With v2 scoring below v1, the rollback check moves the window's own version to v1.
        strategy._maybe_auto_rollback_strategy(QStringLiteral("print_replace"));
        QCOMPARE(w->billing().strategy.strategy_version, QStringLiteral("v1"));
        // New feedback is tagged with the window's current version, so the first row read back
        // must say v1 rather than v2.
        strategy._record_generation_feedback(QStringLiteral("print_replace"));
        QCOMPARE(fx.db->get_generation_feedback(QStringLiteral("print_replace"), {}, 1)
                     .value(0)
                     .toMap()
                     .value(QStringLiteral("strategy_version"))
                     .toString(),
                 QStringLiteral("v1"));
    }
};

QOVA_TEST_MAIN(MainWindowServicesTest)
#include "test_main_window_services.moc"
