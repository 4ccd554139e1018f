// The blocking HTTP wrapper's failure reports: short Chinese texts for the failures people meet, and
// a server that never answers told apart from one that cannot be reached.
#include "core/http_client.h"
#include "dropping_peer.h"
#include "loopback_peer.h"
#include "socket_peer.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <thread>

namespace {

// A bare TCP peer on 127.0.0.1 served from the test's own thread (the wrapper's local loop runs it).
class RawPeer : public QObject {
  public:
    enum class Mode { silent, close_on_request, garbage };

    explicit RawPeer(Mode mode) : mode_(mode) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    s->readAll();
                    if (mode_ == Mode::close_on_request)
                        s->abort();
                    else if (mode_ == Mode::garbage)
                        s->write("not a handshake, not HTTP\r\n\r\n");
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

  private:
    Mode mode_;
    QTcpServer server_;
};

// The peer column's value for a DroppingPeer.
constexpr int kDropping = 100;

}  // namespace

class CoreHttpClientTest : public QObject {
    Q_OBJECT

  private slots:
    void failures_read_in_chinese_data() {
        QTest::addColumn<QString>("url");  // %1: the raw peer's port
        QTest::addColumn<int>("peer");     // -1 none, kDropping, else RawPeer::Mode
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("timed_out");

        QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1/").arg(LoopbackPeer::closed_port())
                                 << -1 << QByteArray() << "连接被拒绝" << false;
        QTest::newRow("host not found")
            << "https://qova-test.invalid/" << -1 << QByteArray() << "找不到服务器" << false;
        QTest::newRow("closed by the server")
            << "http://127.0.0.1:%1/" << int(RawPeer::Mode::close_on_request) << QByteArray()
            << "连接被服务器关闭" << false;
        // Read in full, then dropped: Qt may not send the body again and words that "Unknown error".
        QTest::newRow("POST dropped after its body")
            << "http://127.0.0.1:%1/" << kDropping << QByteArray(R"({"a":1})") << "连接被服务器关闭" << false;
        QTest::newRow("TLS failure") << "https://127.0.0.1:%1/" << int(RawPeer::Mode::garbage) << QByteArray()
                                     << "安全连接失败：握手失败" << false;
        QTest::newRow("GET never answered") << "http://127.0.0.1:%1/" << int(RawPeer::Mode::silent)
                                            << QByteArray() << "服务器响应超时" << true;
        QTest::newRow("POST never answered") << "http://127.0.0.1:%1/" << int(RawPeer::Mode::silent)
                                             << QByteArray("{}") << "服务器响应超时" << true;
    }

    void failures_read_in_chinese() {
        QFETCH(QString, url);
        QFETCH(int, peer);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(bool, timed_out);
        std::unique_ptr<RawPeer> raw;
        std::unique_ptr<DroppingPeer> dropping;
        if (peer == kDropping) {
            dropping = std::make_unique<DroppingPeer>();
            url = url.arg(dropping->port());
        } else if (peer >= 0) {
            raw = std::make_unique<RawPeer>(static_cast<RawPeer::Mode>(peer));
            url = url.arg(raw->port());
        }
        http::Request req;
        req.method = body.isEmpty() ? "GET" : "POST";
        req.url = QUrl(url);
        req.body = body;
        // A long connect limit and a short read limit: a peer that stands but never answers a call with
        // a body must be reported after the read limit, not after both together.
        req.connect_timeout_ms = 3000;
        req.read_timeout_ms = 400;
        QElapsedTimer clock;
        clock.start();
        const http::Response r = http::send(req);
        QVERIFY(r.transport_failed);
        QCOMPARE(r.error, error);
        QCOMPARE(r.timed_out, timed_out);
        if (timed_out && !body.isEmpty())  // by the read limit: the connect limit was still far off
            QVERIFY2(clock.elapsed() < req.connect_timeout_ms, qPrintable(QString::number(clock.elapsed())));
        if (dropping)
            QCOMPARE(dropping->requests(), 1);  // reported, not sent again
    }

    // One deadline for the whole call: a peer that keeps every gap short but never finishes is cut
    // off long before it would have finished (here it would take 20 s; the call's limits add up to
    // 0.6 s).
    void trickling_reply_ends_at_the_call_deadline() {
        const SocketPeer::Answer whole = SocketPeer::Answer::of(200, QByteArray(200, 'x'));
        SocketPeer peer([&](const SocketPeer::Request&) {
            SocketPeer::Answer a = whole;
            a.trickle_ms = 100;
            return a;
        });
        http::Request req;
        req.method = "POST";
        req.url = QUrl(peer.url(QStringLiteral("http")));
        req.body = "{}";
        req.connect_timeout_ms = 300;
        req.read_timeout_ms = 300;
        const http::Response r = http::send(req);
        QVERIFY(r.transport_failed);
        QVERIFY(r.timed_out);
        QCOMPARE(r.error, QStringLiteral("服务器响应超时"));
        QVERIFY2(peer.bytes_sent() < whole.bytes.size() / 4, qPrintable(QString::number(peer.bytes_sent())));
    }

