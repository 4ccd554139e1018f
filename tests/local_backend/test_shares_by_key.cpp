// Every lane takes its requests in turns by whose they are: one key's crowd waits behind itself, a full
// lane's longest share gives way to a newcomer, and the back end keys its sign-ins, resets and
// listings so that floods of made-up names, wrong passwords, bad resets or one account's listings leave
// an owner's call its turn. Each flood is measured beside the same calls alone.
#include "backend_client.h"
#include "call_times.h"
#include "in_process_backend.h"
#include "raw_socket.h"
#include "sanitizers.h"
#include "storage.h"

#include "test_main.h"

#include <QTest>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using qova_test::kWaitMs;
using std::chrono::milliseconds;

// One lane thread, held by the test, and the order in which requests reached it.
struct HeldKeyedLane {
    std::mutex m;
    std::condition_variable cv;
    int allowed = 0;  // requests that may finish
    int entered = 0;
    std::vector<std::string> order;
    std::unique_ptr<backend::HttpServer> server;
    int port = 0;

    explicit HeldKeyedLane(size_t places) {
        backend::ServerLimits l;
        l.sign_in_workers = 1;
        l.sign_in_queue = places;
        l.hashing_wait = milliseconds(0);
        l.io_threads = 2;
        server = std::make_unique<backend::HttpServer>(l);
        server->routes().Post("/hash", {backend::Routes::Lane::sign_in}, [this](const backend::Request& req) {
            std::unique_lock<std::mutex> lock(m);
            order.push_back(req.get_header_value("authorization"));
            ++entered;
            cv.notify_all();
            cv.wait_for(lock, milliseconds(kWaitMs), [this] { return allowed > 0; });
            --allowed;
            return backend::text_reply(200, "checked", "text/plain");
        });
        port = server->listen("127.0.0.1", 0);
        server->start();
    }
    ~HeldKeyedLane() {
        {
            std::lock_guard<std::mutex> lock(m);
            allowed = 1 << 20;
        }
        cv.notify_all();
        server.reset();
    }
    bool wait_entered(int n) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, milliseconds(kWaitMs), [&] { return entered >= n; });
    }
    void let_through(int n) {
        {
            std::lock_guard<std::mutex> lock(m);
            allowed += n;
        }
        cv.notify_all();
    }
};

std::string keyed_hash_request(const std::string& key) {
    return "POST /hash HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + key +
           "\r\nContent-Length: 0\r\n\r\n";
}

// Connections that each send one request made from their number, again and again, until ended.
struct KeyedFlood {
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::vector<std::thread> threads;

    KeyedFlood(int port, int count, const std::function<std::string(int)>& request) {
        for (int t = 0; t < count; ++t)
            threads.emplace_back([this, port, t, request] {
                for (int i = 0; !stop; ++i) {
                    ++sent;
                    status_of(port, request(t * 100000 + i), kWaitMs);
                }
            });
    }
    void wait_started(int count) {
        for (int i = 0; sent < count && i < kWaitMs; ++i)
            std::this_thread::sleep_for(milliseconds(1));
    }
    ~KeyedFlood() {
        stop = true;
        for (auto& t : threads)
            t.join();
    }
};

std::string keyed_json(const QVariantMap& body) {
    return QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact).toStdString();
}

// What one kind of call got beside a flood: how many of its tries succeeded, and their times.
struct KeyedTries {
    int ok = 0;
    int tried = 0;
    CallTimes times;
    QString text() const { return QStringLiteral("%1/%2 ok, %3").arg(ok).arg(tried).arg(times.text()); }
};

}  // namespace

class LocalBackendSharesByKeyTest : public QObject {
    Q_OBJECT

