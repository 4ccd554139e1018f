// The real APIClient against the real local back end: every operation of the protocol and the rules
// that callers rely on (holds, cards, administrator rights, tokens, rate limits).
#include "backend_client.h"
#include "backend_process.h"
#include "waits.h"

#include "core/api_client.h"
#include "test_main.h"

#include <QProcess>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

// The seeded account names of the shared back end; the data-driven tests below also use them as
// the value of a "who" or "user" column, which picks the signed-in client to act with.
const QString kDesigner = QStringLiteral("designer");
const QString kSupplier = QStringLiteral("supplier");
const QString kAdmin = QStringLiteral("admin");

// Returns the first map in the list whose value at `key` equals `value`, compared as QVariants, or
// an empty map when none matches, so callers check isEmpty() for "not listed" (as the supplier
// check in admin_lists_and_tops_up_accounts does).
QVariantMap find_by(const QVariantList& items, const QString& key, const QVariant& value) {
    for (const QVariant& v : items)
        if (v.toMap().value(key) == value)
            return v.toMap();
    return {};
}

// Builds the precharge body by hand for raw_call, in compact JSON, so that two calls with the same
// request id and amount send the same bytes; same_request_id_holds_once relies on that to tell a
// replay from a different hold.
std::string precharge_body(const QString& request_id, double amount,
                           const QString& scene = QStringLiteral("测试")) {
    return QJsonDocument::fromVariant(QVariantMap{{QStringLiteral("scene"), scene},
                                                  {QStringLiteral("amount"), amount},
                                                  {QStringLiteral("request_id"), request_id}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

}  // namespace

// All slots share one back-end process started in initTestCase and run in declaration order, so
// balances, cards, settings and security events carry from one test to the next. That is why most
// tests read a balance or count first and compare against it rather than against a fixed figure,
// and why each registration uses a phone no other test uses.
class LocalBackendApiTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendProcess> backend;
    // Signed in once in initTestCase and reused by every slot; tests that sign out or change a
    // password use clients of their own, so these three tokens stay valid throughout.
    std::unique_ptr<APIClient> designer, supplier, admin;

    // A code the back end drew for the phone and purpose, read from its console as its owner would;
    // empty when it refused to send.
    QString code_for(const QString& phone, const QString& purpose = QStringLiteral("register")) {
        // Reads the console only when the send was answered 200, so a refused send returns an
        // empty code at once and the registration or reset that follows fails on its code, where
        // the test can see it.
        if (request_code(backend->port(), phone, purpose) != 200)
            return QString();
        return backend->await_code(phone);
    }

    // A designer of its own (30 points at registration), signed in.
    std::unique_ptr<APIClient> fresh_designer(const QString& name, const QString& phone,
                                              const QString& password = QStringLiteral("Fresh1234")) {
        // Registration is made without a token and its reply carries none, so the new account is
        // signed in separately afterwards.
        APIClient anonymous(backend->api_url());
        const ApiResult r =
            anonymous.register_account(APIClient::role_text(false), name, phone,
                                       name + QStringLiteral("@example.test"), password, code_for(phone));
        // A failed registration only warns here; the sign-in that follows then fails too, and the
        // calling test notices when it uses the returned client.
        if (!r.ok)
            qWarning() << "register failed:" << r.message();
        return signed_in(*backend, name, password);
    }

  private slots:
    // Runs once before the first slot. On failure QVERIFY2 prints what the back end wrote, which
    // is the only trace of why it did not start.
    void initTestCase() {
        backend = std::make_unique<BackendProcess>();
        QVERIFY2(backend->started(), qPrintable(backend->output()));
        designer = signed_in(*backend, kDesigner, QLatin1String(BackendProcess::kDesignerPassword));
        supplier = signed_in(*backend, kSupplier, QLatin1String(BackendProcess::kSupplierPassword));
        admin = signed_in(*backend, kAdmin, QLatin1String(BackendProcess::kAdminPassword));
        QVERIFY(!designer->token.isEmpty() && !supplier->token.isEmpty() && !admin->token.isEmpty());
    }

    // The administrator signs in with type "user" and is_admin true, yet /auth/me reports its type
    // as "admin"; the sign-in reply and the profile reply disagree for that row only, and both are
    // pinned here.
    void sign_in_reports_the_account_type_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("is_admin");
        QTest::addColumn<QString>("me_type");
        QTest::newRow("admin") << kAdmin << QString(BackendProcess::kAdminPassword) << "user" << true
                               << "admin";
        QTest::newRow("designer") << kDesigner << QString(BackendProcess::kDesignerPassword) << "user"
                                  << false << "user";
        QTest::newRow("supplier") << kSupplier << QString(BackendProcess::kSupplierPassword) << "supplier"
                                  << false << "supplier";
    }
    void sign_in_reports_the_account_type() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, type);
        QFETCH(bool, is_admin);
        QFETCH(QString, me_type);
        APIClient client(backend->api_url());
        const ApiResult r = client.login_password(user, password);
        QVERIFY2(r.ok, qPrintable(r.message()));
        const QVariantMap login = r.map();
        QCOMPARE(login.value("type").toString(), type);
        QCOMPARE(login.value("is_admin").toBool(), is_admin);
        QCOMPARE(login.value("data").toMap().value("username").toString(), user);
        // Issued tokens are 64 characters long; bad_token_is_answered_401 uses a string of that
        // same length that was never issued.
        QCOMPARE(client.token.size(), 64);
        QCOMPARE(login.value("token").toString(), client.token);

        const ApiResult me = client.get_me();
        QVERIFY(me.ok);
        QCOMPARE(me.map().value("type").toString(), me_type);
        QCOMPARE(me.map().value("data").toMap().value("username").toString(), user);
        QVERIFY(me.map().value("data").toMap().contains("balance"));
    }

    // The empty-password row may be refused before any account is looked up, with a different
    // message and status, so the test accepts either pair for every row.
    void refused_sign_in_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << "supplier"
                                        << "Wrong1234";
        QTest::newRow("unknown user") << "nobody"
                                      << "Wrong1234";
        QTest::newRow("empty password") << "supplier"
                                        << "";
    }
    void refused_sign_in() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        APIClient client(backend->api_url());
        // A stale token is set first, so the refusal has to come from the credentials whatever
        // Authorization header the client sends along.
        client.set_token(QStringLiteral("stale"));
        const ApiResult r = client.login_password(user, password);
        QVERIFY(!r.ok);
        QVERIFY(r.message() == QStringLiteral("用户名或密码错误") ||
                r.message() == QStringLiteral("请输入用户名和密码"));
        QVERIFY(client.last_status_code == 401 || client.last_status_code == 400);
    }

    // Covers no token at all, a short malformed one, one shaped like a real token (64 characters)
    // but never issued, and SQL-looking text; every one must be answered 401.
    void bad_token_is_answered_401_data() {
        QTest::addColumn<QString>("token");
        QTest::newRow("none") << QString();
        QTest::newRow("garbage") << QStringLiteral("not-a-token");
        QTest::newRow("well formed, never issued") << QString(64, QLatin1Char('a'));
        QTest::newRow("sql text") << QStringLiteral("' OR '1'='1");
    }
    void bad_token_is_answered_401() {
        QFETCH(QString, token);
        APIClient client(backend->api_url());
        client.set_token(token);
        const ApiResult me = client.get_me();
        QVERIFY(!me.ok);
        QCOMPARE(client.last_status_code, 401);
        // After a 401 the client drops its token, which is why the same bad token is set again
        // before the second call below.
        QVERIFY(client.token.isEmpty());
        QVERIFY(!me.message().isEmpty());
        client.set_token(token);
        // A second route, with a body, so the 401 is shown not to be particular to /auth/me.
        QVERIFY(!client.billing_precharge(QStringLiteral("x"), 1).ok);
        QCOMPARE(client.last_status_code, 401);
    }

    // Each role registers, meets a taken name, signs in, then resets its password.
    void register_and_reset_password_data() {
        QTest::addColumn<bool>("as_supplier");
        QTest::addColumn<QString>("type");
        QTest::newRow("designer") << false << "user";
        QTest::newRow("supplier") << true << "supplier";
    }
    void register_and_reset_password() {
        QFETCH(bool, as_supplier);
        QFETCH(QString, type);
        const QString role = APIClient::role_text(as_supplier);
        // The data tag makes the name, e.g. "new_designer" and "new_supplier", and each row has
        // its own phones, because the shared back end still holds the accounts of the earlier row.
        const QString name = QStringLiteral("new_") + QString::fromLatin1(QTest::currentDataTag());
        const QString phone = as_supplier ? QStringLiteral("13700000011") : QStringLiteral("13700000012");
        APIClient client(backend->api_url());
        ApiResult r = client.register_account(role, name, phone, name + "@example.test",
                                              QStringLiteral("First1234"), code_for(phone));
        QVERIFY2(r.ok, qPrintable(r.message()));
        QCOMPARE(r.map().value("message").toString(), QStringLiteral("注册成功，请登录"));
        const QString other_phone =
            as_supplier ? QStringLiteral("13700000098") : QStringLiteral("13700000099");
        // The same name with a fresh phone and a fresh code, so the only thing left to refuse is
        // the taken user name.
        r = client.register_account(role, name, other_phone, "x@example.test", QStringLiteral("First1234"),
                                    code_for(other_phone));
        QCOMPARE(r.message(), QStringLiteral("用户名已存在"));

        r = client.login_password(name, QStringLiteral("First1234"));
        QVERIFY(r.ok);
        QCOMPARE(r.map().value("type").toString(), type);
        const QString old_token = client.token;

        // The phone is registered for this role only; the code stays good for the right one.
        const QString code = code_for(phone, QStringLiteral("reset"));
        r = client.reset_password(APIClient::role_text(!as_supplier), phone, QStringLiteral("Third1234"),
                                  code);
        QCOMPARE(r.message(), QStringLiteral("该手机号未注册"));
        r = client.reset_password(role, phone, QStringLiteral("Second1234"), code);
        QVERIFY2(r.ok, qPrintable(r.message()));
        QCOMPARE(r.map().value("message").toString(), QStringLiteral("密码重置成功，请登录"));
        QVERIFY(!client.login_password(name, QStringLiteral("First1234")).ok);
        QVERIFY(client.login_password(name, QStringLiteral("Second1234")).ok);
        // A reset ends the sign-ins made with the old password.
        APIClient old(backend->api_url());
        old.set_token(old_token);
        QVERIFY(!old.get_me().ok);
        QCOMPARE(old.last_status_code, 401);
    }

    // Two sign-ins of the same account: signing out the first must end only that one.
    void sign_out_ends_the_session_on_the_server() {
        auto first = signed_in(*backend, kDesigner, QLatin1String(BackendProcess::kDesignerPassword));
        auto second = signed_in(*backend, kDesigner, QLatin1String(BackendProcess::kDesignerPassword));
        const std::string token = first->token.toStdString();
        // Checked raw, before signing out, so the later 401 is known to come from the sign-out and
        // not from a token that never worked.
        QCOMPARE(raw_call(backend->port(), "GET", "/api/auth/me", {}, token).status, 200);
        const ApiResult out = first->logout();
        QVERIFY2(out.ok, qPrintable(out.message()));
        QVERIFY(first->token.isEmpty());
        // The token of before is refused everywhere, and ending it again too.
        QCOMPARE(raw_call(backend->port(), "GET", "/api/auth/me", {}, token).status, 401);
        QCOMPARE(raw_call(backend->port(), "POST", "/api/billing/precharge",
                          R"({"scene":"x","amount":1,"request_id":"after-logout"})", token)
                     .status,
                 401);
        // Signing out again with the dead token, and with no token at all, are both answered 401
        // rather than taken as a second success.
        QCOMPARE(raw_call(backend->port(), "POST", "/api/auth/logout", "{}", token).status, 401);
        QCOMPARE(raw_call(backend->port(), "POST", "/api/auth/logout", "{}").status, 401);
        // The account's other sign-in goes on.
        QVERIFY(second->get_me().ok);
    }

    // Each row breaks exactly one rule and expects the message for that rule.
    void register_refuses_bad_input_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("detail");
        const QString d = APIClient::role_text(false);
        // A role text that the registration route does not accept, with everything else valid.
        QTest::newRow("role") << "管理员"
                              << "r1"
                              << "13600000001"
                              << "a@b.c"
                              << "Good1234"
                              << "账号类型无效";
        QTest::newRow("phone") << d << "r2"
                               << "12600000001"
                               << "a@b.c"
                               << "Good1234"
                               << "手机号格式不正确";
        QTest::newRow("email") << d << "r3"
                               << "13600000003"
                               << "abc"
                               << "Good1234"
                               << "邮箱格式不正确";
        QTest::newRow("weak password") << d << "r4"
                                       << "13600000004"
                                       << "a@b.c"
                                       << "good1234"
                                       << "密码至少8位，需包含大小写字母和数字";
        // A name of spaces only: the back end trims it and then finds it empty.
        QTest::newRow("empty name") << d << "  "
                                    << "13600000005"
                                    << "a@b.c"
                                    << "Good1234"
                                    << "用户名不能为空";
        // A well-formed phone that is already registered to an existing account.
        QTest::newRow("taken phone") << d << "r6"
                                     << "13900000001"
                                     << "r6@b.c"
                                     << "Good1234"
                                     << "该手机号已注册";
    }
    void register_refuses_bad_input() {
        QFETCH(QString, role);
        QFETCH(QString, username);
        QFETCH(QString, phone);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, detail);
        APIClient client(backend->api_url());
        // A code is requested even for a bad phone; the send may be refused and give an empty
        // code, but the expected message is the one for the broken rule, which the test checks.
        const ApiResult r = client.register_account(role, username, phone, email, password, code_for(phone));
        QVERIFY(!r.ok);
        QCOMPARE(r.message(), detail);
        // Signing in with the trimmed name must fail, showing no account was made for the row; the
        // trim matters for the row whose name is spaces.
        QVERIFY(!client.login_password(username.trimmed(), password).ok);
    }

    // Precharge takes the points at once and hands out a billing id; finalize then settles (true)
    // or refunds (false). With start S: hold 3 gives S-3, settling twice keeps S-3, a late refund
    // is answered 409, hold 2 gives S-5, refunding twice gives S-3, and a late settle is refused.
    void hold_is_settled_or_refunded_exactly_once() {
        const double start = balance_of(*designer);
        ApiResult hold = designer->billing_precharge(QStringLiteral("款式替换面料"), 3);
        QVERIFY2(hold.ok, qPrintable(hold.message()));
        const qint64 first = hold.map().value("billing_id").toLongLong();
        QVERIFY(first > 0);
        QCOMPARE(balance_of(*designer), start - 3);

        QVERIFY(designer->billing_finalize(first, true, QStringLiteral("生成成功")).ok);
        // The same outcome sent again succeeds without taking anything further.
        QVERIFY(designer->billing_finalize(first, true, QStringLiteral("生成成功")).ok);  // sent twice
        QCOMPARE(balance_of(*designer), start - 3);
        ApiResult late_refund = designer->billing_finalize(first, false, QStringLiteral("未生成成功"));
        QVERIFY(!late_refund.ok);
        // The opposite outcome on a settled hold conflicts; the balance must not move.
        QCOMPARE(designer->last_status_code, 409);
        QCOMPARE(balance_of(*designer), start - 3);

        hold = designer->billing_precharge(QStringLiteral("款式替换面料"), 2);
        const qint64 second = hold.map().value("billing_id").toLongLong();
        QCOMPARE(balance_of(*designer), start - 5);
        QVERIFY(designer->billing_finalize(second, false, QStringLiteral("未生成成功")).ok);
        QVERIFY(designer->billing_finalize(second, false, QStringLiteral("未生成成功")).ok);  // sent twice
        QCOMPARE(balance_of(*designer), start - 3);
        QVERIFY(!designer->billing_finalize(second, true).ok);
        QCOMPARE(balance_of(*designer), start - 3);

        // The ledger tells the same story: a charge of 3, and a hold of 2 with its refund.
        const QVariantList items = designer->get_my_transactions(3).items();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0].toMap().value("amount").toDouble(), 2.0);
        QVERIFY(items[0].toMap().value("description").toString().startsWith(QStringLiteral("退款：")));
        QCOMPARE(items[1].toMap().value("amount").toDouble(), -2.0);
        QCOMPARE(items[2].toMap().value("amount").toDouble(), -3.0);
        // The administrator ledger covers every account; its three newest rows are this test's
        // only if nothing else wrote a transaction in between, which holds because the slots run
        // one at a time. The settled hold shows as "consume", the refunded one as "preconsume"
        // followed by "refund".
        const QVariantList ledger = admin->admin_get_transactions(3).items();
        QCOMPARE(ledger[0].toMap().value("type").toString(), QStringLiteral("refund"));
        QCOMPARE(ledger[1].toMap().value("type").toString(), QStringLiteral("preconsume"));
        QCOMPARE(ledger[2].toMap().value("type").toString(), QStringLiteral("consume"));
    }

    // A fresh designer starts at 30 points, so the bounds are exact: 30.01 is refused with the
    // balance untouched, exactly 30 is held and leaves 0, then even 0.01 is refused until the
    // refund brings the 30 back.
    void hold_above_the_balance_is_refused() {
        auto client = fresh_designer(QStringLiteral("poor"), QStringLiteral("13500000001"));
        QCOMPARE(balance_of(*client), 30.0);
        ApiResult r = client->billing_precharge(QStringLiteral("测试"), 30.01);
        QVERIFY(!r.ok);
        QVERIFY(r.message().contains(QStringLiteral("余额不足")));
        QCOMPARE(balance_of(*client), 30.0);
        r = client->billing_precharge(QStringLiteral("测试"), 30);
        QVERIFY(r.ok);
        QCOMPARE(balance_of(*client), 0.0);
        QVERIFY(!client->billing_precharge(QStringLiteral("测试"), 0.01).ok);
        QVERIFY(client->billing_finalize(r.map().value("billing_id").toLongLong(), false).ok);
        QCOMPARE(balance_of(*client), 30.0);
    }

    // Balances are compared with == on purpose: QCOMPARE on doubles allows a small relative error
    // and would let 30.300000000000004 pass. QVERIFY2 prints 17 significant digits on failure so
    // the drift shows.
    void points_add_up_in_whole_hundredths() {
        auto client = fresh_designer(QStringLiteral("cents"), QStringLiteral("13500000009"));
        const qint64 id = client->get_me().map().value("data").toMap().value("id").toLongLong();
        // Binary fractions drift: 30 + 0.1 + 0.1 + 0.1 is 30.300000000000004 in doubles.
        for (int i = 0; i < 3; ++i)
            QVERIFY(admin->admin_topup_user(id, 0.1, QStringLiteral("测试")).ok);
        QVERIFY2(balance_of(*client) == 30.3, qPrintable(QString::number(balance_of(*client), 'g', 17)));
        for (int i = 0; i < 3; ++i)
            QVERIFY(client->billing_precharge(QStringLiteral("测试"), 0.1).ok);
        QVERIFY2(balance_of(*client) == 30.0, qPrintable(QString::number(balance_of(*client), 'g', 17)));
        // What a client summing in doubles sends for three images at 0.1 is held as 0.3.
        const ApiResult r = client->billing_precharge(QStringLiteral("测试"), 0.1 + 0.1 + 0.1);
        QVERIFY(r.ok);
        QVERIFY(r.map().value("amount").toDouble() == 0.3);
        QVERIFY(balance_of(*client) == 29.7);
    }

    // Starts the binary with the same port and data folder as the running back end.
    void a_second_back_end_on_the_same_port_exits() {
        // Started as a second run of the start script would: same port, same data folder.
        QProcess second;
        second.start(QStringLiteral(QOVA_BINARY_DIR "/bin/qova-local-backend"),
                     {QStringLiteral("--port"), QString::number(backend->port()),
                      QStringLiteral("--data-dir"), backend->data_dir()});
        // Waits up to 20 s for it to end by itself. It must exit normally with a non-zero code,
        // never announce that it is listening, and name the taken port on stderr.
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY(second.exitCode() != 0);
        QVERIFY(!second.readAllStandardOutput().contains("listening"));
        const QByteArray error = second.readAllStandardError();
        QVERIFY2(error.contains("already in use"), error.constData());
        // The first one serves on, and every connection reaches it.
        for (int i = 0; i < 8; ++i)
            QVERIFY(designer->get_me().ok);
    }

    // A fresh UUID, so no earlier hold in the shared back end uses this request id.
    void same_request_id_holds_once() {
        const double start = balance_of(*designer);
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const std::string token = designer->token.toStdString();
        // The same body sent twice returns the same billing id and takes 4 points once: a retried
        // request is answered with the hold it already made.
        const RawReply a =
            raw_call(backend->port(), "POST", "/api/billing/precharge", precharge_body(id, 4), token);
        const RawReply b =
            raw_call(backend->port(), "POST", "/api/billing/precharge", precharge_body(id, 4), token);
        QCOMPARE(a.status, 200);
        QCOMPARE(b.status, 200);
        QCOMPARE(b.json.toMap().value("billing_id"), a.json.toMap().value("billing_id"));
        QCOMPARE(balance_of(*designer), start - 4);
        // The same id for a different hold is refused, not taken as a second hold.
        const RawReply c =
            raw_call(backend->port(), "POST", "/api/billing/precharge", precharge_body(id, 5), token);
        QCOMPARE(c.status, 409);
        QVERIFY(!c.detail().isEmpty());
        QCOMPARE(balance_of(*designer), start - 4);
        QVERIFY(designer->billing_finalize(a.json.toMap().value("billing_id").toLongLong(), false).ok);
        QCOMPARE(balance_of(*designer), start);
    }

    // The supplier is answered 404 for the designer's hold and the designer's balance does not
    // move; the owner's refund still goes through afterwards, so the refused attempt left the hold
    // open.
    void another_account_cannot_finalize_a_hold() {
        const ApiResult hold = designer->billing_precharge(QStringLiteral("测试"), 1);
        const qint64 id = hold.map().value("billing_id").toLongLong();
        const double before = balance_of(*designer);
        QVERIFY(!supplier->billing_finalize(id, false).ok);
        QCOMPARE(supplier->last_status_code, 404);
        QCOMPARE(balance_of(*designer), before);
        QVERIFY(designer->billing_finalize(id, false).ok);
        QCOMPARE(balance_of(*designer), before + 1);
    }

    // Ten-card rounds elsewhere use 5 points and the rules tests use back ends of their own, so
    // the 50-point filter here sees only the three cards just made.
    void cards_are_made_listed_and_redeemed_once() {
        ApiResult r = admin->admin_generate_cards(50.0, 3);
        QVERIFY2(r.ok, qPrintable(r.message()));
        QCOMPARE(r.map().value("created").toInt(), 3);
        const QVariantList cards = admin->admin_get_cards(50.0).items();
        QCOMPARE(cards.size(), 3);
        for (const QVariant& c : cards) {
            // Codes are a fixed prefix, then 500, then 12 upper-case hex digits.
            QVERIFY(QRegularExpression(QStringLiteral("^QOVA-500-[0-9A-F]{12}$"))
                        .match(c.toMap().value("card_code").toString())
                        .hasMatch());
            QCOMPARE(c.toMap().value("status").toString(), QStringLiteral("unused"));
        }
        QVERIFY(admin->admin_get_cards(100.0).items().isEmpty());
        const QString code = cards[0].toMap().value("card_code").toString();
        // A search on the last 8 characters in lower case finds exactly the one card, so the
        // search is case-insensitive and matches part of the code.
        const QVariantList found = admin->admin_get_cards(std::nullopt, code.right(8).toLower()).items();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].toMap().value("card_code").toString(), code);
        // A "%" search finds nothing, so the search text is taken literally and not as a wildcard.
        QVERIFY(admin->admin_get_cards(50.0, QStringLiteral("%")).items().isEmpty());

        const double before = balance_of(*designer);
        // Leading and trailing spaces and lower case are accepted on redemption; the second
        // redemption of the same code is refused with the card message and leaves the balance as
        // it was.
        r = designer->redeem_card(QStringLiteral("  ") + code.toLower() + QStringLiteral(" "));
        QVERIFY2(r.ok, qPrintable(r.message()));
        QCOMPARE(r.map().value("amount").toDouble(), 50.0);
        QCOMPARE(balance_of(*designer), before + 50);
        r = designer->redeem_card(code);
        QVERIFY(!r.ok);
        QCOMPARE(r.message(), QStringLiteral("卡密无效或不可用"));
        QCOMPARE(balance_of(*designer), before + 50);
        // The card is now listed as used, with a time of use.
        const QVariantMap used = find_by(admin->admin_get_cards(50.0).items(), "card_code", code);
        QCOMPARE(used.value("status").toString(), QStringLiteral("used"));
        QVERIFY(!used.value("used_at").toString().isEmpty());

        // A line pasted from the card export still finds its code.
        const QString other = cards[1].toMap().value("card_code").toString();
        const double supplier_before = balance_of(*supplier);
        // A whole line of the card export, with amount, status, an empty field and a time after
        // commas, still redeems: the code is taken from the start of the line.
        QVERIFY(supplier->redeem_card(other + QStringLiteral(",50.0,unused,,2024-01-01 00:00:00")).ok);
        QCOMPARE(balance_of(*supplier), supplier_before + 50);
    }

    // The user list holds designers and the administrator, with is_admin as 0 or 1; suppliers are
    // not listed, hence the empty result for the supplier name.
    void admin_lists_and_tops_up_accounts() {
        const QVariantList users = admin->admin_get_users().items();
        const QVariantMap d = find_by(users, "username", kDesigner);
        QVERIFY(!d.isEmpty());
        QCOMPARE(d.value("is_admin").toInt(), 0);
        QCOMPARE(find_by(users, "username", kAdmin).value("is_admin").toInt(), 1);
        QVERIFY(find_by(users, "username", kSupplier).isEmpty());
        for (const char* field : {"id", "email", "balance", "created_at"})
            QVERIFY(d.contains(QLatin1String(field)));

        const double before = balance_of(*designer);
        // A top-up of 12.5 with an empty note; the ledger's newest row then shows it as a recharge
        // with the default description for manual top-ups.
        ApiResult r = admin->admin_topup_user(d.value("id").toLongLong(), 12.5, QString());
        QVERIFY2(r.ok, qPrintable(r.message()));
        QCOMPARE(balance_of(*designer), before + 12.5);
        const QVariantList all = admin->admin_get_transactions().items();
        QVERIFY(all.size() > 1);
        const QVariantMap last = all[0].toMap();
        QCOMPARE(last.value("type").toString(), QStringLiteral("recharge"));
        QCOMPARE(last.value("description").toString(), QStringLiteral("管理员手动充值"));
        QCOMPARE(last.value("username").toString(), kDesigner);
        QCOMPARE(last.value("amount").toDouble(), 12.5);
        // The limit argument bounds the rows returned: one for the administrator ledger, two for
        // the designer's own.
        QCOMPARE(admin->admin_get_transactions(1).items().size(), 1);
        QCOMPARE(designer->get_my_transactions(2).items().size(), 2);

        // An id no account has is refused with the "user does not exist" message.
        r = admin->admin_topup_user(999999, 10);
        QVERIFY(!r.ok);
        QCOMPARE(r.message(), QStringLiteral("用户不存在"));
    }

    void settings_are_read_and_written_by_rights() {
        // The administrator writes a price through the administrator route; both the administrator
        // list and a designer's read then see "2.5".
        QVERIFY(admin->admin_set_setting(QStringLiteral("generation_cost_4k"), QStringLiteral("2.5")).ok);
        QCOMPARE(find_by(admin->admin_get_settings().items(), "key", "generation_cost_4k")
                     .value("value")
                     .toString(),
                 QStringLiteral("2.5"));
        QCOMPARE(
            designer->auth_get_setting(QStringLiteral("generation_cost_4k")).map().value("value").toString(),
            QStringLiteral("2.5"));
        // The relay key the back end was started with is readable by a designer.
        QCOMPARE(designer->auth_get_setting(QStringLiteral("yunwu_api_key")).map().value("value").toString(),
                 QLatin1String(BackendProcess::kRelayKey));
        // An unknown key is answered as a success with a null value, not as an error, so callers
        // test the value rather than ok.
        ApiResult missing = designer->auth_get_setting(QStringLiteral("no_such_key"));
        QVERIFY(missing.ok);
        QVERIFY(missing.map().value("value").isNull());

        // A designer writes the rollout share and its own default picture, nothing else.
        const qint64 id = designer->get_me().map().value("data").toMap().value("id").toLongLong();
        // A designer's own default-picture key carries its account id; the same key with id + 1 is
        // someone else's and is refused.
        const QString own = QStringLiteral("user_%1_default_model_image").arg(id);
        QVERIFY(
            designer->auth_set_setting(QStringLiteral("strategy_rollout_ratio_v2"), QStringLiteral("0")).ok);
        QVERIFY(designer->auth_set_setting(own, QStringLiteral("generated_images/a.png")).ok);
        QCOMPARE(designer->auth_get_setting(own).map().value("value").toString(),
                 QStringLiteral("generated_images/a.png"));
        // The price written by the administrator is refused to the designer with 403 and stays
        // "2.5".
        ApiResult refused =
            designer->auth_set_setting(QStringLiteral("generation_cost_4k"), QStringLiteral("0"));
        QVERIFY(!refused.ok);
        QCOMPARE(designer->last_status_code, 403);
        QVERIFY(
            !designer->auth_set_setting(QStringLiteral("user_%1_default_model_image").arg(id + 1), "x").ok);
        // The supplier cannot read the designer's own key.
        QVERIFY(!supplier->auth_get_setting(own).ok);
        QCOMPARE(
            designer->auth_get_setting(QStringLiteral("generation_cost_4k")).map().value("value").toString(),
            QStringLiteral("2.5"));
        // The administrator may also write through the account route; the price is left at "2.0"
        // for the tests that follow.
        QVERIFY(admin->auth_set_setting(QStringLiteral("generation_cost_4k"), QStringLiteral("2.0")).ok);
    }

    // Every row starts from a share of 0.5. Designers may lower or keep it but not raise it;
    // suppliers are refused; anything not a plain decimal in [0, 1] is answered 400 and nothing is
    // stored.
    void rollout_share_is_a_bounded_number_data() {
        QTest::addColumn<QString>("writer");  // "admin console" writes through the administrator route
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("stored");  // the share after the write, from "0.5"

        QTest::newRow("designer rolls back") << "designer"
                                             << "0" << 200 << "0";
        QTest::newRow("designer lowers") << "designer"
                                         << "0.25" << 200 << "0.25";
        QTest::newRow("designer keeps") << "designer"
                                        << "0.5" << 200 << "0.5";
        QTest::newRow("designer raises") << "designer"
                                         << "0.6" << 403 << "0.5";
        QTest::newRow("supplier raises") << "supplier"
                                         << "1" << 403 << "0.5";
        QTest::newRow("designer, not a number") << "designer"
                                                << "abc" << 400 << "0.5";
        QTest::newRow("designer, empty") << "designer"
                                         << "" << 400 << "0.5";
        QTest::newRow("admin raises") << "admin"
                                      << "1" << 200 << "1";
        QTest::newRow("admin above 1") << "admin"
                                       << "1.5" << 400 << "0.5";
        QTest::newRow("admin below 0") << "admin"
                                       << "-0.1" << 400 << "0.5";
        // Text that a float parser could read (nan, an exponent) is still refused by the
        // administrator route.
        QTest::newRow("admin console, nan") << "admin console"
                                            << "nan" << 400 << "0.5";
        QTest::newRow("admin console, exponent") << "admin console"
                                                 << "1e-1" << 400 << "0.5";
        QTest::newRow("admin console lowers") << "admin console"
                                              << "0.1" << 200 << "0.1";
        // Stored as the number's shortest text, whoever writes it.
        QTest::newRow("admin, leading zeros") << "admin"
                                              << "000.05" << 200 << "0.05";
        QTest::newRow("designer lowers, trailing zeros") << "designer"
                                                         << "00.2500" << 200 << "0.25";
        QTest::newRow("admin console, one") << "admin console"
                                            << "1.000" << 200 << "1";
    }

    void rollout_share_is_a_bounded_number() {
        QFETCH(QString, writer);
        QFETCH(QString, value);
        QFETCH(int, status);
        QFETCH(QString, stored);
        const QString key = QStringLiteral("strategy_rollout_ratio_v2");
        // Puts the share back to 0.5 before each row, so a row's result does not depend on the row
        // before it.
        QVERIFY(admin->admin_set_setting(key, QStringLiteral("0.5")).ok);
        // "admin" and "admin console" both act with the administrator client; they differ only in
        // the route used at the next line.
        APIClient* client = writer == "designer"   ? designer.get()
                            : writer == "supplier" ? supplier.get()
                                                   : admin.get();
        const ApiResult r = writer == "admin console" ? client->admin_set_setting(key, value)
                                                      : client->auth_set_setting(key, value);
        QCOMPARE(r.ok, status == 200);
        QCOMPARE(client->last_status_code, status);
        // Read back through the designer for every writer, so the check also shows the value
        // designers see.
        QCOMPARE(designer->auth_get_setting(key).map().value("value").toString(), stored);
        // Each row ends at 0.1, so what the shared back end holds afterwards is the same whichever
        // row ran last.
        QVERIFY(admin->admin_set_setting(key, QStringLiteral("0.1")).ok);
    }

    // The model keys go to the accounts whose engine uses them, and to the administrator.
    void model_keys_are_read_by_designers_and_admins_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("status");
        for (const char* key : {"yunwu_api_key", "api_key", "bailian_api_key"}) {
            QTest::addRow("designer %s", key) << kDesigner << key << 200;
            QTest::addRow("admin %s", key) << kAdmin << key << 200;
            QTest::addRow("supplier %s", key) << kSupplier << key << 403;
        }
        QTest::newRow("supplier, a price") << kSupplier << "generation_cost_4k" << 200;
    }
    void model_keys_are_read_by_designers_and_admins() {
        QFETCH(QString, who);
        QFETCH(QString, key);
        QFETCH(int, status);
        // The value is marked with a known prefix so the reply body can be checked for the key's
        // own value, not just for a 200.
        const QString kept = admin->auth_get_setting(key).map().value("value").toString();
        QVERIFY(admin->admin_set_setting(key, QStringLiteral("marked-") + kept).ok);
        APIClient* client = who == kDesigner ? designer.get() : who == kAdmin ? admin.get() : supplier.get();
        const RawReply r = raw_call(backend->port(), "GET", "/api/auth/settings/" + key.toStdString(), {},
                                    client->token.toStdString());
        // Restored before any comparison: a failing QCOMPARE returns from the slot at once and
        // would otherwise leave the mark in the shared back end.
        QVERIFY(admin->admin_set_setting(key, kept).ok);
        QCOMPARE(r.status, status);
        QCOMPARE(QString::fromStdString(r.body).contains(QLatin1String("marked-")), status == 200);
    }

    // A designer's own value may be up to 4096 bytes; the administrator's templates may be far
    // longer.
    void setting_values_are_bounded_data() {
        QTest::addColumn<QString>("writer");  // "admin console" writes through the administrator route
        QTest::addColumn<QString>("key");     // "own" is the writer's own default model picture
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("status");
        QTest::newRow("designer, 4096 bytes") << "designer"
                                              << "own" << QString(4096, 'a') << 200;
        QTest::newRow("designer, 4097 bytes") << "designer"
                                              << "own" << QString(4097, 'a') << 400;
        // 1366 copies of U+6599 take 3 bytes each in UTF-8, 4098 bytes in all, so the bound counts
        // bytes and not characters.
        QTest::newRow("designer, 4098 bytes in 1366 characters")
            << "designer"
            << "own" << QString(1366, QChar(0x6599)) << 400;
        QTest::newRow("admin, a long template") << "admin"
                                                << "fabric_replace_prompt" << QString(20000, 'p') << 200;
        QTest::newRow("admin console, a long template")
            << "admin console"
            << "print_replace_prompt" << QString(20000, 'q') << 200;
    }
    void setting_values_are_bounded() {
        QFETCH(QString, writer);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(int, status);
        // Both administrator rows use the administrator client; only the route differs.
        APIClient* client = writer == "designer" ? designer.get() : admin.get();
        if (key == "own")
            key = QStringLiteral("user_%1_default_model_image")
                      .arg(client->get_me().map().value("data").toMap().value("id").toLongLong());
        // "before" is written first, so a refused write can be seen as the value left unchanged.
        QVERIFY(client->auth_set_setting(key, QStringLiteral("before")).ok);
        const ApiResult r = writer == "admin console" ? client->admin_set_setting(key, value)
                                                      : client->auth_set_setting(key, value);
        QCOMPARE(client->last_status_code, status);
        QCOMPARE(client->auth_get_setting(key).map().value("value").toString(),
                 r.ok ? value : QStringLiteral("before"));
    }

    // A supplier may hold 64 keys under its own prefix "user_<id>_": keys 0 to 63 are written, the
    // 65th is answered 400 and not stored.
    void an_account_owns_a_bounded_number_of_keys() {
        const qint64 id = supplier->get_me().map().value("data").toMap().value("id").toLongLong();
        const QString prefix = QStringLiteral("user_%1_").arg(id);
        for (int i = 0; i < 64; ++i)
            QVERIFY2(supplier->auth_set_setting(prefix + QString::number(i), QStringLiteral("v")).ok,
                     qPrintable(QString::number(i)));
        QVERIFY(!supplier->auth_set_setting(prefix + QStringLiteral("64"), QStringLiteral("v")).ok);
        QCOMPARE(supplier->last_status_code, 400);
        QVERIFY(supplier->auth_get_setting(prefix + QStringLiteral("64")).map().value("value").isNull());
        // Keys already held are still written, and another spelling of the id is no way around it.
        QVERIFY(supplier->auth_set_setting(prefix + QStringLiteral("0"), QStringLiteral("w")).ok);
        // A leading zero in the id makes a different prefix, which is not the account's own, so it
        // is answered 403 rather than counted as a new key.
        QVERIFY(!supplier->auth_set_setting(QStringLiteral("user_0%1_x").arg(id), QStringLiteral("v")).ok);
        QCOMPARE(supplier->last_status_code, 403);
    }

    // Twenty rows: each of the two accounts against each of the ten administrator operations. The
    // order of `names` must match the order of `ops` in the slot below.
    void admin_routes_refuse_other_accounts_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<int>("op");
        const char* names[] = {"users",    "topup",       "transactions", "cards",   "generate",
                               "settings", "set setting", "overview",     "top ips", "events"};
        for (const QString& who : {kDesigner, kSupplier})
            for (int op = 0; op < 10; ++op)
                QTest::addRow("%s %s", qPrintable(who), names[op]) << who << op;
    }
    void admin_routes_refuse_other_accounts() {
        QFETCH(QString, who);
        QFETCH(int, op);
        APIClient& c = who == kDesigner ? *designer : *supplier;
        const qint64 self = c.get_me().map().value("data").toMap().value("id").toLongLong();
        const double before = balance_of(c);
        const int cards_before = admin->admin_get_cards().items().size();
        // The operations that could change something are each checked afterwards: the account's
        // balance, the number of cards and the 2K price must be as before.
        const std::vector<std::function<ApiResult()>> ops = {
            [&] { return c.admin_get_users(); },
            [&] { return c.admin_topup_user(self, 1000); },
            [&] { return c.admin_get_transactions(); },
            [&] { return c.admin_get_cards(); },
            [&] { return c.admin_generate_cards(100.0, 5); },
            [&] { return c.admin_get_settings(); },
            [&] { return c.admin_set_setting(QStringLiteral("generation_cost_2k"), QStringLiteral("0")); },
            [&] { return c.admin_security_overview(); },
            [&] { return c.admin_security_top_ips(); },
            [&] { return c.admin_security_events(); },
        };
        const ApiResult r = ops[op]();
        QVERIFY(!r.ok);
        QCOMPARE(c.last_status_code, 403);
        QVERIFY(r.message().startsWith(QStringLiteral("无权限")));
        QCOMPARE(balance_of(c), before);
        QCOMPARE(admin->admin_get_cards().items().size(), cards_before);
        // The price the set-setting operation tries to zero must still read "1.0".
        QCOMPARE(find_by(admin->admin_get_settings().items(), "key", "generation_cost_2k")
                     .value("value")
                     .toString(),
                 QStringLiteral("1.0"));
    }

    // The board is read before and after so the shared back end's earlier failures do not matter:
    // two failed sign-ins and one failed redemption add exactly 2 and 1.
    void security_board_counts_failed_sign_ins_and_redemptions() {
        const QVariantMap before = admin->admin_security_overview(60).map().value("data").toMap();
        APIClient anonymous(backend->api_url());
        anonymous.login_password(QStringLiteral("board_probe"), QStringLiteral("Wrong1234"));
        anonymous.login_password(QStringLiteral("board_probe"), QStringLiteral("Wrong1234"));
        designer->redeem_card(QStringLiteral("QOVA-500-000000000000"));
        const QVariantMap after = admin->admin_security_overview(60).map().value("data").toMap();
        QCOMPARE(after.value("login_failed").toInt(), before.value("login_failed").toInt() + 2);
        QCOMPARE(after.value("redeem_failed").toInt(), before.value("redeem_failed").toInt() + 1);

        const QVariantList ips = admin->admin_security_top_ips(60, 10).items();
        QVERIFY(!ips.isEmpty());
        QCOMPARE(ips[0].toMap().value("ip").toString(), QStringLiteral("127.0.0.1"));
        QVERIFY(ips[0].toMap().value("cnt").toInt() >= 3);

        // Events are listed newest first: the redemption, then the second sign-in. The
        // redemption's principal is the account ("user:" and more); the sign-in's is the name
        // typed, even for a name with no account.
        const QVariantList events = admin->admin_security_events(60, 3).items();
        QCOMPARE(events.size(), 3);
        const QVariantMap redeem = events[0].toMap();
        QCOMPARE(redeem.value("source").toString(), QStringLiteral("redeem"));
        QCOMPARE(redeem.value("success").toInt(), 0);
        QVERIFY(redeem.value("principal").toString().startsWith(QStringLiteral("user:")));
        const QVariantMap login = events[1].toMap();
        QCOMPARE(login.value("source").toString(), QStringLiteral("login"));
        QCOMPARE(login.value("principal").toString(), QStringLiteral("board_probe"));
        QCOMPARE(login.value("ip").toString(), QStringLiteral("127.0.0.1"));
        for (const char* field : {"created_at", "reason"})
            QVERIFY(!login.value(QLatin1String(field)).toString().isEmpty());
    }

    void supplier_fabrics() {
        ApiResult r = supplier->supplier_add_fabric(
            QStringLiteral("精梳棉双面布"), QStringLiteral("FL-1"),
            QStringLiteral("fabrics/0b5e8c1a-2f3d-4a6b-9c7e-8d1f2a3b4c5d.jpg"), QStringLiteral("100%棉"),
            QStringLiteral("180g"), QStringLiteral("150cm"), QStringLiteral("150x100"));
        QVERIFY2(r.ok, qPrintable(r.message()));
        r = supplier->supplier_add_fabric(QStringLiteral("另一块"), QStringLiteral("FL-1"),
                                          QStringLiteral("fabrics/7a2d4c6e-8f1b-4d3a-b5c7-9e1f3a5b7c9d.jpg"));
        QVERIFY(!r.ok);
        QCOMPARE(r.message(), QStringLiteral("该面料编号已存在"));
        const QVariantList mine = supplier->supplier_get_my_fabrics().items();
        QCOMPARE(mine.size(), 1);
        const QVariantMap f = mine[0].toMap();
        QCOMPARE(f.value("name").toString(), QStringLiteral("精梳棉双面布"));
        QCOMPARE(f.value("fabric_no").toString(), QStringLiteral("FL-1"));
        QCOMPARE(f.value("is_approved").toInt(), 1);
        QVERIFY(f.value("id").toLongLong() > 0);

        QVERIFY(!designer->supplier_add_fabric(QStringLiteral("x"), QStringLiteral("D-1"), QString()).ok);
        QCOMPARE(designer->last_status_code, 403);
        QVERIFY(designer->supplier_get_my_fabrics().items().isEmpty());
    }

    void profiles_and_password_change() {
        QVERIFY(designer
                    ->update_user_profile(QStringLiteral("衣设工作室"), QStringLiteral("主设计师"),
                                          QStringLiteral("wx:abc"))
                    .ok);
        const QVariantMap me = designer->get_me().map().value("data").toMap();
        QCOMPARE(me.value("company_name").toString(), QStringLiteral("衣设工作室"));
        QCOMPARE(me.value("position").toString(), QStringLiteral("主设计师"));
        QCOMPARE(me.value("contact_info").toString(), QStringLiteral("wx:abc"));
        QCOMPARE(supplier->update_supplier_profile(QStringLiteral("   ")).message(),
                 QStringLiteral("供应商公司名称不能为空"));
        QVERIFY(
            supplier->update_supplier_profile(QStringLiteral(" 新面料公司 "), "", QStringLiteral("营业执照"))
                .ok);
        QCOMPARE(supplier->get_me().map().value("data").toMap().value("company_name").toString(),
                 QStringLiteral("新面料公司"));
        QVERIFY(!designer->update_supplier_profile(QStringLiteral("x")).ok);

        auto mover = fresh_designer(QStringLiteral("mover"), QStringLiteral("13500000002"),
                                    QStringLiteral("Move1234"));
        auto elsewhere = signed_in(*backend, QStringLiteral("mover"), QStringLiteral("Move1234"));
        QCOMPARE(mover->change_password(QStringLiteral("Nope1234"), QStringLiteral("Next1234")).message(),
                 QStringLiteral("当前密码错误"));
        QCOMPARE(mover->change_password(QStringLiteral("Move1234"), QStringLiteral("weak")).message(),
                 QStringLiteral("密码至少8位，需包含大小写字母和数字"));
        QVERIFY(mover->change_password(QStringLiteral("Move1234"), QStringLiteral("Next1234")).ok);
        QVERIFY(mover->get_me().ok);       // the session that changed it goes on
        QVERIFY(!elsewhere->get_me().ok);  // the others end
        APIClient check(backend->api_url());
        QVERIFY(!check.login_password(QStringLiteral("mover"), QStringLiteral("Move1234")).ok);
        QVERIFY(check.login_password(QStringLiteral("mover"), QStringLiteral("Next1234")).ok);
    }
};

