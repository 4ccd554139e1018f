// Nothing a client sends can bring the back end down: every route of its own table answers paths,
// fields, query keys and values of a megabyte, the checks of what routes read go through their input
// once, and the write count beside the database survives whatever is done to its file.
#include "backend_client.h"
#include "image_variation.h"
#include "in_process_backend.h"
#include "ledger.h"
#include "raw_socket.h"
#include "storage.h"
#include "wire.h"

#include "test_main.h"

#include <QTest>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

constexpr size_t kHostileMegabyte = 1024 * 1024;

// Half spaces, half digits: what every trim, scan and number read here goes through longest.
std::string hostile_filler(size_t size) {
    return std::string(size / 2, ' ') + std::string(size - size / 2, '7');
}

// A path that the route's pattern matches, each field `field_size` long (or as long as it may be).
std::string hostile_path(const backend::Routes::Route& route, size_t field_size = 0) {
    std::string path;
    for (const auto& part : route.parts) {
        using Kind = backend::Routes::Part::Kind;
        const size_t size = field_size ? field_size : part.kind == Kind::rest ? 8 : part.longest;
        switch (part.kind) {
            case Kind::text:
                path += part.text;
                break;
            case Kind::digits:
                path += std::string(size, '1');
                break;
            case Kind::name:
            case Kind::rest:
                path += std::string(size, 'a');
                break;
        }
    }
    return path;
}

// Every member some route reads, each with a value it takes, as JSON text.
const std::pair<const char*, const char*> kHostileMembers[] = {
    {"username", R"("admin")"},
    {"password", R"("Admin1234")"},
    {"old_password", R"("Admin1234")"},
    {"new_password", R"("Admin1234")"},
    {"phone", R"("13900000000")"},
    {"purpose", R"("reset")"},
    {"code", R"("000000")"},
    {"role", R"("服装设计师")"},
    {"email", R"("a@x.test")"},
    {"device_token", R"("")"},
    {"key", R"("strategy_rollout_ratio_v2")"},
    {"value", R"("0.5")"},
    {"company_name", R"("c")"},
    {"amount", "1"},
    {"count", "1"},
    {"billing_id", "1"},
    {"success", "true"},
    {"card_code", R"("QOVA-1-AAAAAAAAAAAA")"},
    {"image_path", R"("")"},
    {"request_id", R"("r")"},
    {"name", R"("n")"},
    {"model", R"("qwen3.5-plus")"},
    {"generationConfig.imageSize", R"("64x64")"},
    {"generationConfig.aspectRatio", R"("1:1")"},
    {"contents", R"([{"parts": [{"text": "t"}]}])"},
    {"messages", R"([{"role": "user", "content": "t"}])"},
};
// The members whose values a check reads as text: one of each kind of check.
const char* const kHostileHugeMembers[] = {"username",
                                           "password",
                                           "phone",
                                           "code",
                                           "role",
                                           "email",
                                           "key",
                                           "value",
                                           "company_name",
                                           "amount",
                                           "count",
                                           "card_code",
                                           "image_path",
                                           "request_id",
                                           "model",
                                           "generationConfig.imageSize",
                                           "generationConfig.aspectRatio"};

// The body of every member; `huge` (empty: none) holds `size` bytes of hostile_filler instead. Written out by
// hand: the hostile_filler needs no escaping.
std::string hostile_body(const std::string& huge, size_t size) {
    std::string body = "{", config;
    for (const auto& [name, value] : kHostileMembers) {
        const std::string member = name;
        const std::string text = member == huge ? '"' + hostile_filler(size) + '"' : value;
        if (member.compare(0, 17, "generationConfig.") == 0) {
            config += (config.empty() ? "\"" : ", \"") + member.substr(17) + "\": " + text;
            continue;
        }
        body += (body.size() > 1 ? ", \"" : "\"") + member + "\": " + text;
    }
    return body + ", \"generationConfig\": {" + config + "}}";
}

const char* const kHostileQueryKeys[] = {"minutes", "limit", "amount", "keyword"};

// What a route's path is answered for: the administrator's session for the back end's own routes,
// the relay's key for the relay's.
std::string hostile_token_for(const std::string& path, const std::string& admin_token) {
    return path.compare(0, 5, "/api/") == 0 ? admin_token : "relay-key";
}

}  // namespace