  private slots:
    // Eight of one key, then one of another: the newcomer goes after the one running and at most one
    // more of the crowd, not after all of it.
    void a_crowd_of_one_key_waits_behind_itself() {
        HeldKeyedLane lane(24);
        std::vector<std::unique_ptr<RawSocket>> crowd;
        for (int i = 0; i < 8; ++i) {
            crowd.push_back(std::make_unique<RawSocket>(lane.port));
            QVERIFY(crowd.back()->send(keyed_hash_request("crowd")));
            if (i == 0)
                QVERIFY(lane.wait_entered(1));
        }
        std::this_thread::sleep_for(milliseconds(100));  // all eight taken in before the newcomer
        RawSocket newcomer(lane.port);
        QVERIFY(newcomer.send(keyed_hash_request("owner")));
        std::this_thread::sleep_for(milliseconds(100));
        lane.let_through(3);
        QCOMPARE(newcomer.read_reply(kWaitMs).status, 200);
        std::lock_guard<std::mutex> lock(lane.m);
        const auto at = std::find(lane.order.begin(), lane.order.end(), "owner") - lane.order.begin();
        QVERIFY2(at <= 2, qPrintable(QString::number(at)));
    }

    // A full lane: a newcomer of another key takes the crowd's latest place (that one is refused at
    // once); one more of the crowd finds no place.
    void a_full_lane_gives_the_longest_shares_latest_place_away() {
        HeldKeyedLane lane(4);  // one running, three waiting
        std::vector<std::unique_ptr<RawSocket>> crowd;
        for (int i = 0; i < 4; ++i) {
            crowd.push_back(std::make_unique<RawSocket>(lane.port));
            QVERIFY(crowd.back()->send(keyed_hash_request("crowd")));
            if (i == 0)
                QVERIFY(lane.wait_entered(1));
            std::this_thread::sleep_for(milliseconds(20));  // in this order
        }
        RawSocket newcomer(lane.port);
        QVERIFY(newcomer.send(keyed_hash_request("owner")));
        QCOMPARE(crowd.back()->read_reply(kWaitMs).status, 503);  // the crowd's latest gave way
        RawSocket one_more(lane.port);
        QVERIFY(one_more.send(keyed_hash_request("crowd")));
        QCOMPARE(one_more.read_reply(kWaitMs).status, 503);
        lane.let_through(1 << 20);
        QCOMPARE(newcomer.read_reply(kWaitMs).status, 200);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(crowd[i]->read_reply(kWaitMs).status, 200);
    }

