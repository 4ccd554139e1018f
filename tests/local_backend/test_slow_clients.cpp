// Slow, silent and oversized clients against the real local back end: normal requests stay quick, an
// oversized header block changes nothing, and SIGTERM ends the process promptly.
#include "backend_client.h"
#include "backend_process.h"
#include "raw_socket.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kSlowSenders = 50;
constexpr int kIdleConnections = 500;
constexpr int kNormalRequests = 100;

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

std::string request(const std::string& method, const std::string& path, const std::string& token,
                    const std::string& body = {}, const std::string& extra_headers = {}) {
    std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!token.empty())
        r += "Authorization: Bearer " + token + "\r\n";
    if (!body.empty() || method == "POST")
        r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return r + extra_headers + "\r\n" + body;
}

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
        Crowd crowd(backend->port(), kSlowSenders, kIdleConnections);
        QVERIFY(crowd.all_connected());
        QElapsedTimer since_drip;
        since_drip.start();
        std::vector<qint64> took;
        for (int i = 0; i < kNormalRequests; ++i) {
            if (since_drip.elapsed() >= 1000) {
                crowd.drip();
                since_drip.restart();
            }
            QElapsedTimer t;
            t.start();
            RawSocket s(backend->port());
            QVERIFY(s.send(request("GET", "/api/auth/me", admin_token)));
            const RawSocket::Reply reply = s.read_reply(2000);
            took.push_back(t.elapsed());
            QVERIFY2(reply.status == 200, qPrintable(QStringLiteral("request %1: status %2 after %3 ms")
                                                         .arg(i)
                                                         .arg(reply.status)
                                                         .arg(took.back())));
            QVERIFY2(took.back() < 500,
                     qPrintable(QStringLiteral("request %1 took %2 ms").arg(i).arg(took.back())));
        }
        std::sort(took.begin(), took.end());
        qInfo("%d requests beside %d slow senders and %d idle connections: median %lld ms, max %lld ms",
              kNormalRequests, kSlowSenders, kIdleConnections, took[took.size() / 2], took.back());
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
            s.send(request("POST", "/api/auth/settings", admin_token,
                           R"({"key": ")" + key + R"(", "value": "stored"})", extra_headers.toStdString()));
            QCOMPARE(s.read_reply(5000).status, status);
        }
        const RawReply read = raw_call(backend->port(), "GET", "/api/auth/settings/" + key, {}, admin_token);
        QCOMPARE(read.status, 200);
        QCOMPARE(read.json.toMap().value(QStringLiteral("value")).toString(),
                 status == 200 ? QStringLiteral("stored") : QString());
    }

    void sigterm_with_slow_senders_ends_within_three_seconds() {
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
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendSlowClientsTest)
#include "test_slow_clients.moc"