// Rules that need a back end of their own: limits and a second start on the same folder.
class LocalBackendRulesTest : public QObject {
    Q_OBJECT

  private slots:
    // A back end of its own with a limit of 3: three wrong passwords are answered 401, after which
    // even the right one is answered 429.
    void sign_in_attempts_beyond_the_limit_are_refused_and_recorded() {
        BackendProcess backend(BackendProcess::default_seed(),
                               {QStringLiteral("--login-limit"), QStringLiteral("3")});
        QVERIFY(backend.started());
        APIClient client(backend.api_url());
        for (int i = 0; i < 3; ++i) {
            QVERIFY(!client.login_password(kDesigner, QStringLiteral("Wrong1234")).ok);
            QCOMPARE(client.last_status_code, 401);
        }
        // Even the right password is refused now.
        const ApiResult r =
            client.login_password(kDesigner, QLatin1String(BackendProcess::kDesignerPassword));
        QVERIFY(!r.ok);
        QCOMPARE(client.last_status_code, 429);
        QVERIFY(r.message().contains(QStringLiteral("登录失败次数过多")));
        // Other accounts are not locked out by one account's failures.
        QVERIFY(client.login_password(kAdmin, QLatin1String(BackendProcess::kAdminPassword)).ok);

        const QVariantList events = client.admin_security_events(60, 100).items();
        int failures = 0;
        for (const QVariant& e : events) {
            const QVariantMap m = e.toMap();
            if (m.value("principal").toString() == kDesigner && m.value("success").toInt() == 0)
                ++failures;
        }
        // Four failures for the designer: the three wrong passwords and the refused right one all
        // count. The fresh process has no other failures, so the board's total is 4 too.
        QCOMPARE(failures, 4);
        QCOMPARE(client.admin_security_overview().map().value("data").toMap().value("login_failed").toInt(),
                 4);
    }