    // The connection slots: a crowd of new connections past the cap closes the anonymous ones waiting
    // longest, never the older keep-alive connection of a signed-in client while any of them is left.
    void a_crowd_at_the_connection_cap_leaves_a_signed_in_keep_alive_open() {
        backend::ServerLimits l;
        l.max_connections = 8;
        l.io_threads = 2;
        l.keep_alive = milliseconds(kWaitMs);
        backend::HttpServer server(l);
        server.routes().Get("/me", [](const backend::Request& req) {
            req.signed_in = true;  // as a route that verified the session does
            return backend::text_reply(200, "me", "text/plain");
        });
        server.routes().Get(
            "/hello", [](const backend::Request&) { return backend::text_reply(200, "hi", "text/plain"); });
        const int port = server.listen("127.0.0.1", 0);
        QVERIFY(port > 0);
        server.start();
        const std::string me = "GET /me HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        RawSocket owner(port);
        QVERIFY(owner.send(me));
        QCOMPARE(owner.read_reply(kWaitMs).status, 200);
        std::vector<std::unique_ptr<RawSocket>> crowd;
        for (int i = 0; i < 24; ++i) {
            crowd.push_back(std::make_unique<RawSocket>(port));
            QVERIFY(crowd.back()->send("GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
            crowd.back()->read_reply(kWaitMs);  // answered, or refused busy: either way it waits after
        }
        QVERIFY(owner.send(me));
        QCOMPARE(owner.read_reply(kWaitMs).status, 200);
    }

    // Floods on the back end with real password hashing, each beside an owner's sign-ins with and
    // without its device, a reset and a registration, all measured alone first.
    void floods_leave_owners_their_turn_data() {
        QTest::addColumn<QString>("flood");
        QTest::addColumn<int>("connections");
        QTest::newRow("made-up names, 24") << "made-up names" << 24;
        QTest::newRow("made-up names, 64") << "made-up names" << 64;
        QTest::newRow("wrong passwords of one account, 64") << "wrong passwords" << 64;
        QTest::newRow("wrong old passwords of one session, 64") << "wrong old passwords" << 64;
        QTest::newRow("bad resets for made-up phones, 64") << "bad resets" << 64;
    }
    void floods_leave_owners_their_turn() {
        QFETCH(QString, flood);
        QFETCH(int, connections);
        backend::Limits limits;
        limits.sms.phone_purpose_interval_seconds = 0;
        limits.sms.per_phone_per_hour = limits.sms.per_address_per_hour = 100000;
        limits.sms.global_per_minute = limits.sms.global_per_hour = 100000;
        // A hash of a few milliseconds: a flood fills the lanes many times over within the test.
        InProcessBackend b(limits, [](backend::Options& o) { o.bcrypt_cost = 7; });
        QVERIFY2(b.started(), b.error.c_str());
        const int port = b.port();
        const auto sign_in = [&](const QString& name, const QString& password, const QString& device = {}) {
            QVariantMap body{{"username", name}, {"password", password}};
            if (!device.isEmpty())
                body.insert("device_token", device);
            return raw_call(port, "POST", "/api/auth/login/password", keyed_json(body));
        };
        const RawReply alice = sign_in("alice", InProcessBackend::kDesignerPassword);
        const QString device = alice.json.toMap().value("device_token").toString();
        const std::string admin = sign_in("admin", InProcessBackend::kAdminPassword)
                                      .json.toMap()
                                      .value("token")
                                      .toString()
                                      .toStdString();
        QVERIFY(!device.isEmpty() && !admin.empty());

        int registered = 0;
        // One round of the measured calls: each is counted ok only with its success status.
        const auto measure = [&](KeyedTries& with_device, KeyedTries& without, KeyedTries& accounts) {
            for (int i = 0; i < 6; ++i) {
                ++with_device.tried;
                with_device.ok += with_device.times.time([&] {
                    return sign_in("alice", InProcessBackend::kDesignerPassword, device).status;
                }) == 200;
                ++without.tried;
                without.ok += without.times.time([&] {
                    return sign_in("bob", InProcessBackend::kDesignerPassword).status;
                }) == 200;
            }
            for (int i = 0; i < 3; ++i) {
                const QString code = b.send_code("13900000002", "reset");
                ++accounts.tried;
                accounts.ok += accounts.times.time([&] {
                    return raw_call(port, "POST", "/api/auth/password/reset",
                                    keyed_json({{"role", "服装设计师"},
                                                {"phone", "13900000002"},
                                                {"new_password", InProcessBackend::kDesignerPassword},
                                                {"code", code}}))
                        .status;
                }) == 200;
                const QString phone = QStringLiteral("137%1").arg(registered, 8, 10, QChar('0'));
                const QString reg = b.send_code(phone, "register");
                ++accounts.tried;
                accounts.ok += accounts.times.time([&] {
                    return raw_call(port, "POST", "/api/auth/register",
                                    keyed_json({{"role", "服装设计师"},
                                                {"username", QStringLiteral("new%1").arg(registered++)},
                                                {"phone", phone},
                                                {"email", QStringLiteral("n%1@x.test").arg(registered)},
                                                {"password", "Newcomer123"},
                                                {"code", reg}}))
                        .status;
                }) == 200;
            }
        };
        KeyedTries device_alone, plain_alone, accounts_alone, device_beside, plain_beside, accounts_beside;
        measure(device_alone, plain_alone, accounts_alone);
        QCOMPARE(device_alone.ok, device_alone.tried);
        QCOMPARE(plain_alone.ok, plain_alone.tried);
        QCOMPARE(accounts_alone.ok, accounts_alone.tried);

        std::function<std::string(int)> request;
        if (flood == "made-up names") {
            request = [](int n) {
                return request_bytes(
                    "POST", "/api/auth/login/password", {},
                    R"({"username": "nobody)" + std::to_string(n) + R"(", "password": "Wrong1234"})");
            };
        } else if (flood == "wrong passwords") {
            request = [](int) {
                return request_bytes("POST", "/api/auth/login/password", {},
                                     R"({"username": "admin", "password": "Wrong1234"})");
            };
        } else if (flood == "wrong old passwords") {
            request = [admin](int) {
                return request_bytes("POST", "/api/auth/password/change", admin,
                                     R"({"old_password": "Wrong1234", "new_password": "Other1234"})");
            };
        } else {
            request = [](int n) {
                return request_bytes("POST", "/api/auth/password/reset", {},
                                     R"({"role": "服装设计师", "phone": "138)" +
                                         std::to_string(10000000 + n % 89999999) +
                                         R"(", "new_password": "Other1234", "code": "123456"})");
            };
        }
        {
            KeyedFlood attack(port, connections, request);
            attack.wait_started(connections);
            measure(device_beside, plain_beside, accounts_beside);
        }
        qInfo(
            "%s on %d connections: owner with its device %s (alone %s); without %s (alone %s); "
            "reset and registration %s (alone %s)",
            qPrintable(flood), connections, qPrintable(device_beside.text()),
            qPrintable(device_alone.times.text()), qPrintable(plain_beside.text()),
            qPrintable(plain_alone.times.text()), qPrintable(accounts_beside.text()),
            qPrintable(accounts_alone.times.text()));
        // At least 90 %, 60 % and 80 % of the tries.
        QVERIFY2(device_beside.ok * 10 >= device_beside.tried * 9, qPrintable(device_beside.text()));
        QVERIFY2(plain_beside.ok * 10 >= plain_beside.tried * 6, qPrintable(plain_beside.text()));
        QVERIFY2(accounts_beside.ok * 10 >= accounts_beside.tried * 8, qPrintable(accounts_beside.text()));
        QVERIFY2(!device_beside.times.held_up_beside(device_alone.times),
                 qPrintable(device_beside.times.beside(device_alone.times)));
        QVERIFY2(!accounts_beside.times.held_up_beside(accounts_alone.times),
                 qPrintable(accounts_beside.times.beside(accounts_alone.times)));
    }

