// The paid-generation cycle (price, balance check, hold, settle, refund), settings access and the
// quality selector, against a scripted back end on loopback.
#include "ai/ai_model.h"
#include "core/api_client.h"
#include "core/installation_settings.h"
#include "dialog_recorder.h"
#include "loopback_peer.h"
#include "store/database.h"
#include "test_main.h"
#include "ui/common/theme.h"
#include "ui/services/generation_billing.h"
#include "ui/services/quality_selector.h"
#include "ui/services/session.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cmath>
#include <limits>

using Reply = LoopbackPeer::Reply;

namespace {

// Builds a QVariantMap from a brace list; insert replaces, so a repeated key keeps its last value.
QVariantMap m(std::initializer_list<std::pair<QString, QVariant>> items) {
    QVariantMap out;
    for (const auto& kv : items)
        out.insert(kv.first, kv.second);
    return out;
}

// The window's session that billing works on, with or without a back-end client.
struct Window {
    // An empty base_url means no client: the session's api is null and every billing path runs
    // without the back end.
    explicit Window(Database* db, const QString& base_url = QString())
        : client(base_url.isEmpty() ? nullptr : new APIClient(base_url + QStringLiteral("/api"))),
          session(&parent, db, std::make_shared<AIModel>(),
                  QVariantMap{{QStringLiteral("username"), QStringLiteral("ann")}}),
          billing(session) {
        // Handed over after the session's start-up reads, so the peer sees billing's calls alone.
        session.api = client.get();
        // Counts account_changed signals, which tests compare after holds and settlements.
        QObject::connect(&billing, &GenerationBilling::account_changed, [this] { ++account_refreshes; });
        // Counts balance_short signals, raised when the balance check fails.
        QObject::connect(&billing, &GenerationBilling::balance_short, [this] { ++balance_refreshes; });
        if (client) {
            client->set_token(QStringLiteral("tok"));
            client->connect_timeout_ms = LoopbackPeer::kAnswerTimeoutMs;
            client->read_timeout_ms = LoopbackPeer::kAnswerTimeoutMs;
        }
    }

    // Declared before client and session: the session is built with &parent, and members are built
    // in declaration order.
    QWidget parent;
    std::unique_ptr<APIClient> client;
    Session session;
    // References into the session, so tests read or replace the session's own values; assigning
    // engine swaps the session's ai_model.
    std::shared_ptr<AIModel>& engine = session.ai_model;
    QVariantMap& user = session.user;
    bool& expired_login_warned = session.expired_login_warned;
    int account_refreshes = 0;
    int balance_refreshes = 0;
    // Declared last so the session it is built with already exists.
    GenerationBilling billing;
};

// A back end whose settings come from a map; other paths are scripted per test.
struct Backend {
    Backend() {
        // GET /api/auth/settings/<key> answers from the settings map, with a 404 when the key is
        // absent; any other unscripted path gets a plain 404.
        peer.fallback([this](const LoopbackPeer::Request& r) {
            const std::string prefix = "/api/auth/settings/";
            // rfind with position 0 only matches at the start, so this is a prefix test.
            if (r.method == "GET" && r.path.rfind(prefix, 0) == 0) {
                const QString key = QString::fromStdString(r.path.substr(prefix.size()));
                if (settings.contains(key))
                    return Reply::json(m({{"key", key}, {"value", settings.value(key)}}));
                return Reply::json(m({{"detail", "no such key"}}), 404);
            }
            return Reply::json(m({{"detail", "not found"}}), 404);
        });
    }
    // Requests to one path in the order they arrived, any method.
    std::vector<LoopbackPeer::Request> calls(const std::string& path) const {
        std::vector<LoopbackPeer::Request> out;
        for (const auto& r : peer.requests())
            if (r.path == path)
                out.push_back(r);
        return out;
    }

    LoopbackPeer peer;
    QVariantMap settings;  // read by the peer's thread only while the test waits on a call
};

const std::string kPrecharge = "/api/billing/precharge";
const std::string kFinalize = "/api/billing/finalize";
const std::string kMe = "/api/auth/me";

}  // namespace

class BillingTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // One database for the whole class, so settings written by one test stay for the next; each
    // test sets the keys it depends on.
    std::unique_ptr<Database> db_;

    // Sets a local setting; a null value removes the row.
    void put_local(const QString& key, const QVariant& value) {
        // A null value deletes the row, so "no row" differs from a row holding an empty string;
        // the cost rows rely on both.
        if (value.isNull()) {
            auto conn = db_->get_connection();
            SQLite::Statement q(*conn, "DELETE FROM settings WHERE key = ?");
            q.bind(1, key.toStdString());
            q.exec();
        } else {
            db_->set_setting(key, value);
        }
    }

    // An unsettled hold of 2.0; a billing id of 0 stands for a hold the back end never numbered.
    static ticket open_ticket(qint64 id) {
        ticket t;
        t.scene = QStringLiteral("面料替换");
        t.amount = 2.0;
        t.billing_id = id;
        return t;
    }

  private slots:
    void initTestCase() {
        // The override is in place before the Database is constructed.
        installation::override_for_testing(
            {{QStringLiteral("admin_initial_password"), QStringLiteral("Adm1nPw8")}});
        db_ = std::make_unique<Database>(dir_.filePath(QStringLiteral("app_data.db")));
    }

    // The per-image price is chosen by quality: "4k" in any case uses generation_cost_4k, anything
    // else generation_cost_2k. An empty or missing price falls back to generation_cost, then to 1.
    // A price that is non-numeric or not finite gives 1 directly without using the fallback: "abc"
    // at 2k with fallback 5 for 2 images costs 2.0, not 10. A count below 1 counts as one image.
    void cost_data() {
        QTest::addColumn<QVariant>("cost_2k");
        QTest::addColumn<QVariant>("cost_4k");
        QTest::addColumn<QVariant>("fallback");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<double>("expected");
        const QVariant none;  // no row
        QTest::newRow("count 0 costs one")
            << QVariant("1.0") << QVariant("2.0") << QVariant("1.0") << 0 << "2k" << 1.0;
        QTest::newRow("negative count costs one")
            << QVariant("1.5") << QVariant("2.0") << none << -3 << "2k" << 1.5;
        // 3 images × 2.0 = 6.0.
        QTest::newRow("3 at 4K 2.0") << QVariant("1.0") << QVariant("2.0") << none << 3 << "4k" << 6.0;
        QTest::newRow("upper-case 4K") << QVariant("1.0") << QVariant("2.5") << none << 2 << "4K" << 5.0;
        QTest::newRow("empty quality is 2k") << QVariant("1.25") << QVariant("9") << none << 2 << "" << 2.5;
        QTest::newRow("other quality is 2k")
            << QVariant("1.25") << QVariant("9") << none << 1 << "8k" << 1.25;
        QTest::newRow("empty unit takes fallback")
            << QVariant("") << QVariant("2") << QVariant("1.5") << 2 << "2k" << 3.0;
        QTest::newRow("no unit row takes fallback")
            << none << QVariant("2") << QVariant("0.5") << 4 << "2k" << 2.0;
        QTest::newRow("no rows at all") << none << none << none << 2 << "4k" << 2.0;
        QTest::newRow("empty unit and fallback")
            << QVariant("") << QVariant("") << QVariant("") << 3 << "4k" << 3.0;
        QTest::newRow("not a number")
            << QVariant("abc") << QVariant("2") << QVariant("5") << 2 << "2k" << 2.0;
        QTest::newRow("nan") << QVariant("nan") << QVariant("2") << QVariant("5") << 2 << "2k" << 2.0;
        QTest::newRow("inf") << QVariant("1") << QVariant("inf") << QVariant("5") << 2 << "4k" << 2.0;
        QTest::newRow("-inf fallback")
            << QVariant("") << QVariant("2") << QVariant("-inf") << 2 << "2k" << 2.0;
        // The price is trimmed before parsing: " 2.5 " × 2 = 5.0.
        QTest::newRow("spaces around") << QVariant(" 2.5 ") << QVariant("2") << none << 2 << "2k" << 5.0;
    }
    void cost() {
        QFETCH(QVariant, cost_2k);
        QFETCH(QVariant, cost_4k);
        QFETCH(QVariant, fallback);
        QFETCH(int, count);
        QFETCH(QString, quality);
        QFETCH(double, expected);
        put_local(QStringLiteral("generation_cost_2k"), cost_2k);
        put_local(QStringLiteral("generation_cost_4k"), cost_4k);
        put_local(QStringLiteral("generation_cost"), fallback);
        Window w(db_.get());
        QCOMPARE(w.billing._get_generation_cost(count, quality), expected);
    }

    // Local prices of 9 are ignored once the back end answers. Its empty 2k price falls back to
    // its own generation_cost of 1.5, so 2 images cost 3.0, and its numeric 4k price of 3 costs
    // 3.0 for one image.
    void cost_reads_the_back_end_first() {
        put_local(QStringLiteral("generation_cost_2k"), QStringLiteral("9"));
        put_local(QStringLiteral("generation_cost"), QStringLiteral("9"));
        Backend b;
        b.settings = m({{"generation_cost_2k", ""}, {"generation_cost", "1.5"}, {"generation_cost_4k", 3}});
        Window w(db_.get(), b.peer.base_url());
        QCOMPARE(w.billing._get_generation_cost(2, QStringLiteral("2k")), 3.0);
        QCOMPARE(w.billing._get_generation_cost(1, QStringLiteral("4K")), 3.0);
    }

    // The check passes when the fresh balance covers the cost. The refusal text shows the balance
    // rounded to two decimals, the count raised to at least 1 and the quality in upper case, with
    // an empty quality shown as 2K.
    void balance_check_data() {
        QTest::addColumn<QVariant>("balance");  // in get_me's record; null: the record has none
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << QVariant(0.5) << 1 << "2k" << false
                               << "当前余额 0.5 点，生成 1 张 2K 图片需要 1 点。";
        QTest::newRow("equal passes") << QVariant(2.0) << 2 << "2k" << true << "";
        QTest::newRow("4K short") << QVariant(5.5) << 3 << "4K" << false
                                  << "当前余额 5.5 点，生成 3 张 4K 图片需要 6 点。";
        // 0.994 shows as 0.99, and count 0 with an empty quality is reported as one 2K image
        // costing 1.
        QTest::newRow("count 0") << QVariant(0.994) << 0 << "" << false
                                 << "当前余额 0.99 点，生成 1 张 2K 图片需要 1 点。";
        // A balance sent as text "12.50" is still read as a number, and covers 2 × 2.0 = 4.
        QTest::newRow("balance as text") << QVariant("12.50") << 2 << "4k" << true << "";
        QTest::newRow("no balance") << QVariant() << 1 << "2k" << false
                                    << "当前余额 0 点，生成 1 张 2K 图片需要 1 点。";
    }
    void balance_check() {
        QFETCH(QVariant, balance);
        QFETCH(int, count);
        QFETCH(QString, quality);
        QFETCH(bool, passes);
        QFETCH(QString, text);
        Backend b;
        b.settings =
            m({{"generation_cost_2k", "1.0"}, {"generation_cost_4k", "2.0"}, {"generation_cost", "1.0"}});
        QVariantMap record = m({{"username", "ann"}, {"id", 7}});
        if (!balance.isNull())
            record.insert(QStringLiteral("balance"), balance);
        b.peer.reply("GET", kMe, Reply::json(m({{"type", "user"}, {"data", record}})));
        DialogRecorder dialogs;
        Window w(db_.get(), b.peer.base_url());
        // A stale balance of 1000 would pass every row, so a failing row proves the fresh /auth/me
        // record is used.
        w.user.insert(QStringLiteral("balance"), 1000);  // stale: the fresh record decides

        const std::optional<double> cost = w.billing._ensure_generation_balance(count, quality);
        // The fetched record is merged into the session's user map, which brings in id 7.
        QCOMPARE(w.user.value(QStringLiteral("id")).toInt(), 7);
        // The check only reads; it never places a hold.
        QVERIFY(b.calls(kPrecharge).empty());
        if (passes) {
            QVERIFY(cost.has_value());
            QCOMPARE(*cost, w.billing._get_generation_cost(count, quality));
            QCOMPARE(dialogs.calls.size(), 0);
            QCOMPARE(w.balance_refreshes, 0);
        } else {
            QVERIFY(!cost.has_value());
            QCOMPARE(dialogs.calls.size(), 1);
            QCOMPARE(dialogs.last().kind, QStringLiteral("warning"));
            QCOMPARE(dialogs.last().title, QStringLiteral("余额不足"));
            QCOMPARE(dialogs.last().text, text);
            QCOMPARE(w.balance_refreshes, 1);
        }
    }

    // Held amounts are whole hundredths. 0.333 × 3 would be 0.999, but 0.99 is held, below the
    // balance of 1.0.
    void points_are_whole_hundredths_data() {
        QTest::addColumn<QString>("price_2k");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("balance");
        QTest::addColumn<double>("held");  // 0: refused
        // 0.1 x 3 is 0.30000000000000004 in doubles.
        QTest::newRow("three at a tenth from three tenths") << "0.1" << 3 << 0.3 << 0.3;
        QTest::newRow("seven at 0.07 from 0.49") << "0.07" << 7 << 0.49 << 0.49;
        QTest::newRow("a price past hundredths") << "0.333" << 3 << 1.0 << 0.99;
        // 0.29 is below the 0.3 needed, so the hold is refused.
        QTest::newRow("a hundredth short") << "0.1" << 3 << 0.29 << 0.0;
    }
    void points_are_whole_hundredths() {
        QFETCH(QString, price_2k);
        QFETCH(int, count);
        QFETCH(double, balance);
        QFETCH(double, held);
        Backend b;
        b.settings = m({{"generation_cost_2k", price_2k}, {"generation_cost", "1.0"}});
        b.peer.reply("GET", kMe, Reply::json(m({{"type", "user"}, {"data", m({{"balance", balance}})}})));
        b.peer.reply("POST", kPrecharge, Reply::json(m({{"billing_id", 5}})));
        DialogRecorder dialogs;
        Window w(db_.get(), b.peer.base_url());

        const std::optional<double> cost = w.billing._ensure_generation_balance(count, QStringLiteral("2k"));
        QCOMPARE(cost.has_value(), held > 0);
        if (!cost) {
            QCOMPARE(dialogs.last().title, QStringLiteral("余额不足"));
            return;
        }
        QCOMPARE(dialogs.calls.size(), 0);
        QVERIFY(w.billing._precharge_generation_balance(*cost, QStringLiteral("面料替换")).has_value());
        const double sent =
            b.calls(kPrecharge).at(0).json().toMap().value(QStringLiteral("amount")).toDouble();
        // Compared with ==, so the amount sent must be exactly the double for the hundredths
        // value; a failure prints 17 digits to show the difference.
        QVERIFY2(sent == held, qPrintable(QString::number(sent, 'g', 17)));
    }

    // When /auth/me fails, the user map stays as it was and the check uses the cached balance.
    void balance_check_keeps_record_when_get_me_fails_data() {
        QTest::addColumn<QString>("case_");
        QTest::newRow("refused") << "refused";
        QTest::newRow("supplier reply") << "supplier";
        QTest::newRow("empty data") << "empty";
        QTest::newRow("back end down") << "down";
    }
    void balance_check_keeps_record_when_get_me_fails() {
        QFETCH(QString, case_);
        put_local(QStringLiteral("generation_cost_2k"), QStringLiteral("1"));
        Backend b;
        if (case_ == QLatin1String("refused"))
            b.peer.reply("GET", kMe, Reply::json(m({{"detail", "x"}}), 500));
        else if (case_ == QLatin1String("supplier"))
            b.peer.reply("GET", kMe, Reply::json(m({{"type", "supplier"}, {"data", m({{"balance", 0}})}})));
        else
            b.peer.reply("GET", kMe, Reply::json(m({{"type", "user"}, {"data", QVariantMap()}})));
        // closed_port gives a loopback port with nothing listening, so every call fails to
        // connect.
        const QString base = case_ == QLatin1String("down")
                                 ? QStringLiteral("http://127.0.0.1:%1").arg(LoopbackPeer::closed_port())
                                 : b.peer.base_url();
        // The local price of 1 matches the back end's, so 2 images cost 2 whether or not the peer
        // can be reached.
        b.settings = m({{"generation_cost_2k", "1"}});
        DialogRecorder dialogs;
        Window w(db_.get(), base);
        w.user.insert(QStringLiteral("balance"), 3);
        const QVariantMap before = w.user;
        // The cached balance 3 covers the cost 2, so the check passes with no box.
        QCOMPARE(w.billing._ensure_generation_balance(2, QStringLiteral("2k")), std::optional<double>(2.0));
        QCOMPARE(w.user, before);
        QCOMPARE(dialogs.calls.size(), 0);
    }

    // A 200 reply always yields a ticket; a missing or non-numeric billing id becomes 0, and "17"
    // as text is parsed. 401 gets the expired-login text, other refusals show the detail or a
    // default text when the detail is empty.
    void precharge_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<bool>("made");
        QTest::addColumn<qint64>("billing_id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("held") << 200 << QVariant(m({{"billing_id", 42}})) << true << qint64(42) << ""
                              << "";
        QTest::newRow("no billing_id") << 200 << QVariant(m({{"ok", true}})) << true << qint64(0) << ""
                                       << "";
        QTest::newRow("id as text") << 200 << QVariant(m({{"billing_id", "17"}})) << true << qint64(17) << ""
                                    << "";
        QTest::newRow("id not a number")
            << 200 << QVariant(m({{"billing_id", "x"}})) << true << qint64(0) << ""
            << "";
        QTest::newRow("expired") << 401 << QVariant(m({{"detail", "token expired"}})) << false << qint64(0)
                                 << "登录已失效"
                                 << "登录状态已过期，请重新登录后再生成。";
        QTest::newRow("refused") << 400 << QVariant(m({{"detail", "余额不足，无法预扣"}})) << false
                                 << qint64(0) << "扣费失败"
                                 << "余额不足，无法预扣";
        QTest::newRow("refused, empty detail")
            << 400 << QVariant(m({{"detail", ""}})) << false << qint64(0) << "扣费失败"
            << "预扣费失败";
        QTest::newRow("server error") << 500 << QVariant(QVariantMap()) << false << qint64(0) << "扣费失败"
                                      << "预扣费失败";
    }
    void precharge() {
        QFETCH(int, status);
        QFETCH(QVariant, reply);
        QFETCH(bool, made);
        QFETCH(qint64, billing_id);
        QFETCH(QString, title);
        QFETCH(QString, text);
        Backend b;
        b.peer.reply("POST", kPrecharge, Reply::json(reply, status));
        DialogRecorder dialogs;
        Window w(db_.get(), b.peer.base_url());

        const std::optional<ticket> t =
            w.billing._precharge_generation_balance(2.5, QStringLiteral("面料替换"));
        const auto sent = b.calls(kPrecharge);
        QCOMPARE(sent.size(), size_t(1));
        const QVariantMap body = sent[0].json().toMap();
        QCOMPARE(body.value(QStringLiteral("scene")).toString(), QStringLiteral("面料替换"));
        QCOMPARE(body.value(QStringLiteral("amount")).toDouble(), 2.5);
        // Each hold carries a request_id that parses as a UUID.
        QVERIFY(!QUuid(body.value(QStringLiteral("request_id")).toString()).isNull());
        QCOMPARE(t.has_value(), made);
        if (made) {
            QCOMPARE(t->scene, QStringLiteral("面料替换"));
            QCOMPARE(t->amount, 2.5);
            QCOMPARE(t->billing_id, billing_id);
            QVERIFY(!t->settled);
            // A successful hold emits account_changed once.
            QCOMPARE(w.account_refreshes, 1);
            QCOMPARE(dialogs.calls.size(), 0);
        } else {
            QCOMPARE(w.account_refreshes, 0);
            QCOMPARE(dialogs.calls.size(), 1);
            QCOMPARE(dialogs.last().title, title);
            QCOMPARE(dialogs.last().text, text);
        }
        // A 401 on a hold does not set the window's expired-login flag.
        QVERIFY(!w.expired_login_warned);
    }

    // Unlike settings calls, every 401 on a hold warns, even after the flag is set.
    void precharge_warns_expired_login_every_time() {
        Backend b;
        b.peer.reply("POST", kPrecharge, Reply::json(m({{"detail", "expired"}}), 401));
        DialogRecorder dialogs;
        Window w(db_.get(), b.peer.base_url());
        w.expired_login_warned = true;  // a balance refresh has already warned
        QVERIFY(!w.billing._precharge_generation_balance(1, QStringLiteral("款改款")));
        QVERIFY(!w.billing._precharge_generation_balance(1, QStringLiteral("款改款")));
        QCOMPARE(dialogs.count(QStringLiteral("warning")), 2);
        const QString expired = QStringLiteral("登录状态已过期，请重新登录后再生成。");
        QCOMPARE(dialogs.texts(), QStringList({expired, expired}));
        // Two holds, two different request ids.
        const auto sent = b.calls(kPrecharge);
        QCOMPARE(sent.size(), size_t(2));
        // Each hold gets a fresh request id.
        QVERIFY(sent[0].json().toMap().value("request_id") != sent[1].json().toMap().value("request_id"));
    }

    // A zero, negative or NaN amount, or a missing client, returns no ticket before any request is
    // made.
    void precharge_without_a_call_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("client");
        QTest::newRow("free") << 0.0 << true;
        QTest::newRow("negative") << -2.0 << true;
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << true;
        QTest::newRow("no client") << 3.0 << false;
    }
    void precharge_without_a_call() {
        QFETCH(double, amount);
        QFETCH(bool, client);
        Backend b;
        DialogRecorder dialogs;
        Window w(db_.get(), client ? b.peer.base_url() : QString());
        QVERIFY(!w.billing._precharge_generation_balance(amount, QStringLiteral("面料替换")));
        QCOMPARE(b.peer.count(), size_t(0));
        QCOMPARE(dialogs.calls.size(), 0);
    }

    void precharge_with_the_back_end_down() {
        DialogRecorder dialogs;
        Window w(db_.get(), QStringLiteral("http://127.0.0.1:%1").arg(LoopbackPeer::closed_port()));
        // A 401 left over from an earlier call must not turn a connection failure into the
        // expired-login message.
        w.client->last_status_code = 401;  // a stale 401 must not read as an expired sign-in
        QVERIFY(!w.billing._precharge_generation_balance(2, QStringLiteral("面料替换")));
        QCOMPARE(dialogs.calls.size(), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("扣费失败"));
        // The connection failure text starts with the fixed prefix followed by the error.
        QVERIFY2(dialogs.last().text.startsWith(QStringLiteral("无法连接服务器：")),
                 qPrintable(dialogs.last().text));
        QVERIFY(!dialogs.last().text.contains(QStringLiteral("登录")));
        QCOMPARE(w.account_refreshes, 0);
    }

    // The first successful finalize settles the ticket; every later finalize or refund on it sends
    // nothing.
    void settle_once() {
        Backend b;
        b.peer.reply("POST", kFinalize, Reply::json(m({{"ok", true}})));
        DialogRecorder dialogs;
        Window w(db_.get(), b.peer.base_url());
        ticket t = open_ticket(42);
        w.billing._finalize_generation_balance(&t, true);
        QVERIFY(t.settled);
        w.billing._finalize_generation_balance(&t, true);
        w.billing._refund_generation_balance(&t);
        w.billing._finalize_generation_balance(&t, false);
        const auto sent = b.calls(kFinalize);
        QCOMPARE(sent.size(), size_t(1));
        // The finalize body carries the billing id, the success flag and the default success
        // reason.
        QCOMPARE(sent[0].json().toMap(), m({{"billing_id", 42}, {"success", true}, {"reason", "生成成功"}}));
        QCOMPARE(w.account_refreshes, 1);
        QCOMPARE(dialogs.calls.size(), 0);
    }

    // An empty reason uses the call's default, which differs between finalize(false) and refund; a
    // given reason is sent as is.
    void refund_data() {
        QTest::addColumn<bool>("via_finalize");
        QTest::addColumn<QString>("reason");  // empty: the default
        QTest::addColumn<QString>("sent_reason");
        QTest::newRow("finalize default") << true << ""
                                          << "未生成成功";
        QTest::newRow("finalize, no real image") << true << "面料替换未生成真实图片"
                                                 << "面料替换未生成真实图片";
        QTest::newRow("refund default") << false << ""
                                        << "生成失败";
        QTest::newRow("refund, worker failed") << false << "面料替换失败：超时"
                                               << "面料替换失败：超时";
    }
    void refund() {
        QFETCH(bool, via_finalize);
        QFETCH(QString, reason);
        QFETCH(QString, sent_reason);
        Backend b;
        b.peer.reply("POST", kFinalize, Reply::json(m({{"ok", true}})));
        Window w(db_.get(), b.peer.base_url());
        ticket t = open_ticket(9);
        if (via_finalize)
            reason.isEmpty() ? w.billing._finalize_generation_balance(&t, false)
                             : w.billing._finalize_generation_balance(&t, false, reason);
        else
            reason.isEmpty() ? w.billing._refund_generation_balance(&t)
                             : w.billing._refund_generation_balance(&t, reason);
        QVERIFY(t.settled);
        // A second refund on a settled ticket sends nothing.
        w.billing._refund_generation_balance(&t);
        const auto sent = b.calls(kFinalize);
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].json().toMap(), m({{"billing_id", 9}, {"success", false}, {"reason", sent_reason}}));
        QCOMPARE(w.account_refreshes, 1);
    }

    // The first finalize gets a 500, the second succeeds.
    void refused_settle_keeps_the_ticket_open() {
        Backend b;
        b.peer.reply_sequence("POST", kFinalize,
                              {Reply::json(m({{"detail", "busy"}}), 500), Reply::json(m({{"ok", true}}))});
        DialogRecorder dialogs;
        Window w(db_.get(), b.peer.base_url());
        ticket t = open_ticket(5);
        w.billing._finalize_generation_balance(&t, true);
        // A refused settlement leaves the ticket open, raises no box and emits no account_changed.
        QVERIFY(!t.settled);
        QCOMPARE(w.account_refreshes, 0);
        QCOMPARE(dialogs.calls.size(), 0);
        // Still open, so the page's refund reaches the back end.
        w.billing._refund_generation_balance(&t, QStringLiteral("面料替换失败：x"));
        QVERIFY(t.settled);
        QCOMPARE(b.calls(kFinalize).size(), size_t(2));
    }

    // A ticket with billing id 0, or a window without a client, can never be settled; a null
    // ticket pointer is also accepted.
    void tickets_that_cannot_be_finalised_data() {
        QTest::addColumn<qint64>("billing_id");
        QTest::addColumn<bool>("client");
        QTest::newRow("no billing_id") << qint64(0) << true;
        QTest::newRow("no client") << qint64(3) << false;
    }
    void tickets_that_cannot_be_finalised() {
        QFETCH(qint64, billing_id);
        QFETCH(bool, client);
        Backend b;
        Window w(db_.get(), client ? b.peer.base_url() : QString());
        ticket t = open_ticket(billing_id);
        w.billing._finalize_generation_balance(&t, true);
        w.billing._finalize_generation_balance(&t, false);
        w.billing._refund_generation_balance(&t);
        w.billing._finalize_generation_balance(nullptr, true);
        w.billing._refund_generation_balance(nullptr);
        QVERIFY(!t.settled);
        // None of these calls reaches the peer.
        QCOMPARE(b.peer.count(), size_t(0));
    }

    // A path is billable when the file exists and its name does not start with "mock_" in any
    // case; "mock_" later in the name does not count.
    void billable_data() {
        QTest::addColumn<QString>("name");  // empty: the empty path
        QTest::addColumn<bool>("create");
        QTest::addColumn<bool>("billable");
        QTest::newRow("real") << "1b2c.png" << true << true;
        QTest::newRow("placeholder") << "mock_1b2c.png" << true << false;
        QTest::newRow("placeholder upper case") << "MOCK_1b2c.png" << true << false;
        QTest::newRow("mock later in the name") << "x_mock_1.png" << true << true;
        QTest::newRow("missing") << "gone.png" << false << false;
        QTest::newRow("empty path") << "" << false << false;
    }
    void billable() {
        QFETCH(QString, name);
        QFETCH(bool, create);
        QFETCH(bool, billable);
        QTemporaryDir d;
        const QString path = name.isEmpty() ? QString() : d.filePath(name);
        if (create) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        QCOMPARE(GenerationBilling::_is_billable_image_path(path), billable);
    }

    // A 200 record with a non-null value wins and is read as text, so 0.25 becomes "0.25" and ""
    // stays "". A null or absent value gives the default without reading the local row. A refusal,
    // a 401 or a body that is not a record falls back to the local row, then to the default.
    void get_setting_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariant>("reply");  // the body of GET /auth/settings/k
        QTest::addColumn<bool>("client");
        QTest::addColumn<QVariant>("local");  // null: no local row
        QTest::addColumn<QString>("expected");
        const QVariant none;
        QTest::newRow("back end value")
            << 200 << QVariant(m({{"value", "remote"}})) << true << QVariant("local") << "remote";
        QTest::newRow("empty text stays")
            << 200 << QVariant(m({{"value", ""}})) << true << QVariant("local") << "";
        QTest::newRow("number as text")
            << 200 << QVariant(m({{"value", 0.25}})) << true << QVariant("local") << "0.25";
        QTest::newRow("null value") << 200 << QVariant(m({{"value", QVariant::fromValue(nullptr)}})) << true
                                    << QVariant("local") << "dflt";
        QTest::newRow("no value member")
            << 200 << QVariant(m({{"key", "k"}})) << true << QVariant("local") << "dflt";
        QTest::newRow("refused, local row")
            << 404 << QVariant(m({{"detail", "no"}})) << true << QVariant("local") << "local";
        QTest::newRow("expired, local row")
            << 401 << QVariant(m({{"detail", "no"}})) << true << QVariant("local") << "local";
        QTest::newRow("refused, no row") << 500 << QVariant(QVariantMap()) << true << none << "dflt";
        QTest::newRow("not a record")
            << 200 << QVariant(QVariantList{1, 2}) << true << QVariant("local") << "local";
        QTest::newRow("no client") << 200 << QVariant(m({{"value", "remote"}})) << false << QVariant("local")
                                   << "local";
        QTest::newRow("no client, no row") << 200 << QVariant() << false << none << "dflt";
    }
    void get_setting() {
        QFETCH(int, status);
        QFETCH(QVariant, reply);
        QFETCH(bool, client);
        QFETCH(QVariant, local);
        QFETCH(QString, expected);
        put_local(QStringLiteral("k"), local);
        Backend b;
        b.peer.reply("GET", "/api/auth/settings/k",
                     reply.isValid() ? Reply::json(reply, status) : Reply::text("", status));
        DialogRecorder dialogs;
        Window w(db_.get(), client ? b.peer.base_url() : QString());
        QCOMPARE(w.session._get_setting(QStringLiteral("k"), QStringLiteral("dflt")), expected);
        QCOMPARE(dialogs.calls.size(), 0);
        // A 401 while reading a setting does not set the expired-login flag and raises no box.
        QVERIFY(!w.expired_login_warned);
    }

    // When the back end cannot be reached, the local row is used without a box.
    void get_setting_with_the_back_end_down() {
        put_local(QStringLiteral("k"), QStringLiteral("local"));
        DialogRecorder dialogs;
        Window w(db_.get(), QStringLiteral("http://127.0.0.1:%1").arg(LoopbackPeer::closed_port()));
        QCOMPARE(w.session._get_setting(QStringLiteral("k"), QStringLiteral("dflt")),
                 QStringLiteral("local"));
        QCOMPARE(dialogs.calls.size(), 0);
    }

    // With a client only the back end is written: the local row keeps "old" even when the save
    // succeeds, and a refusal returns false. Without a client the local row is written and the
    // call returns true.
    void set_setting_data() {
        QTest::addColumn<bool>("client");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("local_after");
        QTest::newRow("back end stores") << true << 200 << true << "old";
        QTest::newRow("back end refuses") << true << 500 << false << "old";
        QTest::newRow("no client") << false << 200 << true << "new";
    }
    void set_setting() {
        QFETCH(bool, client);
        QFETCH(int, status);
        QFETCH(bool, stored);
        QFETCH(QString, local_after);
        put_local(QStringLiteral("strategy_rollout_ratio_v2"), QStringLiteral("old"));
        Backend b;
        b.peer.reply("POST", "/api/auth/settings", Reply::json(m({{"ok", status == 200}}), status));
        DialogRecorder dialogs;
        Window w(db_.get(), client ? b.peer.base_url() : QString());
        QCOMPARE(w.session._set_setting(QStringLiteral("strategy_rollout_ratio_v2"), QStringLiteral("new")),
                 stored);
        QCOMPARE(db_->get_setting(QStringLiteral("strategy_rollout_ratio_v2")), local_after);
        QCOMPARE(dialogs.calls.size(), 0);
        if (client) {
            const auto sent = b.calls("/api/auth/settings");
            QCOMPARE(sent.size(), size_t(1));
            QCOMPARE(sent[0].json().toMap(), m({{"key", "strategy_rollout_ratio_v2"}, {"value", "new"}}));
        }
    }

    void set_setting_warns_expired_login_once_per_window_data() {
        QTest::addColumn<bool>("already_warned");
        QTest::addColumn<int>("warnings");
        QTest::newRow("first warning") << false << 1;
        QTest::newRow("balance refresh warned before") << true << 0;
    }
    // The first 401 warns and sets the window's flag; later 401s stay silent, and if a balance
    // refresh already set the flag there is no warning at all.
    void set_setting_warns_expired_login_once_per_window() {
        QFETCH(bool, already_warned);
        QFETCH(int, warnings);
        put_local(QStringLiteral("k"), QStringLiteral("old"));
        Backend b;
        b.peer.reply("POST", "/api/auth/settings", Reply::json(m({{"detail", "expired"}}), 401));
        DialogRecorder dialogs;
        Window w(db_.get(), b.peer.base_url());
        w.expired_login_warned = already_warned;
        QVERIFY(!w.session._set_setting(QStringLiteral("k"), QStringLiteral("a")));
        QVERIFY(!w.session._set_setting(QStringLiteral("k"), QStringLiteral("b")));
        QVERIFY(w.expired_login_warned);
        QCOMPARE(dialogs.calls.size(), warnings);
        if (warnings) {
            QCOMPARE(dialogs.last().title, QStringLiteral("登录已过期"));
            QCOMPARE(dialogs.last().text, QStringLiteral("当前登录状态已失效，请重新登录。"));
        }
        // A refused save never falls back to the local row.
        QCOMPARE(db_->get_setting(QStringLiteral("k")), QStringLiteral("old"));
    }

    // Template keys the back end holds take its values, keys it lacks come from the local
    // settings, and keys the engine already had but are not templates are kept.
    void sync_prompt_templates() {
        Backend b;
        b.settings = m({{"fabric_replace_prompt", "换面料"}, {"text_to_style_prompt", "文生款"}});
        Window w(db_.get(), b.peer.base_url());
        w.engine->prompt_templates.insert(QStringLiteral("other"), QStringLiteral("kept"));
        w.session.sync_prompt_templates();
        const QVariantMap t = w.engine->prompt_templates;
        QCOMPARE(t.value(QStringLiteral("fabric_replace_prompt")).toString(), QStringLiteral("换面料"));
        QCOMPARE(t.value(QStringLiteral("text_to_style_prompt")).toString(), QStringLiteral("文生款"));
        // Keys the back end does not hold come from the local store.
        QCOMPARE(t.value(QStringLiteral("extract_pattern_prompt")).toString(),
                 db_->get_setting(QStringLiteral("extract_pattern_prompt")));
        QVERIFY(t.contains(QStringLiteral("print_replace_prompt")));
        QCOMPARE(t.value(QStringLiteral("other")).toString(), QStringLiteral("kept"));
        // A new engine handed to the window is the one that gets them next time.
        w.engine = std::make_shared<AIModel>();
        w.session.sync_prompt_templates();
        QCOMPARE(w.engine->prompt_templates.value(QStringLiteral("fabric_replace_prompt")).toString(),
                 QStringLiteral("换面料"));
    }

    // Same rules as the account views: two decimals with trailing zeros dropped, and "0" for a
    // missing or non-numeric value.
    void format_balance_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << QVariant(30.0) << "30";
        QTest::newRow("one decimal") << QVariant(12.50) << "12.5";
        QTest::newRow("rounded") << QVariant(0.256) << "0.26";
        QTest::newRow("rounds up to whole") << QVariant(2.999) << "3";
        QTest::newRow("negative") << QVariant(-1.5) << "-1.5";
        QTest::newRow("missing") << QVariant() << "0";
        QTest::newRow("not a number") << QVariant("abc") << "0";
    }
    void format_balance() {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(GenerationBilling::format_balance(value), text);
    }

    // The selector holds two checkable buttons, 2K with id 0 and 4K with id 1, with 2K checked at
    // first.
    void quality_selector() {
        QWidget owner;
        theme::install(&owner, {QStringLiteral("designer")});
        const designer::QualitySelector s =
            designer::_create_quality_selector(&owner, theme::Role::remodel_blue);
        owner.setLayout(s.row);
        QCOMPARE(s.group->buttons().size(), 2);
        QAbstractButton* b2k = s.group->button(0);
        QAbstractButton* b4k = s.group->button(1);
        QCOMPARE(b2k->text(), QStringLiteral("2K"));
        QCOMPARE(b4k->text(), QStringLiteral("4K"));
        QVERIFY(b2k->isChecked());
        QCOMPARE(b2k->size(), QSize(88, 42));
        QCOMPARE(designer::_selected_quality(s.group), QStringLiteral("2k"));
        b4k->click();
        QVERIFY(!b2k->isChecked());
        // The checked choice fills in the page's accent.
        QCOMPARE(b4k->grab().toImage().pixelColor(10, 21), QColor("#3478C9"));
        QCOMPARE(designer::_selected_quality(s.group), QStringLiteral("4k"));

        // A null group, or a group whose checked button carries no quality, reads as "2k".
        QCOMPARE(designer::_selected_quality(nullptr), QStringLiteral("2k"));
        QButtonGroup bare;
        QPushButton keyless;
        keyless.setCheckable(true);
        bare.addButton(&keyless);
        QCOMPARE(designer::_selected_quality(&bare), QStringLiteral("2k"));
        keyless.setChecked(true);
        QCOMPARE(designer::_selected_quality(&bare), QStringLiteral("2k"));
    }
};

QOVA_TEST_MAIN(BillingTest)
#include "test_billing.moc"