    void concurrent_redemptions_credit_each_card_once() {
        // The redemption limit is raised to 1000 so the 190 expected refusals are answered 400 and
        // never held back with 429.
        BackendProcess backend(BackendProcess::default_seed(),
                               {QStringLiteral("--redeem-limit"), QStringLiteral("1000")});
        QVERIFY(backend.started());
        auto admin = signed_in(backend, kAdmin, QLatin1String(BackendProcess::kAdminPassword));
        auto designer = signed_in(backend, kDesigner, QLatin1String(BackendProcess::kDesignerPassword));
        QCOMPARE(admin->admin_generate_cards(5.0, 10).map().value("created").toInt(), 10);
        std::vector<std::string> codes;
        for (const QVariant& c : admin->admin_get_cards(5.0).items())
            codes.push_back(c.toMap().value("card_code").toString().toStdString());
        QCOMPARE(codes.size(), size_t(10));

        // 200 requests, 20 per card, from 20 threads at once; bounded and loopback only.
        const std::string token = designer->token.toStdString();
        std::atomic<int> credited{0}, refused{0}, other{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 20; ++t)
            threads.emplace_back([&, t] {
                // One client per thread; each thread sends its ten requests one after another.
                httplib::Client cli("127.0.0.1", backend.port());
                cli.set_read_timeout(std::chrono::milliseconds(qova_test::kWaitMs));
                cli.set_write_timeout(std::chrono::milliseconds(qova_test::kWaitMs));
                // A fresh connection per request: a kept-alive socket that the server has just closed
                // would fail the next request on the client side, which says nothing about the server.
                cli.set_keep_alive(false);
                const httplib::Headers h{{"Authorization", "Bearer " + token}};
                for (int i = 0; i < 10; ++i) {
                    // Card (t + i) % 10: for card k each of the 20 threads has exactly one i in
                    // 0..9 with t + i ≡ k (mod 10), so every card gets 20 requests, 200 in all.
                    const std::string body = "{\"card_code\":\"" + codes[(t + i) % 10] + "\"}";
                    auto res = cli.Post("/api/recharge/redeem", h, body, "application/json");
                    if (res && res->status == 200)
                        ++credited;
                    else if (res && res->status == 400)
                        ++refused;
                    else
                        ++other;
                }
            });
        for (auto& th : threads)
            th.join();
        // Each card credits once and refuses the other 19: 10 credits of 5 points, 50 in all, and
        // 190 refusals.
        QCOMPARE(credited.load(), 10);
        QCOMPARE(refused.load(), 190);
        QCOMPARE(other.load(), 0);
        QCOMPARE(balance_of(*designer), BackendProcess::kDesignerPoints + 50.0);
        for (const QVariant& c : admin->admin_get_cards(5.0).items())
            QCOMPARE(c.toMap().value("status").toString(), QStringLiteral("used"));
        int recharges = 0;
        // The designer has far fewer than 500 transactions in this fresh back end, so all card
        // recharges are counted and there must be exactly ten.
        for (const QVariant& tx : designer->get_my_transactions(500).items())
            if (tx.toMap().value("description").toString().startsWith(QStringLiteral("卡密充值：")))
                ++recharges;
        QCOMPARE(recharges, 10);
    }

