// Slow, silent and oversized clients against the real local back end: normal requests are not held up
// by them (each judged against the same request without them), an oversized header block changes
// nothing, and SIGTERM ends the process without waiting for them.
#include "backend_client.h"
#include "backend_process.h"
#include "call_times.h"
#include "crafted_pictures.h"
#include "process_memory.h"
#include "raw_socket.h"
#include "sanitizers.h"
#include "test_main.h"
#include "waits.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kSlowSenders = 50;
constexpr int kIdleConnections = 500;
constexpr int kNormalRequests = 100;
// How long a test waits for a reply it expects: only a bound on the loop, far beyond any answer's time.
constexpr int kReplyWaitMs = qova_test::kWaitMs;

// A request that never ends within the test: one byte of it goes out per second.
const std::string kSlowRequest =
    "GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(200, 'a') + "\r\n\r\n";

struct Crowd {
    std::vector<std::unique_ptr<RawSocket>> slow, idle;
    size_t sent = 0;

    Crowd(int port, int slow_count, int idle_count) {
        for (int i = 0; i < idle_count; ++i)
            idle.push_back(std::make_unique<RawSocket>(port));
        for (int i = 0; i < slow_count; ++i)
            slow.push_back(std::make_unique<RawSocket>(port));
        drip();
    }
    bool all_connected() const {
        for (const auto* group : {&slow, &idle})
            for (const auto& s : *group)
                if (!s->connected())
                    return false;
        return true;
    }
    // The next byte on every slow sender.
    void drip() {
        for (auto& s : slow)
            s->send(kSlowRequest.substr(sent, 1));
        ++sent;
    }
};

// One signed-in GET /api/auth/me on a new connection, timed; the status it got.
int timed_me_call(int port, const std::string& token, CallTimes& times) {
    return times.time(
        [&] { return status_of(port, request_bytes("GET", "/api/auth/me", token), kReplyWaitMs); });
}

const std::string kRelayPath = "/v1beta/models/gemini-3.1-flash-image-preview:generateContent";

std::string relay_body_with(const QByteArray& picture) {
    return R"({"contents":[{"role":"user","parts":[{"text":"x"},{"inlineData":{"mimeType":"image/jpeg","data":")" +
           picture.toBase64().toStdString() + R"("}}]}],"generationConfig":{"imageSize":"1K"}})";
}

// Attackers, each on threads of its own until told to stop; `started` counts what they have sent.
struct Attack {
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<std::thread> threads;

    // `count` threads sending the request on fresh connections, again and again.
    void repeat(int port, int count, const std::string& bytes) {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this, port, &bytes] {
                while (!stop) {
                    RawSocket s(port);
                    s.send(bytes);
                    ++started;
                    s.read_reply(10000);
                }
            });
    }
    // `count` chunked bodies that each get one more byte every quarter of a second.
    void trickle(int port, int count, const std::string& head) {
        threads.emplace_back([this, port, count, head] {
            std::vector<std::unique_ptr<RawSocket>> slow;
            for (int i = 0; i < count; ++i) {
                slow.push_back(std::make_unique<RawSocket>(port));
                slow.back()->send(head);
                ++started;
            }
            for (int tick = 0; !stop && tick < 400; ++tick) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                for (auto& s : slow)
                    s->send(tick % 2 ? "\r\n" : "1\r\na");
            }
        });
    }
    ~Attack() {
        stop = true;
        for (auto& t : threads)
            t.join();
    }
};

}  // namespace

class LocalBackendSlowClientsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendProcess> backend;
    std::string admin_token;

    static std::string sign_in(int port) {
        const RawReply r = raw_call(port, "POST", "/api/auth/login/password",
                                    R"({"username": "admin", "password": "Admin1234"})");
        return r.json.toMap().value(QStringLiteral("token")).toString().toStdString();
    }

  private slots:
    void initTestCase() {
        // Both ends of every connection count against the limit; the back end inherits it.
        const rlim_t needed = 2 * (kSlowSenders + kIdleConnections) + 400;
        if (raise_open_file_limit(needed) < needed)
            QSKIP("the open-file limit is too low for this many connections");
        backend = std::make_unique<BackendProcess>();
        QVERIFY2(backend->started(), qPrintable(backend->output()));
        admin_token = sign_in(backend->port());
        QVERIFY(!admin_token.empty());
    }

    void normal_requests_stay_quick_beside_slow_and_idle_clients() {
        CallTimes alone, beside;
        for (int i = 0; i < kNormalRequests; ++i)
            QCOMPARE(timed_me_call(backend->port(), admin_token, alone), 200);
        Crowd crowd(backend->port(), kSlowSenders, kIdleConnections);
        QVERIFY(crowd.all_connected());
        QElapsedTimer since_drip;
        since_drip.start();
        for (int i = 0; i < kNormalRequests; ++i) {
            if (since_drip.elapsed() >= 1000) {
                crowd.drip();
                since_drip.restart();
            }
            QCOMPARE(timed_me_call(backend->port(), admin_token, beside), 200);
        }
        qInfo("beside %d slow senders and %d idle connections: %s", kSlowSenders, kIdleConnections,
              qPrintable(beside.beside(alone)));
        QVERIFY2(!beside.held_up_beside(alone), qPrintable(beside.beside(alone)));
    }

    void oversized_header_block_changes_nothing_data() {
        QTest::addColumn<QByteArray>("extra_headers");
        QTest::addColumn<int>("status");
        QTest::newRow("one field of 1 MB") << ("X-Pad: " + QByteArray(1024 * 1024, 'a') + "\r\n") << 431;
        QByteArray many;
        for (int i = 0; many.size() < 1024 * 1024; ++i)
            many += "X-Pad-" + QByteArray::number(i) + ": " + QByteArray(100, 'b') + "\r\n";
        QTest::newRow("1 MB of short fields") << many << 431;
        QByteArray count;
        for (int i = 0; i < 101; ++i)
            count += "X-Field-" + QByteArray::number(i) + ": c\r\n";
        QTest::newRow("101 short fields") << count << 431;
        QTest::newRow("a few fields (stored)") << QByteArray("X-Pad: d\r\n") << 200;
    }

    void oversized_header_block_changes_nothing() {
        QFETCH(QByteArray, extra_headers);
        QFETCH(int, status);
        // A key of its own per row: a refused row must find nothing under it.
        const std::string key = "header_probe_" + std::to_string(extra_headers.size());
        {
            RawSocket s(backend->port());
            s.send(request_bytes("POST", "/api/auth/settings", admin_token,
                                 R"({"key": ")" + key + R"(", "value": "stored"})",
                                 extra_headers.toStdString()));
            QCOMPARE(s.read_reply(5000).status, status);
        }
        const RawReply read = raw_call(backend->port(), "GET", "/api/auth/settings/" + key, {}, admin_token);
        QCOMPARE(read.status, 200);
        QCOMPARE(read.json.toMap().value(QStringLiteral("value")).toString(),
                 status == 200 ? QStringLiteral("stored") : QString());
    }

    // The attacks a client could make without an account (or with the relay's key), each beside normal
    // calls: every call is answered and none is held up against the same call without the attack, and
    // the back end's peak memory grows by less than the row's limit.
    void normal_calls_stay_quick_under_attack_data() {
        QTest::addColumn<QString>("attack");
        QTest::addColumn<int>("limit_mib");
        QTest::newRow("16 chunked bodies at a byte a second") << "slow chunked" << 150;
        QTest::newRow("16 x 1 MB of [ to sign-in") << "brackets to sign-in" << 100;
        QTest::newRow("16 x 1 MB of [ to settings, signed in") << "brackets to settings" << 100;
        QTest::newRow("16 x 1 MB of [0,0,... to settings, signed in") << "wide array to settings" << 100;
        QTest::newRow("20 MB of [ to the relay") << "brackets to the relay" << 150;
        QTest::newRow("icons and drawings holding large PNGs") << "disguised pictures" << 150;
        QTest::newRow("JPEGs of 3,000 scans") << "many scans" << 150;
        QTest::newRow("malformed headers") << "malformed headers" << 150;
    }
    void normal_calls_stay_quick_under_attack() {
        QFETCH(QString, attack);
        QFETCH(int, limit_mib);
        const int port = backend->port();
        std::string bytes;
        int threads = 16;
        if (attack == "brackets to sign-in") {
            bytes = request_bytes("POST", "/api/auth/login/password", {}, std::string(1024 * 1024, '['));
        } else if (attack == "brackets to settings") {
            bytes = request_bytes("POST", "/api/auth/settings", admin_token, std::string(1024 * 1024, '['));
        } else if (attack == "wide array to settings") {
            std::string wide = "{\"key\":\"k\",\"value\":[0";
            while (wide.size() < 1000 * 1000)
                wide += ",0";
            bytes = request_bytes("POST", "/api/auth/settings", admin_token, wide + "]}");
        } else if (attack == "brackets to the relay") {
            bytes = request_bytes("POST", kRelayPath, BackendProcess::kRelayKey,
                                  std::string(20 * 1024 * 1024, '['));
            threads = 3;
        } else if (attack == "disguised pictures") {
            const QByteArray png = crafted::encoded(crafted::plain(3000, 3000), "png");
            bytes = request_bytes("POST", kRelayPath, BackendProcess::kRelayKey,
                                  relay_body_with(crafted::svg_embedding(png, 3, QSize(12000, 12000))));
        } else if (attack == "many scans")
            bytes = request_bytes(
                "POST", kRelayPath, BackendProcess::kRelayKey,
                relay_body_with(crafted::jpeg_with_extra_scans(crafted::plain(4096, 4096), 3000)));
        else if (attack == "malformed headers")
            bytes = "POST /api/auth/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length : 5\r\n\r\nhello";

        CallTimes alone, beside;
        for (int i = 0; i < 40; ++i)
            QCOMPARE(timed_me_call(port, admin_token, alone), 200);
        if (!reset_peak(backend->pid()))
            QSKIP("the peak resident size cannot be read here");
        const qint64 before = peak_kib(backend->pid());
        {
            Attack running;
            if (attack == "slow chunked")
                running.trickle(port, 16,
                                "POST /api/auth/settings HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n");
            else
                running.repeat(port, threads, bytes);
            QElapsedTimer warm_up;
            warm_up.start();
            while (running.started < threads && warm_up.elapsed() < kReplyWaitMs)
                std::this_thread::yield();
            for (int i = 0; i < 40; ++i)
                QCOMPARE(timed_me_call(port, admin_token, beside), 200);
            qInfo("%s: %s", qPrintable(attack), qPrintable(beside.beside(alone)));
            QVERIFY2(!beside.held_up_beside(alone), qPrintable(beside.beside(alone)));
        }
        const qint64 grown_mib = (peak_kib(backend->pid()) - before) / 1024;
        qInfo("%s: peak memory grew by %lld MiB", qPrintable(attack), grown_mib);
#if !QOVA_ASAN  // its quarantine keeps freed memory resident
        QVERIFY2(grown_mib < limit_mib, qPrintable(QStringLiteral("grew by %1 MiB").arg(grown_mib)));
#endif
    }

    // Under the usual soft limit of 1,024 open files, more idle connections than that: the back end
    // raises its own limit, so a normal call still answers at once.
    void many_idle_connections_under_the_usual_file_limit() {
        constexpr int kIdle = 1100;
        raise_open_file_limit(2 * kIdle + 400);
        rlimit mine{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &mine) == 0);
        if (mine.rlim_max != RLIM_INFINITY && mine.rlim_max < 2 * kIdle + 400)
            QSKIP("the hard open-file limit is too low for this many connections");
        rlimit usual = mine;
        usual.rlim_cur = 1024;
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &usual) == 0);
        BackendProcess limited;  // inherits the soft limit of 1,024
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &mine) == 0);
        QVERIFY2(limited.started(), qPrintable(limited.output()));
        const std::string token = sign_in(limited.port());
        CallTimes alone, beside;
        for (int i = 0; i < 10; ++i)
            QCOMPARE(timed_me_call(limited.port(), token, alone), 200);
        std::vector<std::unique_ptr<RawSocket>> idle;
        for (int i = 0; i < kIdle; ++i)
            idle.push_back(std::make_unique<RawSocket>(limited.port()));
        for (int i = 0; i < 10; ++i)
            QCOMPARE(timed_me_call(limited.port(), token, beside), 200);
        QVERIFY2(!beside.held_up_beside(alone), qPrintable(beside.beside(alone)));
    }

    // The slow senders' header deadline is ten seconds away: a stop that waited for them would end
    // only after each had been told 408. Ended first, the process leaves them with no reply at all.
    void sigterm_does_not_wait_for_slow_senders() {
        BackendProcess other;
        QVERIFY2(other.started(), qPrintable(other.output()));
        Crowd crowd(other.port(), 20, 100);
        QVERIFY(crowd.all_connected());
        QCOMPARE(raw_call(other.port(), "GET", "/api/auth/me").status, 401);  // it serves meanwhile
        crowd.drip();
        QElapsedTimer t;
        t.start();
        QVERIFY2(other.stop(), qPrintable(other.output()));  // ended by itself with status 0
        qInfo("SIGTERM with 20 slow senders and 100 idle connections open: ended after %lld ms", t.elapsed());
        for (auto& s : crowd.slow) {
            const RawSocket::Reply reply = s->read_reply(kReplyWaitMs);
            QVERIFY2(reply.status == 0, reply.head.c_str());
            QVERIFY(s->closed_within(kReplyWaitMs));
        }
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendSlowClientsTest)
#include "test_slow_clients.moc"