class LocalBackendHostileInputTest : public QObject {
    Q_OBJECT

    std::string sign_in_admin(int port) {
        const std::string body =
            backend::json{{"username", "admin"}, {"password", InProcessBackend::kAdminPassword}}.dump();
        return raw_call(port, "POST", "/api/auth/login/password", body)
            .json.toMap()
            .value("token")
            .toString()
            .toStdString();
    }

  private slots:
    // Taken from the table itself, so a route added later is covered too. Every request gets a reply,
    // and the server still serves a signed-in call after all of them.
    void every_route_answers_inputs_of_a_megabyte() {
        backend::ServerLimits limits;
        limits.header_bytes = 4 * kHostileMegabyte;  // a path of a megabyte reaches the table
        InProcessBackend b({}, {}, limits);
        QVERIFY2(b.started(), b.error.c_str());
        b.service().storage().run([](backend::Connection& db) {
            db.exec(
                "INSERT OR REPLACE INTO settings (key, value) VALUES ('yunwu_api_key', 'relay-key'), "
                "('bailian_api_key', 'relay-key')");
        });
        // Beast holds a field of 64 KiB at most; a longer one is refused as the header block is read.
        const size_t field_value = 60000;
        std::atomic<int> requests{0};
        std::mutex mutex;
        QStringList unanswered;
        const auto expect_reply = [&](const std::string& what, const std::string& bytes) {
            ++requests;
            if (status_of(b.port(), bytes) != 0)
                return;
            std::lock_guard<std::mutex> lock(mutex);
            unanswered << QString::fromStdString(what.substr(0, 120));
        };
        const auto probe = [&](const backend::Routes::Route& route, size_t index) {
            // Each route with a fresh session: one of them signs out.
            const std::string admin = sign_in_admin(b.port());
            const std::string name = route.method + " " + route.pattern;
            if (admin.empty())
                return expect_reply(name + " signing in", {});
            const std::string path = hostile_path(route);
            const std::string token = hostile_token_for(path, admin);
            const std::string body = route.method == "GET" ? std::string() : hostile_body({}, 0);
            expect_reply(name + " fields of a megabyte",
                         request_bytes(route.method, hostile_path(route, kHostileMegabyte), token, body));
            expect_reply(name + " a megabyte after the path",
                         request_bytes(route.method, path + std::string(kHostileMegabyte, 'a'), token, body));
            expect_reply(name + " a query key of a megabyte",
                         request_bytes(route.method, path + "?" + std::string(kHostileMegabyte, 'k') + "=1",
                                       token, body));
            for (const char* key : kHostileQueryKeys)
                expect_reply(
                    name + " query " + key,
                    request_bytes(route.method, path + "?" + key + "=" + std::string(kHostileMegabyte, '7'),
                                  token, body));
            expect_reply(name + " a long bearer token",
                         request_bytes(route.method, path, std::string(field_value, 'f'), body));
            expect_reply(name + " a long API key",
                         request_bytes(route.method, path, token, body,
                                       "x-api-key: " + std::string(field_value, 'k') + "\r\n"));
            if (route.method == "GET")
                return;
            // Within the route's body limit, so that the body is read and its members checked: each
            // kind of member of 64 KiB (far past every bound a check has), and in turn one of them of a
            // megabyte.
            for (const char* member : kHostileHugeMembers)
                expect_reply(name + " member " + member,
                             request_bytes(route.method, path, token, hostile_body(member, 64 * 1024)));
            const size_t room = b.routes().body_limit(&route) - 4096;
            const char* member = kHostileHugeMembers[index % std::size(kHostileHugeMembers)];
            expect_reply(name + " member " + member + " of a megabyte",
                         request_bytes(route.method, path, token,
                                       hostile_body(member, std::min(room, kHostileMegabyte))));
        };
        // Two clients, each taking every other route.
        const auto& routes = b.routes().all();
        const auto take_every_other = [&](size_t first) {
            for (size_t i = first; i < routes.size(); i += 2)
                probe(routes[i], i);
        };
        std::thread other(take_every_other, 1);
        take_every_other(0);
        other.join();
        QVERIFY(requests > 100);
        QVERIFY2(unanswered.isEmpty(), qPrintable(unanswered.join(", ")));
        QCOMPARE(raw_call(b.port(), "GET", "/api/auth/me", {}, sign_in_admin(b.port())).status, 200);
    }