    // The first run seeds a new folder and makes two cards, then stops. The second run on the same
    // folder brings a seed with another administrator password, which must be ignored: the old
    // password still works and the cards are still there.
    void seed_applies_only_to_a_new_data_folder() {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        {
            BackendProcess first(BackendProcess::default_seed(), {}, data);
            QVERIFY(first.started());
            auto admin = signed_in(first, kAdmin, QLatin1String(BackendProcess::kAdminPassword));
            QVERIFY(admin->admin_generate_cards(50.0, 2).ok);
            QVERIFY(first.stop());  // SIGTERM ends it cleanly
        }
        QVariantMap other = BackendProcess::default_seed();
        QVariantList accounts = other.value("accounts").toList();
        // The first seed account is taken to be the administrator, whose password the checks below
        // use.
        QVariantMap a = accounts[0].toMap();
        a.insert("password", "Changed1234");
        accounts[0] = a;
        other.insert("accounts", accounts);
        BackendProcess second(other, {}, data);
        QVERIFY(second.started());
        APIClient client(second.api_url());
        QVERIFY(!client.login_password(kAdmin, QStringLiteral("Changed1234")).ok);
        QVERIFY(client.login_password(kAdmin, QLatin1String(BackendProcess::kAdminPassword)).ok);
        QCOMPARE(client.admin_get_cards(50.0).items().size(), 2);
    }

