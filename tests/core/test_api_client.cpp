/*
 * Tests the API client against a loopback HTTP peer that records each request and answers as the
 * test tells it. A table of operations fixes the method, path, query, JSON body and fallback
 * message of each call. Two data-driven slots replay that table, once for the shape of the request
 * and once for the message shown on error bodies. Other slots check how sign-in replies are
 * normalised and which bearer token the client keeps or drops. They also cover request ids, query
 * and path encoding, the size limit on listings, connection failures, the choice of base URL,
 * device tokens kept per account and reads asked once per action.
 */
#include "core/api_client.h"
#include "core/device_tokens.h"
#include "core/installation_settings.h"
#include "loopback_peer.h"
#include "test_main.h"

#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <vector>

using Reply = LoopbackPeer::Reply;

namespace {

// One operation as the server expects it. Each slot looks rows up by their index in
// endpoint_table.
struct Call {
    const char* name;
    // Calls the operation on a given client; its arguments fix what the other fields expect.
    std::function<ApiResult(APIClient&)> invoke;
    const char* method;
    const char* path;
    QVariantMap body;  // expected JSON members (ignored for GET)
    // Compared by count and by text, so any parameter not listed here fails the test.
    std::map<std::string, std::string> query;
    // The message expected when a failure's body has no usable detail.
    const char* fallback;
};

// Builds a map from a brace list so rows can state their bodies inline. A repeated key keeps its
// last value.
QVariantMap m(std::initializer_list<std::pair<QString, QVariant>> items) {
    QVariantMap out;
    for (const auto& kv : items)
        out.insert(kv.first, kv.second);
    return out;
}

const std::vector<Call>& endpoint_table() {
    // Built once and kept for the process, so row indices stay stable between the data slots and
    // the test slots. The rows also fix the defaults: a limit of 50 when none is given, a default
    // description for an empty one and empty strings for null arguments. Numbers are sent as text
    // where the expected value is a string, such as the setting value "1.5".
    static const std::vector<Call> calls = {
        {"login_password",
         [](APIClient& c) { return c.login_password("ann", "pw 1"); },
         "POST",
         "/api/auth/login/password",
         m({{"username", "ann"}, {"password", "pw 1"}}),
         {},
         "登录失败"},
        {"redeem_card",
         [](APIClient& c) { return c.redeem_card("QOVA-1"); },
         "POST",
         "/api/recharge/redeem",
         m({{"card_code", "QOVA-1"}}),
         {},
         "充值失败"},
        {"get_me",
         [](APIClient& c) { return c.get_me(); },
         "GET",
         "/api/auth/me",
         {},
         {},
         "获取用户信息失败"},
        {"get_my_transactions",
         [](APIClient& c) { return c.get_my_transactions(10); },
         "GET",
         "/api/transactions/my",
         {},
         {{"limit", "10"}},
         "获取交易记录失败"},
        {"get_my_transactions default",
         [](APIClient& c) { return c.get_my_transactions(); },
         "GET",
         "/api/transactions/my",
         {},
         {{"limit", "50"}},
         "获取交易记录失败"},
        {"billing_finalize",
         [](APIClient& c) { return c.billing_finalize(7, false, "无图"); },
         "POST",
         "/api/billing/finalize",
         m({{"billing_id", 7}, {"success", false}, {"reason", "无图"}}),
         {},
         "结算失败"},
        {"billing_finalize defaults",
         [](APIClient& c) { return c.billing_finalize(8); },
         "POST",
         "/api/billing/finalize",
         m({{"billing_id", 8}, {"success", true}, {"reason", ""}}),
         {},
         "结算失败"},
        {"admin_get_users",
         [](APIClient& c) { return c.admin_get_users(); },
         "GET",
         "/api/admin/users",
         {},
         {},
         "获取用户列表失败"},
        {"admin_topup_user",
         [](APIClient& c) { return c.admin_topup_user(12, 5.5, "补偿"); },
         "POST",
         "/api/admin/users/12/topup",
         m({{"amount", 5.5}, {"description", "补偿"}}),
         {},
         "用户充值失败"},
        {"admin_topup_user empty description",
         [](APIClient& c) { return c.admin_topup_user(3, 1, ""); },
         "POST",
         "/api/admin/users/3/topup",
         m({{"amount", 1}, {"description", "管理员手动充值"}}),
         {},
         "用户充值失败"},
        {"admin_get_transactions limit",
         [](APIClient& c) { return c.admin_get_transactions(20); },
         "GET",
         "/api/admin/transactions",
         {},
         {{"limit", "20"}},
         "获取交易记录失败"},
        {"admin_get_cards amount",
         [](APIClient& c) { return c.admin_get_cards(50.0, "ab"); },
         "GET",
         "/api/admin/cards",
         {},
         {{"amount", "50.0"}, {"keyword", "ab"}},
         "获取卡密列表失败"},
        {"admin_get_cards fraction",
         [](APIClient& c) { return c.admin_get_cards(0.1); },
         "GET",
         "/api/admin/cards",
         {},
         {{"amount", "0.1"}},
         "获取卡密列表失败"},
        {"admin_generate_cards",
         [](APIClient& c) { return c.admin_generate_cards(100, 3); },
         "POST",
         "/api/admin/cards/generate",
         m({{"amount", 100}, {"count", 3}}),
         {},
         "生成卡密失败"},
        {"admin_get_settings",
         [](APIClient& c) { return c.admin_get_settings(); },
         "GET",
         "/api/admin/settings",
         {},
         {},
         "获取系统配置失败"},
        {"admin_set_setting",
         [](APIClient& c) { return c.admin_set_setting("generation_cost_2k", 1.5); },
         "POST",
         "/api/admin/settings",
         m({{"key", "generation_cost_2k"}, {"value", "1.5"}}),
         {},
         "保存系统配置失败"},
        {"admin_security_overview",
         [](APIClient& c) { return c.admin_security_overview(); },
         "GET",
         "/api/admin/security/overview",
         {},
         {{"minutes", "60"}},
         "获取安全概览失败"},
        {"admin_security_top_ips",
         [](APIClient& c) { return c.admin_security_top_ips(30, 5); },
         "GET",
         "/api/admin/security/top-ips",
         {},
         {{"minutes", "30"}, {"limit", "5"}},
         "获取安全IP失败"},
        {"admin_security_events",
         [](APIClient& c) { return c.admin_security_events(); },
         "GET",
         "/api/admin/security/events",
         {},
         {{"minutes", "60"}, {"limit", "100"}},
         "获取安全事件失败"},
        {"register designer",
         [](APIClient& c) {
             // The phone is passed as a long long and must arrive as the text "13800000000". The
             // null email must arrive as an empty string, because the check compares string-ness
             // as well as text.
             return c.register_account(APIClient::role_text(false), "bob", 13800000000LL, QVariant(), "x",
                                       "012345");
         },
         "POST",
         "/api/auth/register",
         m({{"role", "服装设计师"},
            {"username", "bob"},
            {"phone", "13800000000"},
            {"email", ""},
            {"password", "x"},
            {"code", "012345"}}),
         {},
         "注册失败"},
        {"reset_password supplier",
         [](APIClient& c) { return c.reset_password(APIClient::role_text(true), "139", "new"); },
         "POST",
         "/api/auth/password/reset",
         m({{"role", "面料供应商"}, {"phone", "139"}, {"new_password", "new"}, {"code", ""}}),
         {},
         "密码重置失败"},
        {"sms_send",
         [](APIClient& c) { return c.sms_send("13800000000", "reset"); },
         "POST",
         "/api/auth/sms/send",
         m({{"phone", "13800000000"}, {"purpose", "reset"}}),
         {},
         "验证码发送失败"},
        {"logout",
         [](APIClient& c) { return c.logout(); },
         "POST",
         "/api/auth/logout",
         {},
         {},
         "退出登录失败"},
        {"supplier_get_my_fabrics",
         [](APIClient& c) { return c.supplier_get_my_fabrics(); },
         "GET",
         "/api/supplier/fabrics/my",
         {},
         {},
         "获取面料列表失败"},
        {"supplier_add_fabric",
         [](APIClient& c) { return c.supplier_add_fabric("棉", "F-1", "fabrics/a.png", QVariant(), 180); },
         "POST",
         "/api/supplier/fabrics",
         m({{"name", "棉"},
            {"fabric_no", "F-1"},
            {"image_path", "fabrics/a.png"},
            {"composition", ""},
            {"weight", "180"},
            {"width", ""},
            {"size", ""}}),
         {},
         "上传面料失败"},
        {"update_user_profile",
         [](APIClient& c) { return c.update_user_profile("厂", QVariant(), "微信"); },
         "POST",
         "/api/auth/profile/user",
         m({{"company_name", "厂"}, {"position", ""}, {"contact_info", "微信"}}),
         {},
         "保存资料失败"},
        {"update_supplier_profile",
         [](APIClient& c) { return c.update_supplier_profile("布行"); },
         "POST",
         "/api/auth/profile/supplier",
         m({{"company_name", "布行"}, {"contact_info", ""}, {"qualification", ""}}),
         {},
         "保存资料失败"},
        {"change_password",
         [](APIClient& c) { return c.change_password("a", "b"); },
         "POST",
         "/api/auth/password/change",
         m({{"old_password", "a"}, {"new_password", "b"}}),
         {},
         "密码修改失败"},
        {"auth_get_setting",
         [](APIClient& c) { return c.auth_get_setting("generation_cost_4k"); },
         "GET",
         "/api/auth/settings/generation_cost_4k",
         {},
         {},
         "获取配置失败"},
        {"auth_set_setting",
         [](APIClient& c) { return c.auth_set_setting("k", QVariant()); },
         "POST",
         "/api/auth/settings",
         m({{"key", "k"}, {"value", ""}}),
         {},
         "保存配置失败"},
    };
    return calls;
}

}  // namespace

class ApiClientTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<LoopbackPeer> peer;

    // Both timeouts are set to the peer's answer timeout. The base URL ends in a slash, which the
    // client must not double when joining paths.
    APIClient client() {
        APIClient c(peer->base_url() + "/api/");
        c.connect_timeout_ms = LoopbackPeer::kAnswerTimeoutMs;
        c.read_timeout_ms = LoopbackPeer::kAnswerTimeoutMs;
        return c;
    }

  private slots:
    // Every test gets its own peer, so request counts and replies never carry over.
    void init() { peer = std::make_unique<LoopbackPeer>(); }
    void cleanup() { peer.reset(); }

    void sends_each_operation_as_the_server_expects_data() {
        QTest::addColumn<int>("index");
        // One row per table entry, named after it, carrying only its index.
        for (size_t i = 0; i < endpoint_table().size(); ++i)
            QTest::newRow(endpoint_table()[i].name) << int(i);
    }
    void sends_each_operation_as_the_server_expects() {
        QFETCH(int, index);
        const Call& call = endpoint_table()[size_t(index)];
        APIClient c = client();
        // With a token set, every call except the password sign-in must carry it as a Bearer
        // header.
        c.set_token("tok-1");
        peer->fallback([](const LoopbackPeer::Request&) { return Reply::json(QVariantMap{{"ok", true}}); });

        const ApiResult r = call.invoke(c);
        QVERIFY2(r.ok, qPrintable(r.message()));
        // Each operation must make exactly one request.
        QCOMPARE(peer->count(), size_t(1));
        const auto req = peer->last();
        QCOMPARE(QString::fromStdString(req.method), QString::fromLatin1(call.method));
        QCOMPARE(QString::fromStdString(req.path), QString::fromLatin1(call.path));
        // JSON is declared as the content type even on GET requests.
        QCOMPARE(QString::fromStdString(req.header("Content-Type")), QStringLiteral("application/json"));
        if (QByteArray(call.path) != "/api/auth/login/password")
            QCOMPARE(QString::fromStdString(req.header("Authorization")), QStringLiteral("Bearer tok-1"));
        // Equal counts plus equal values mean no unexpected query parameter was added.
        QCOMPARE(req.params.size(), call.query.size());
        for (const auto& q : call.query)
            QCOMPARE(QString::fromStdString(req.param(q.first)), QString::fromStdString(q.second));
        // For POST bodies, the keys must match exactly, and each value must agree in being a
        // string as well as in its text. So billing_id sent as "7" or a value sent as the number
        // 1.5 would fail.
        if (QByteArray(call.method) == "POST") {
            const QVariantMap sent = req.json().toMap();
            QCOMPARE(sent.keys(), call.body.keys());
            for (auto it = call.body.begin(); it != call.body.end(); ++it) {
                QCOMPARE(sent.value(it.key()).userType() == QMetaType::QString,
                         it.value().userType() == QMetaType::QString);
                QCOMPARE(sent.value(it.key()).toString(), it.value().toString());
            }
        }
    }

    void failure_payload_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        // The fallback text of every operation shows when the body has no usable detail.
        for (size_t i = 0; i < endpoint_table().size(); ++i)
            QTest::newRow(endpoint_table()[i].name) << int(i) << 500 << QStringLiteral("{\"error\":\"x\"}")
                                                    << QString::fromUtf8(endpoint_table()[i].fallback);
        // Index 1 is redeem_card; a string detail replaces its fallback.
        QTest::newRow("detail wins") << 1 << 400 << QStringLiteral("{\"detail\":\"卡密已使用\"}")
                                     << QStringLiteral("卡密已使用");
        QTest::newRow("plain text body")
            << 1 << 502 << QStringLiteral("Bad Gateway") << QStringLiteral("充值失败");
        QTest::newRow("empty body") << 1 << 404 << QString() << QStringLiteral("充值失败");
        QTest::newRow("json list") << 1 << 422 << QStringLiteral("[1,2]") << QStringLiteral("充值失败");
        // A detail that is not a string is shown as its compact JSON text.
        QTest::newRow("structured detail") << 1 << 422 << QStringLiteral("{\"detail\":[{\"loc\":\"x\"}]}")
                                           << QStringLiteral("[{\"loc\":\"x\"}]");
        // A detail no message can show whole is cut where a box would cut it.
        const QString long_detail(20000, QChar(0x9519));
        QTest::newRow("long detail") << 1 << 400 << QStringLiteral("{\"detail\":\"%1\"}").arg(long_detail)
                                     << long_detail.left(500) + QStringLiteral("…");
    }
    void failure_payload() {
        QFETCH(int, index);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        // The reply captures body and status by reference, which stay valid because the peer only
        // answers inside this slot.
        peer->fallback([&](const LoopbackPeer::Request&) {
            return Reply::text(body.toStdString(), status, "application/json");
        });
        APIClient c = client();
        const ApiResult r = endpoint_table()[size_t(index)].invoke(c);
        QVERIFY(!r.ok);
        QCOMPARE(r.message(), expected);
        // The HTTP status is recorded even when the call fails.
        QCOMPARE(c.last_status_code, status);
    }

    void login_normalisation_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("username");
        QTest::addColumn<bool>("is_admin");
        QTest::addColumn<QString>("token");
        // A supplier reply keeps its type, its data and its token as they are.
        QTest::newRow("supplier with data and token")
            << R"({"type":"supplier","data":{"username":"s1","company_name":"布行"},"token":"t1"})"
            << "supplier"
            << "s1" << false << "t1";
        QTest::newRow("wrapped in data")
            << R"({"data":{"type":"user","token":"t2","user":{"username":"u2"}}})"
            << "user"
            << "u2" << false << "t2";
        // access_token is accepted as the token, and the user's is_admin flag makes the account an
        // admin of type user.
        QTest::newRow("access_token and admin user")
            << R"({"access_token":"t3","user":{"username":"boss","is_admin":true}})"
            << "user"
            << "boss" << true << "t3";
        // Type admin is turned into type user with is_admin true.
        QTest::newRow("type admin") << R"({"type":"admin","data":{"username":"root"},"token":"t4"})"
                                    << "user"
                                    << "root" << true << "t4";
        // With no type given, a profile holding a company name is read as a supplier.
        QTest::newRow("profile with company") << R"({"profile":{"username":"p","company_name":"厂"}})"
                                              << "supplier"
                                              << "p" << false << "";
        // A JSON list still succeeds, as type user with empty fields and no token.
        QTest::newRow("json list") << "[1,2]"
                                   << "user"
                                   << "" << false << "";
        QTest::newRow("empty user falls to profile")
            << R"({"user":{},"profile":{"username":"pp"},"token":"t5"})"
            << "user"
            << "pp" << false << "t5";
        // An unknown type such as designer passes through unchanged.
        QTest::newRow("other type passes") << R"({"type":"designer","data":{"username":"d"}})"
                                           << "designer"
                                           << "d" << false << "";
    }
    void login_normalisation() {
        QFETCH(QString, body);
        QFETCH(QString, type);
        QFETCH(QString, username);
        QFETCH(bool, is_admin);
        QFETCH(QString, token);
        peer->reply("POST", "/api/auth/login/password",
                    Reply::text(body.toStdString(), 200, "application/json"));
        APIClient c = client();
        // A stale token is set first, so the last check proves the reply's token replaced it, or
        // cleared it when the reply had none.
        c.set_token("stale");
        const ApiResult r = c.login_password("a", "b");
        QVERIFY(r.ok);
        const QVariantMap data = r.map();
        QCOMPARE(data.value("type").toString(), type);
        QCOMPARE(data.value("data").toMap().value("username").toString(), username);
        QCOMPARE(data.value("is_admin").toBool(), is_admin);
        QCOMPARE(data.contains("token"), !token.isEmpty());
        QCOMPARE(data.value("token").toString(), token);
        // The client keeps exactly the token of this reply, none when it carried none.
        QCOMPARE(c.token, token);
    }

    // A 401 from a listing keeps the token; only a 401 from get_me clears it. After that, the next
    // request goes out without an Authorization header.
    void get_me_401_clears_token_other_401_keeps_it() {
        peer->reply("GET", "/api/admin/users", Reply::json(QVariantMap{{"detail", "登录已过期"}}, 401));
        peer->reply("GET", "/api/auth/me", Reply::json(QVariantMap{{"detail", "登录已过期"}}, 401));
        APIClient c = client();
        c.set_token("tok");
        QVERIFY(!c.admin_get_users().ok);
        QCOMPARE(c.last_status_code, 401);
        QCOMPARE(c.token, QStringLiteral("tok"));
        const ApiResult me = c.get_me();
        QCOMPARE(me.message(), QStringLiteral("登录已过期"));
        QVERIFY(c.token.isEmpty());
        c.get_my_transactions();
        QVERIFY(!peer->last().has_header("Authorization"));
    }

    void logout_forgets_the_token_whatever_the_answer_data() {
        // 0 stands for no server listening at the base URL.
        QTest::addColumn<int>("status");  // 0: the back end is down
        QTest::newRow("ended") << 200;
        QTest::newRow("no such operation") << 404;
        QTest::newRow("already expired") << 401;
        QTest::newRow("down") << 0;
    }
    // Logout succeeds only on 200, yet the token is cleared in every case. The logout request
    // itself still carries the old token whenever the peer is reached.
    void logout_forgets_the_token_whatever_the_answer() {
        QFETCH(int, status);
        APIClient c = client();
        if (status == 0)
            c.base_url = QStringLiteral("http://127.0.0.1:%1/api").arg(LoopbackPeer::closed_port());
        else
            peer->reply("POST", "/api/auth/logout", Reply::json(QVariantMap{}, status));
        c.set_token("tok");
        QCOMPARE(c.logout().ok, status == 200);
        QVERIFY(c.token.isEmpty());
        if (status != 0)
            QCOMPARE(peer->last().header("Authorization"), std::string("Bearer tok"));
        // Nothing after it goes out with the old token.
        c.base_url = peer->base_url() + "/api";
        c.get_me();
        QVERIFY(!peer->last().has_header("Authorization"));
    }

    // Two identical precharges must each carry a lower-case version-4 UUID as request_id, and the
    // two must differ.
    void precharge_sends_fresh_request_ids() {
        peer->reply("POST", "/api/billing/precharge", Reply::json(QVariantMap{{"billing_id", 5}}));
        APIClient c = client();
        QVERIFY(c.billing_precharge("款式替换面料", 2.0).ok);
        QVERIFY(c.billing_precharge("款式替换面料", 2.0).ok);
        const auto reqs = peer->requests();
        QCOMPARE(reqs.size(), size_t(2));
        const QVariantMap a = reqs[0].json().toMap(), b = reqs[1].json().toMap();
        QCOMPARE(a.value("scene").toString(), QStringLiteral("款式替换面料"));
        QCOMPARE(a.value("amount").toDouble(), 2.0);
        const QRegularExpression uuid4(
            "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
        QVERIFY(uuid4.match(a.value("request_id").toString()).hasMatch());
        QVERIFY(uuid4.match(b.value("request_id").toString()).hasMatch());
        QVERIFY(a.value("request_id") != b.value("request_id"));
    }

    void optional_query_members_are_left_out() {
        peer->fallback([](const LoopbackPeer::Request&) {
            return Reply::json(QVariantMap{{"items", QVariantList{}}});
        });
        APIClient c = client();
        // Without a limit, the transactions listing sends no query parameter.
        c.admin_get_transactions();
        QVERIFY(peer->last().params.empty());
        // A null amount and an empty keyword leave both parameters out.
        c.admin_get_cards(std::nullopt, QString());
        QVERIFY(peer->last().params.empty());
    }

    void keyword_reaches_the_server_unchanged() {
        peer->fallback([](const LoopbackPeer::Request&) {
            return Reply::json(QVariantMap{{"items", QVariantList{}}});
        });
        APIClient c = client();
        // The keyword holds +, &, =, %, a space, # and ? together with non-ASCII text, all of
        // which must reach the server unchanged.
        const QString keyword = QStringLiteral("a+b&c=d%_ 卡#?");
        c.admin_get_cards(std::nullopt, keyword);
        QCOMPARE(QString::fromStdString(peer->last().param("keyword")), keyword);
        // The setting key holds ../ and ?, which must stay inside the path.
        c.auth_get_setting(QStringLiteral("../admin/users?x"));
        // One path segment: neither a query nor another route.
        QCOMPARE(QString::fromStdString(peer->last().path),
                 QStringLiteral("/api/auth/settings/../admin/users?x"));
        QVERIFY(peer->last().params.empty());
    }

    // Listings ask for gzip (Qt inflates it) and are bounded by their own limit, as decoded; a reply
    // over it is refused in words of its own, not as a network fault.
    void listings_are_read_compressed_within_their_own_limit() {
        // 12000 rows give a JSON body between 1 and 2 MiB; the assertion below checks this.
        QVariantList rows;
        for (int i = 0; i < 12000; ++i)
            rows << QVariantMap{{"id", i},
                                {"created_at", "2024-05-01 09:00:00"},
                                {"username", "designer"},
                                {"type", "consume"},
                                {"amount", -1.2},
                                {"description", "款式替换面料"}};
        const Reply listing = Reply::json(QVariantMap{{"items", rows}});
        QVERIFY(listing.body.size() > 1024 * 1024 && listing.body.size() < 2 * 1024 * 1024);
        peer->reply("GET", "/api/admin/transactions", listing);
        peer->reply("GET", "/api/admin/users", listing);
        peer->reply("GET", "/api/admin/cards", listing);

        APIClient c = client();
        // At a 2 MiB limit the whole listing is read, and the request must ask for gzip.
        c.listing_reply_bytes = 2 * 1024 * 1024;
        const ApiResult whole = c.admin_get_transactions();
        QVERIFY2(whole.ok, qPrintable(whole.message()));
        QCOMPARE(whole.items().size(), rows.size());
        QVERIFY(QString::fromStdString(peer->last().header("Accept-Encoding")).contains("gzip"));

        // At a 1 MiB limit, all three listings refuse the same reply with the limit's own message.
        c.listing_reply_bytes = 1024 * 1024;
        for (const auto& call : std::vector<std::function<ApiResult()>>{
                 [&] { return c.admin_get_transactions(); }, [&] { return c.admin_get_users(); },
                 [&] { return c.admin_get_cards(50.0, QString()); }}) {
            // The status is reset to 200 before each call, so the 0 seen after it comes from that
            // call.
            c.last_status_code = 200;
            const ApiResult cut = call();
            QVERIFY(!cut.ok);
            QCOMPARE(cut.message(), QStringLiteral("返回的数据超过本机一次可读取的上限（1 MB），未能读取"));
            QCOMPARE(c.last_status_code, 0);
        }
    }

    void unusable_replies_never_escape_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("peer down") << 0 << "无法连接服务器：连接被拒绝";
        QTest::newRow("time-out") << 1 << "无法连接服务器：服务器响应超时";
        QTest::newRow("success body not json") << 2 << "无法连接服务器：服务器返回的数据无法解析";
    }
    void unusable_replies_never_escape() {
        QFETCH(int, kind);
        QFETCH(QString, message);
        APIClient c = client();
        // Kind 0 targets a closed port, kind 1 answers after 1500 ms against 150 ms timeouts, and
        // kind 2 returns HTML with status 200.
        if (kind == 0) {
            c.base_url = QStringLiteral("http://127.0.0.1:%1/api").arg(LoopbackPeer::closed_port());
        } else if (kind == 1) {
            Reply slow = Reply::json(QVariantMap{});
            slow.delay_ms = 1500;
            peer->reply("GET", "/api/auth/me", slow);
            c.connect_timeout_ms = 150;
            c.read_timeout_ms = 150;
        } else {
            peer->reply("GET", "/api/auth/me", Reply::text("<html>ok</html>", 200, "text/html"));
        }
        // A stale 401 and a token are set first. After the failure, the status must read 0 and the
        // token must survive, so the get_me 401 rule does not fire.
        c.last_status_code = 401;
        c.set_token("tok");
        const ApiResult r = c.get_me();
        QVERIFY(!r.ok);
        QCOMPARE(r.message(), message);
        // A status of 0: a stale 401 can never be read as an expired sign-in.
        QCOMPARE(c.last_status_code, 0);
        QCOMPARE(c.token, QStringLiteral("tok"));
    }

    void base_url_choice_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("expected");
        // An argument beats the environment, which beats the installation setting. Trailing
        // slashes are trimmed, so "api//" becomes "api".
        QTest::newRow("env with double slash") << ""
                                               << "http://h:1/api//"
                                               << "https://i/api"
                                               << "http://h:1/api";
        QTest::newRow("argument wins") << "http://a/api/"
                                       << "http://h/api"
                                       << "https://i/api"
                                       << "http://a/api";
        QTest::newRow("installation default") << ""
                                              << ""
                                              << "https://i/api/"
                                              << "https://i/api";
    }
    void base_url_choice() {
        QFETCH(QString, argument);
        QFETCH(QString, env);
        QFETCH(QString, installed);
        QFETCH(QString, expected);
        installation::override_for_testing({{"api_base_url", installed}});
        qputenv("QOVA_API_BASE_URL", env.toUtf8());
        APIClient c(argument);
        // The variable is removed right after construction, before any QCOMPARE could return, so
        // it cannot leak into other tests.
        qunsetenv("QOVA_API_BASE_URL");
        QCOMPARE(c.base_url, expected);
        QVERIFY(c.token.isEmpty());
        // A new client starts with no token and a status of 200.
        QCOMPARE(c.last_status_code, 200);
    }

    // The device token a sign-in or reset returns goes with that account's later sign-ins, code
    // requests and resets, and with no other account's.
    void device_token_goes_with_its_accounts_calls() {
        std::optional<QString> kept;
        // The book reads and writes the plain optional kept, so the test can see what is stored.
        DeviceTokenBook book([&] { return kept; },
                             [&](const QString& text) {
                                 kept = text;
                                 return true;
                             });
        APIClient c = client();
        c.device_tokens = &book;
        const QVariantMap ann{{"username", "ann"}, {"phone", "13900000001"}};
        // The first sign-in succeeds and returns D1; the second is refused with a 401.
        peer->reply_sequence("POST", "/api/auth/login/password",
                             {Reply::json(QVariantMap{
                                  {"type", "user"}, {"token", "t1"}, {"data", ann}, {"device_token", "D1"}}),
                              Reply::json(QVariantMap{{"detail", "用户名或密码错误"}}, 401)});
        const auto sent_device = [&] { return peer->last().json().toMap().value("device_token"); };

        const ApiResult first = c.login_password("ann", "pw");
        QVERIFY(first.ok);
        // The first sign-in has nothing kept yet, so it sends no device token.
        QVERIFY(!sent_device().isValid());
        QVERIFY(!first.map().contains("device_token"));  // never part of the sign-in record
        QVERIFY(kept.has_value());
        QVERIFY(!c.login_password("ann", "wrong").ok);  // a refusal keeps what was kept
        QCOMPARE(sent_device().toString(), QStringLiteral("D1"));

        // Installs an answer that always succeeds, runs the call and returns the device token it
        // sent, or an empty string when none was sent.
        const auto with_sent = [&](const std::function<void()>& call) {
            peer->fallback([](const LoopbackPeer::Request&) { return Reply::json(QVariantMap{{"ok", 1}}); });
            call();
            return sent_device().toString();
        };
        // Ann's phone finds her token just as her name does.
        QCOMPARE(with_sent([&] { c.login_password("13900000001", "pw"); }), QStringLiteral("D1"));
        QCOMPARE(with_sent([&] { c.login_password("bob", "pw"); }), QString());
        // Code requests for reset and login carry the token; a register request and another phone
        // do not.
        QCOMPARE(with_sent([&] { c.sms_send("13900000001", "reset"); }), QStringLiteral("D1"));
        QCOMPARE(with_sent([&] { c.sms_send("13900000001", "login"); }), QStringLiteral("D1"));
        QCOMPARE(with_sent([&] { c.sms_send("13900000001", "register"); }), QString());
        QCOMPARE(with_sent([&] { c.sms_send("13900000002", "reset"); }), QString());
        // The supplier role uses role_text(true), which is a different account for the same phone.
        QCOMPARE(with_sent([&] { c.reset_password(APIClient::role_text(true), "13900000001", "N1"); }),
                 QString());  // the phone's supplier account is another one

        // A reset hands a new token back; the account's name still finds it.
        peer->reply("POST", "/api/auth/password/reset",
                    Reply::json(QVariantMap{{"message", "ok"}, {"device_token", "D2"}}));
        // The reset still sends D1 and receives D2. After it, Ann's sign-in sends D2, and D1 is no
        // longer kept.
        QVERIFY(c.reset_password(APIClient::role_text(false), "13900000001", "New12345", "123456").ok);
        QCOMPARE(sent_device().toString(), QStringLiteral("D1"));
        QCOMPARE(with_sent([&] { c.login_password("ann", "pw"); }), QStringLiteral("D2"));
        QVERIFY(!kept->contains(QStringLiteral("D1")));
    }

    void without_a_keeper_or_a_device_aware_back_end_calls_go_as_before_data() {
        QTest::addColumn<bool>("readable");  // false: no credential store to read or write
        QTest::newRow("store out of reach") << false;
        QTest::newRow("back end without the field") << true;
    }
    // When the store cannot be read, the reply carries D1 and a write is tried on each of the two
    // sign-ins without anything being kept. When the store can be read but the back end omits the
    // field, nothing is written. In both cases no device token is sent and the sign-in token is
    // t1.
    void without_a_keeper_or_a_device_aware_back_end_calls_go_as_before() {
        QFETCH(bool, readable);
        std::optional<QString> kept;
        int writes = 0;
        DeviceTokenBook book([&]() -> std::optional<QString> { return readable ? kept : std::nullopt; },
                             [&](const QString& text) {
                                 ++writes;
                                 if (readable)
                                     kept = text;
                                 return readable;
                             });
        APIClient c = client();
        c.device_tokens = &book;
        QVariantMap reply{{"type", "user"}, {"token", "t1"}, {"data", QVariantMap{{"username", "ann"}}}};
        if (!readable)
            reply.insert("device_token", "D1");
        peer->reply("POST", "/api/auth/login/password", Reply::json(reply));
        for (int i = 0; i < 2; ++i) {
            const ApiResult r = c.login_password("ann", "pw");
            QVERIFY(r.ok);
            QCOMPARE(c.token, QStringLiteral("t1"));
            QVERIFY(!peer->last().json().toMap().contains("device_token"));
        }
        QCOMPARE(writes, readable ? 0 : 2);
        QVERIFY(!kept.has_value());
    }

    void env_address_joins_paths_without_doubled_slashes() {
        peer->reply("GET", "/api/auth/me", Reply::json(QVariantMap{{"type", "user"}}));
        // The address ends in "api//"; the default constructor reads it from the environment.
        qputenv("QOVA_API_BASE_URL", (peer->base_url() + "/api//").toUtf8());
        APIClient c;
        qunsetenv("QOVA_API_BASE_URL");
        QVERIFY(c.get_me().ok);
        // The doubled slash must not reach the request path.
        QCOMPARE(QString::fromStdString(peer->last().path), QStringLiteral("/api/auth/me"));
    }

    // Within one action a value is asked once, unless a call that could change it came between.
    void reads_once_within_an_action() {
        peer->reply("GET", "/api/auth/settings/k", Reply::json(QVariantMap{{"value", "v"}}));
        APIClient c = client();
        {
            // While once is alive, a repeated read of the same value is answered without a
            // request.
            const APIClient::ReadOnce once(&c);
            QCOMPARE(c.auth_get_setting("k").map().value("value").toString(), QStringLiteral("v"));
            QCOMPARE(c.auth_get_setting("k").map().value("value").toString(), QStringLiteral("v"));
            QCOMPARE(peer->count(), size_t(1));
            // A write between reads forces the next read to go out, making three requests: get,
            // set, get.
            c.auth_set_setting("k", "w");
            c.auth_get_setting("k");
            QCOMPARE(peer->count(), size_t(3));
        }
        c.auth_get_setting("k");
        QCOMPARE(peer->count(), size_t(4));  // a new action asks anew
    }
};

QOVA_TEST_GUILESS_MAIN(ApiClientTest)
#include "test_api_client.moc"