    // One designer reading its own 1,000-row ledger on a crowd of connections: another account's
    // listing waits for its turn on the listings lane, not behind the crowd.
    void a_ledger_flood_leaves_others_listings_their_turn() {
        InProcessBackend b;
        QVERIFY2(b.started(), b.error.c_str());
        b.service().storage().run([](backend::Connection& db) {
            db.exec(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                "INSERT INTO transactions (account_id, type, amount, description, created_at) "
                "SELECT (SELECT id FROM accounts WHERE username = 'alice'), 'consume', 1, "
                "'生成图片 ' || i, '2026-01-01 00:00:00' FROM n");
        });
        const auto token_of = [&](const char* name, const char* password) {
            return raw_call(b.port(), "POST", "/api/auth/login/password",
                            keyed_json({{"username", name}, {"password", password}}))
                .json.toMap()
                .value("token")
                .toString()
                .toStdString();
        };
        const std::string flooder = token_of("alice", InProcessBackend::kDesignerPassword);
        const std::string other = token_of("bob", InProcessBackend::kDesignerPassword);
        const std::string admin = token_of("admin", InProcessBackend::kAdminPassword);
        QVERIFY(!flooder.empty() && !other.empty() && !admin.empty());
        const auto listings = [&](CallTimes& times) {
            int ok = 0;
            for (int i = 0; i < 10; ++i) {
                ok += times.time([&] {
                    return raw_call(b.port(), "GET", "/api/transactions/my?limit=20", {}, other).status;
                }) == 200;
                ok += times.time([&] {
                    return raw_call(b.port(), "GET", "/api/admin/cards?limit=20", {}, admin).status;
                }) == 200;
            }
            return ok;
        };
        CallTimes alone, beside;
        QCOMPARE(listings(alone), 20);
        {
            KeyedFlood flood(b.port(), 256, [&](int) {
                return request_bytes("GET", "/api/transactions/my?limit=1000", flooder);
            });
            flood.wait_started(256);
            QCOMPARE(listings(beside), 20);
        }
        qInfo("others' listings beside a ledger flood on 256 connections: %s",
              qPrintable(beside.beside(alone)));
        // The floor is about the flood's requests already running when a listing comes: the sanitizers
        // make each of them several times slower.
        const milliseconds floor(QOVA_ASAN ? 800 : 200);
        QVERIFY2(!beside.held_up_beside(alone, 5, floor), qPrintable(beside.beside(alone)));
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendSharesByKeyTest)
#include "test_shares_by_key.moc"