    // Beast keeps a field's length in 16 bits: a longer field in a header block allowed to be larger, or
    // in the trailer of a chunked body (which no header limit bounds), is refused, not thrown.
    void a_field_longer_than_the_parser_holds_is_refused_data() {
        QTest::addColumn<bool>("trailer");
        QTest::newRow("in the header block") << false;
        QTest::newRow("in a chunked body's trailer") << true;
    }
    void a_field_longer_than_the_parser_holds_is_refused() {
        QFETCH(bool, trailer);
        backend::ServerLimits limits;
        if (!trailer)
            limits.header_bytes = 4 * kHostileMegabyte;
        InProcessBackend b({}, {}, limits);
        QVERIFY2(b.started(), b.error.c_str());
        const std::string value(70000, 'v');
        const std::string bytes =
            trailer ? "POST /api/auth/logout HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
                      "Content-Type: application/json\r\n\r\n2\r\n{}\r\n0\r\nX-Long: " +
                          value + "\r\n\r\n"
                    : request_bytes("GET", "/api/auth/me", {}, {}, "X-Long: " + value + "\r\n");
        QCOMPARE(status_of(b.port(), bytes), trailer ? 400 : 431);
        QCOMPARE(raw_call(b.port(), "GET", "/api/auth/me", {}, sign_in_admin(b.port())).status, 200);
    }