    // Refused by its declared length before its body is read, or as soon as an endless one passes the
    // limit: what the peer got out stays near the limit, never near what it offers.
    void oversized_replies_stop_early_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<qint64>("most_sent");
        const qint64 limit = 16 * 1024 * 1024;
        // Refused by the headers: what got out is what the kernel took before the client went, never the
        // limit that reading would have taken.
        QTest::newRow("2 GB declared")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n") << false << qint64(limit);
        QTest::newRow("4 TB declared")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 4398046511104\r\n\r\n") << false
            << qint64(limit);
        // Socket and Qt buffers on both sides may hold some megabytes beyond what was read; without a
        // bound the peer would stream until the deadline.
        QTest::newRow("endless chunked")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") << true
            << qint64(limit * 2);
        QTest::newRow("endless without length")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") << false << qint64(limit * 2);
    }

    void oversized_replies_stop_early() {
        QFETCH(QByteArray, head);
        QFETCH(bool, chunked);
        QFETCH(qint64, most_sent);
        SocketPeer peer([&](const SocketPeer::Request&) {
            SocketPeer::Answer a;
            a.bytes = head;
            a.endless = true;
            a.chunked_filler = chunked;
            return a;
        });
        http::Request req;
        req.url = QUrl(peer.url(QStringLiteral("http")));
        req.connect_timeout_ms = LoopbackPeer::kAnswerTimeoutMs;
        req.read_timeout_ms = LoopbackPeer::kAnswerTimeoutMs;
        req.max_response_bytes = 16 * 1024 * 1024;
        const http::Response r = http::send(req);
        QVERIFY(r.transport_failed);
        QVERIFY(r.too_large);
        QVERIFY(!r.timed_out);
        QCOMPARE(r.error, QStringLiteral("响应过大"));
        QVERIFY(r.body.isEmpty());
        QVERIFY2(peer.bytes_sent() <= most_sent, qPrintable(QString::number(peer.bytes_sent())));
    }

    // A body of the declared length comes back whole, also when it arrives in many pieces.
    void declared_length_reads_whole() {
        QByteArray body(3 * 1024 * 1024 + 7, '\0');
        for (int i = 0; i < body.size(); ++i)
            body[i] = char(i * 31);
        SocketPeer peer([&](const SocketPeer::Request&) { return SocketPeer::Answer::of(200, body); });
        http::Request req;
        req.url = QUrl(peer.url(QStringLiteral("http")));
        req.max_response_bytes = body.size();
        const http::Response r = http::send(req);
        QVERIFY2(!r.transport_failed, qPrintable(r.error));
        QCOMPARE(r.body.size(), body.size());
        QVERIFY(r.body == body);
    }

    // GETs and POSTs alike go over one kept connection per peer, with no second connection beside.
    void calls_share_one_connection() {
        SocketPeer peer(
            [](const SocketPeer::Request&) { return SocketPeer::Answer::of(200, R"({"ok":1})"); });
        for (int i = 0; i < 6; ++i) {
            http::Request req;
            req.method = i % 2 ? "POST" : "GET";
            req.url = QUrl(peer.url(QStringLiteral("http"), QStringLiteral("/api/%1").arg(i)));
            if (i % 2)
                req.body = "{}";
            const http::Response r = http::send(req);
            QVERIFY2(!r.transport_failed, qPrintable(r.error));
        }
        QCOMPARE(peer.requests().size(), 6);
        QCOMPARE(peer.connections(), 1);
        for (const SocketPeer::Request& r : peer.requests())
            QVERIFY(r.header("Connection").toLower() != "close");
    }

    // A kept connection the peer closed while idle is not a failure: the next POST goes out on a new
    // one, once.
    void post_after_the_peer_closed_an_idle_connection() {
        SocketPeer peer([](const SocketPeer::Request&) {
            SocketPeer::Answer a = SocketPeer::Answer::of(200, R"({"ok":1})");
            a.close_after_ms = 50;
            return a;
        });
        http::Request req;
        req.method = "POST";
        req.url = QUrl(peer.url(QStringLiteral("http")));
        req.body = "{}";
        QVERIFY(!http::send(req).transport_failed);
        QTRY_COMPARE(peer.findChildren<QTcpSocket*>().size(), 0);
        const http::Response r = http::send(req);
        QVERIFY2(!r.transport_failed, qPrintable(r.error));
        QCOMPARE(peer.requests().size(), 2);
        QCOMPARE(peer.connections(), 2);
    }

    // The busy cursor's hooks run around a call made on the main thread only.
    void busy_hooks_around_main_thread_calls() {
        int begun = 0, ended = 0;
        http::set_busy_hooks([&] { ++begun; }, [&] { ++ended; });
        SocketPeer peer([](const SocketPeer::Request&) { return SocketPeer::Answer::of(200, "{}"); });
        http::Request req;
        req.url = QUrl(peer.url(QStringLiteral("http")));
        http::send(req);
        QCOMPARE(begun, 1);
        QCOMPARE(ended, 1);
        req.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(LoopbackPeer::closed_port()));
        std::thread worker([&] { http::send(req); });
        worker.join();
        http::set_busy_hooks(nullptr, nullptr);
        QCOMPARE(begun, 1);
        QCOMPARE(ended, 1);
    }
};

QOVA_TEST_GUILESS_MAIN(CoreHttpClientTest)
#include "test_http_client.moc"