    // A seed with the same user name twice must stop the start, keep the seeded password out of
    // the output and leave no database file; a good seed then starts on the same folder.
    void a_bad_seed_leaves_no_data_behind() {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        QVariantMap seed = BackendProcess::default_seed();
        QVariantList accounts = seed.value("accounts").toList();
        accounts.append(accounts[1]);  // the same user name twice
        seed.insert("accounts", accounts);
        BackendProcess bad(seed, {}, data);
        QVERIFY(!bad.started());
        QVERIFY(!bad.output().contains(QLatin1String(BackendProcess::kDesignerPassword)));
        QVERIFY(!QFile::exists(QDir(data).filePath(QStringLiteral("backend.db"))));
        BackendProcess good(BackendProcess::default_seed(), {}, data);
        QVERIFY(good.started());
        QVERIFY(signed_in(good, kDesigner, QLatin1String(BackendProcess::kDesignerPassword))->get_me().ok);
    }
};

// Both test objects run in one QCoreApplication and their results are OR'd, so any failure gives a
// non-zero exit. Each lives in its own block, so the API tests release the shared back end they
// own before the rules tests start back ends of their own.
static int run_api_client_tests(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        LocalBackendApiTest api;
        status |= QTest::qExec(&api, argc, argv);
    }
    {
        LocalBackendRulesTest rules;
        status |= QTest::qExec(&rules, argc, argv);
    }
    return status;
}
QOVA_TEST_ENTRY(run_api_client_tests)

#include "test_api_client.moc"