    // A body that has sent much and then stalls is ended after the grace, not after the time that what
    // it sent would buy at the floor rate (here minutes): what it holds is let go in time.
    void a_stalled_body_is_ended_whatever_has_arrived() {
        backend::ServerLimits limits;
        limits.body_grace = std::chrono::milliseconds(300);
        limits.body_rate_floor = 1024;  // 256 KiB arrived: four minutes more at this rate
        backend::HttpServer server(limits);
        server.routes().Post("/upload", [](const backend::Request& req) {
            return backend::text_reply(200, std::to_string(req.body().size()), "text/plain");
        });
        const int port = server.listen("127.0.0.1", 0);
        QVERIFY(port > 0);
        server.start();
        RawSocket s(port);
        QVERIFY(s.send("POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n\r\n" +
                       std::string(256 * 1024, 'b')));
        QCOMPARE(s.read_reply(qova_test::kWaitMs).status, 408);
        // One that keeps arriving is read whole.
        RawSocket whole(port);
        QVERIFY(whole.send(request_bytes("POST", "/upload", {}, std::string(300000, 'b'))));
        const RawSocket::Reply r = whole.read_reply(qova_test::kWaitMs);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, std::string("300000"));
    }

    // The checks as the patterns they stand for read them; each goes through its input once, so the
    // long rows take no longer than a scan.
    void checks_read_what_their_patterns_did() {
        const std::string spaces(100000, ' ');
        struct PhoneCase {
            std::string text;
            bool valid;
        };
        for (const PhoneCase& c :
             std::initializer_list<PhoneCase>{{"13900000001", true},
                                              {"19999999999", true},
                                              {"12900000001", false},
                                              {"23900000001", false},
                                              {"1390000000", false},
                                              {"139000000011", false},
                                              {"1390000000a", false},
                                              {" 13900000001", false},
                                              {"", false},
                                              {std::string(kHostileMegabyte, '1'), false}})
            QVERIFY2(backend::is_valid_phone(c.text) == c.valid, c.text.substr(0, 20).c_str());

        struct OwnerCase {
            std::string key;
            std::optional<qint64> owner;
        };
        for (const OwnerCase& c : std::initializer_list<OwnerCase>{
                 {"user_7_default_model", 7},
                 {"user_123456789012345678_x", 123456789012345678LL},
                 {"user_7_", 7},
                 {"user_1234567890123456789_x", std::nullopt},
                 {"user_07_x", std::nullopt},
                 {"user_0_x", std::nullopt},
                 {"user_7", std::nullopt},
                 {"user__x", std::nullopt},
                 {"User_7_x", std::nullopt},
                 {"user_7x_", std::nullopt},
                 {"user_" + std::string(kHostileMegabyte, '1') + "_x", std::nullopt},
                 {"user_7_" + std::string(kHostileMegabyte, '_'), 7}})
            QVERIFY2(backend::per_user_key_owner(c.key) == c.owner, c.key.substr(0, 30).c_str());

        struct SizeCase {
            std::string size, ratio;
            QSize expected;
        };
        for (const SizeCase& c : std::initializer_list<SizeCase>{
                 {"1024x768", "4:3", {1024, 768}},
                 {" 1024 * 768 ", " 3 : 4 ", {768, 1024}},
                 {"2K", "16:9", {2048, 1152}},
                 {" 4k ", "1:1", {4096, 4096}},
                 {"3K", "1:1", {1024, 1024}},
                 {"", "", {576, 1024}},
                 {"123456x10", "1:1", {1024, 1024}},
                 {"1K", "1234:1", {576, 1024}},
                 {"1K", "0:5", {576, 1024}},
                 {spaces + "1K" + spaces, spaces + "1:1" + spaces, {1024, 1024}},
                 {spaces + "x", spaces + ":", {576, 1024}},
                 {std::string(kHostileMegabyte, '7'), std::string(kHostileMegabyte, '7'), {576, 1024}}})
            QCOMPARE(backend::requested_size(c.size, c.ratio), c.expected);

        struct CardCase {
            std::string input, code;
        };
        for (const CardCase& c : std::initializer_list<CardCase>{
                 {"qova-100-abcdef123456", "QOVA-100-ABCDEF123456"},
                 {"卡密：QOVA-5-ABCDEF123456，金额5", "QOVA-5-ABCDEF123456"},
                 {"QOVA--ABCDEF123456,QOVA-1-ABCDEF12345X", "QOVA-1-ABCDEF12345X"},
                 {"QOVA-1-ABC, rest", "QOVA-1-ABC"},
                 {"QOVA-QOVA-12-ABCDEFABCDEF1", "QOVA-12-ABCDEFABCDEF"},
                 {std::string(100000, '7') + ",x", std::string(100000, '7')}})
            QCOMPARE(backend::card_code_from_input(c.input), c.code);
        const std::string crowd = [] {
            std::string s;
            while (s.size() < kHostileMegabyte)
                s += "QOVA-1234-";
            return s;
        }();
        QCOMPARE(backend::card_code_from_input(crowd), crowd);  // no code in it, and no comma
    }

    void route_patterns_match_in_one_pass_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("matched");
        QTest::addColumn<QStringList>("fields");
        const QString settings = "/api/auth/settings/{rest}";
        const QString topup = "/api/admin/users/{digits:18}/topup";
        const QString model = "/v1beta/models/{name:64}:generateContent";
        const QStringList none;
        QTest::newRow("plain") << "/api/auth/me"
                               << "/api/auth/me" << true << none;
        QTest::newRow("plain, longer path") << "/api/auth/me"
                                            << "/api/auth/me/" << false << none;
        QTest::newRow("plain, shorter path") << "/api/auth/me"
                                             << "/api/auth/m" << false << none;
        QTest::newRow("rest") << settings << "/api/auth/settings/a/b c" << true << QStringList{"a/b c"};
        QTest::newRow("rest is not empty") << settings << "/api/auth/settings/" << false << none;
        QTest::newRow("digits") << topup << "/api/admin/users/42/topup" << true << QStringList{"42"};
        QTest::newRow("18 digits") << topup << "/api/admin/users/123456789012345678/topup" << true
                                   << QStringList{"123456789012345678"};
        QTest::newRow("19 digits") << topup << "/api/admin/users/1234567890123456789/topup" << false << none;
        QTest::newRow("no digits") << topup << "/api/admin/users//topup" << false << none;
        QTest::newRow("not digits") << topup << "/api/admin/users/4a/topup" << false << none;
        QTest::newRow("text after") << topup << "/api/admin/users/4/topupx" << false << none;
        QTest::newRow("name") << model << "/v1beta/models/gemini-3.0_pro.x:generateContent" << true
                              << QStringList{"gemini-3.0_pro.x"};
        QTest::newRow("name too long")
            << model << "/v1beta/models/" + QString(65, 'a') + ":generateContent" << false << none;
        QTest::newRow("name with a colon") << model << "/v1beta/models/a:b:generateContent" << false << none;
    }
    void route_patterns_match_in_one_pass() {
        QFETCH(QString, pattern);
        QFETCH(QString, path);
        QFETCH(bool, matched);
        QFETCH(QStringList, fields);
        backend::Routes routes;
        routes.Get(pattern.toStdString(), [](const backend::Request&) { return backend::error_reply(404); });
        std::vector<std::string> taken;
        QCOMPARE(backend::Routes::matches(routes.all().front(), path.toStdString(), &taken), matched);
        QCOMPARE(routes.find("GET", path.toStdString()) != nullptr, matched);
        QCOMPARE(routes.find("HEAD", path.toStdString()) != nullptr, matched);
        QCOMPARE(routes.find("POST", path.toStdString()), nullptr);
        if (!matched)
            return;
        QCOMPARE(taken.size(), size_t(fields.size() + 1));
        QCOMPARE(QString::fromStdString(taken[0]), path);
        for (int i = 0; i < fields.size(); ++i)
            QCOMPARE(QString::fromStdString(taken[i + 1]), fields[i]);
    }

    // A pattern whose field could run into the text after it would need a second try: refused where it
    // is registered.
    void a_pattern_that_would_need_another_try_is_refused() {
        for (const char* pattern : {"/a/{digits:3}1", "/a/{name:4}b", "/a/{rest}/b", "/a/{digits:2}{name:2}",
                                    "/a/{digits}", "/a/{other:3}", "/a/{rest"}) {
            backend::Routes routes;
            QVERIFY_EXCEPTION_THROWN(
                routes.Get(pattern, [](const backend::Request&) { return backend::error_reply(404); }),
                std::logic_error);
        }
    }

    // Cut, grown, removed or replaced while the back end runs: no call crashes it, and no session kept
    // from before outlives a sign-out after it.
    void the_write_count_survives_anything_done_to_its_file_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("cut to nothing") << "cut";
        QTest::newRow("cut to half") << "half";
        QTest::newRow("grown") << "grown";
        QTest::newRow("removed") << "removed";
        QTest::newRow("replaced") << "replaced";
    }
    void the_write_count_survives_anything_done_to_its_file() {
        QFETCH(QString, change);
        InProcessBackend b;
        QVERIFY2(b.started(), b.error.c_str());
        const std::string file = b.service().options().data_dir + "/backend.db" + backend::kWriteCountSuffix;
        QVERIFY(std::filesystem::exists(file));
        const std::string token = sign_in_admin(b.port());
        const std::string other = sign_in_admin(b.port());
        QCOMPARE(raw_call(b.port(), "GET", "/api/auth/me", {}, token).status, 200);
        QVERIFY(b.service().storage().writes().has_value());

        if (change == "cut" || change == "half") {
            std::filesystem::resize_file(file, change == "cut" ? 0 : 4);
        } else if (change == "grown") {
            std::ofstream(file, std::ios::app) << "more";
        } else if (change == "removed") {
            std::filesystem::remove(file);
        } else {
            std::ofstream(file + ".new") << "12345678";
            std::filesystem::rename(file + ".new", file);
        }
        QVERIFY(!b.service().storage().writes().has_value());  // nothing read is kept meanwhile
        for (int i = 0; i < 8; ++i)
            QCOMPARE(raw_call(b.port(), "GET", "/api/auth/me", {}, token).status, 200);
        // A write goes through and ends a session: the next call knows.
        QCOMPARE(raw_call(b.port(), "POST", "/api/auth/logout", "{}", other).status, 200);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(raw_call(b.port(), "GET", "/api/auth/me", {}, other).status, 401);
        QCOMPARE(raw_call(b.port(), "GET", "/api/auth/me", {}, token).status, 200);
        // A file cut in place is started afresh by the next write.
        if (change != "removed" && change != "replaced")
            QVERIFY(b.service().storage().writes().has_value());
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendHostileInputTest)
#include "test_hostile_input.moc"
