// Secrets stay with the server they were meant for: no redirect leaves the address asked, plain http
// only to this machine, and a refused certificate says why.
#include "core/http_client.h"
#include "socket_peer.h"
#include "test_main.h"

#include <QTest>

namespace {

// The token that every test looks for on the far side. carried_secret compares against it byte for
// byte, so the Authorization header that call builds must carry exactly this value.
const QByteArray kSecret = "Bearer secret-token-42";

// Builds a request that carries both kinds of secret: the Authorization header always, and a JSON
// body with the password whenever the method is not GET. Both time limits are 20 seconds, so a
// stuck case fails on the limit instead of hanging.
http::Request call(const QString& url, const QByteArray& method = "GET") {
    http::Request req;
    req.method = method;
    req.url = QUrl(url);
    req.headers = {{"Authorization", kSecret}, {"Content-Type", "application/json"}};
    // GET goes out without a body. This lets the 303 row see the body disappear, and it means the
    // body check in carried_secret matters only for POST.
    if (method != "GET")
        req.body = R"({"password":"pw"})";
    req.connect_timeout_ms = 20000;
    req.read_timeout_ms = 20000;
    return req;
}

// Returns true if any request the peer recorded had the exact token header, or a body containing
// "pw". A peer that saw no request gives false.
bool carried_secret(const SocketPeer& peer) {
    for (const SocketPeer::Request& r : peer.requests())
        if (r.header("Authorization") == kSecret || r.body.contains("pw"))
            return true;
    return false;
}

}  // namespace

class CoreHttpOriginsTest : public QObject {
    Q_OBJECT

  private slots:
    // Another port of the same machine is another origin: neither the header nor the body goes there.
    void redirects_elsewhere_are_refused_data() {
        // The rows pair 301 and 302 with GET, and 307 and 308 with POST. This covers the redirects
        // that may change the method and those that must repeat the body.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::newRow("GET 302") << QByteArray("GET") << 302;
        QTest::newRow("GET 301") << QByteArray("GET") << 301;
        QTest::newRow("POST 307") << QByteArray("POST") << 307;
        QTest::newRow("POST 308") << QByteArray("POST") << 308;
    }

    void redirects_elsewhere_are_refused() {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        // The target answers 200, so if the client did follow the redirect the call would succeed,
        // and the transport_failed check below would catch it.
        SocketPeer elsewhere([](const SocketPeer::Request&) { return SocketPeer::Answer::of(200, "{}"); });
        // The location is an absolute URL on the same host, so only the port differs from the
        // origin.
        const QByteArray location = elsewhere.url(QStringLiteral("http"), QStringLiteral("/took")).toUtf8();
        // The lambda captures status and location by reference. Both are declared in this scope
        // and outlive the peer.
        SocketPeer origin([&](const SocketPeer::Request&) {
            return SocketPeer::Answer::of(status, "", {"Location: " + location});
        });
        const http::Response r =
            http::send(call(origin.url(QStringLiteral("http"), QStringLiteral("/api")), method));
        // A refused redirect comes back as a transport failure rather than as the 3xx status. Its
        // message starts with the fixed prefix and names the other port.
        QVERIFY(r.transport_failed);
        QVERIFY2(r.error.startsWith(QStringLiteral("服务器要求转到另一地址")), qPrintable(r.error));
        QVERIFY2(r.error.contains(QString::number(elsewhere.port())), qPrintable(r.error));
        // One request at the origin and zero connections at the target show that the client
        // stopped after reading the 3xx, without opening a socket elsewhere.
        QCOMPARE(origin.requests().size(), 1);
        QCOMPARE(elsewhere.connections(), 0);
        QVERIFY(!carried_secret(elsewhere));
    }

    // Within the origin a redirect is followed as browsers do: 307 repeats the POST with its body, 303
    // turns it into a GET without one.
    void redirects_within_the_origin_are_followed_data() {
        // Both rows start from a POST with a body. The status decides what the second request must
        // look like.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("second_method");
        QTest::addColumn<bool>("second_has_body");
        QTest::newRow("307 keeps the POST") << 307 << QByteArray("POST") << true;
        QTest::newRow("303 becomes a GET") << 303 << QByteArray("GET") << false;
    }

    void redirects_within_the_origin_are_followed() {
        QFETCH(int, status);
        QFETCH(QByteArray, second_method);
        QFETCH(bool, second_has_body);
        // One peer serves both paths: /old answers with a relative Location, and every other
        // target gets 200 with JSON. The second hop therefore lands on this same peer.
        SocketPeer peer([&](const SocketPeer::Request& r) {
            if (r.target == "/old")
                return SocketPeer::Answer::of(status, "", {"Location: /new"});
            return SocketPeer::Answer::of(200, R"({"ok":1})", {"Content-Type: application/json"});
        });
        const http::Response r =
            http::send(call(peer.url(QStringLiteral("http"), QStringLiteral("/old")), "POST"));
        QVERIFY2(!r.transport_failed, qPrintable(r.error));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"ok":1})"));
        // The two requests are the POST to /old and the followed one to /new. The second still
        // carries the token because the origin did not change.
        QCOMPARE(peer.requests().size(), 2);
        const SocketPeer::Request second = peer.requests().at(1);
        QCOMPARE(second.target, QByteArray("/new"));
        QCOMPARE(second.method, second_method);
        // Compares whether a body is present, not its content: 307 must resend it and 303 must
        // drop it.
        QCOMPARE(!second.body.isEmpty(), second_has_body);
        QCOMPARE(second.header("Authorization"), kSecret);
    }

    void plain_http_only_to_this_machine_data() {
        // The rows cover remote plain http by address and by name, three loopback forms, https to
        // a remote name, a URL without a scheme and a non-http scheme. The loopback rows use port
        // 1 because they are only checked, never sent.
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("refused");
        QTest::newRow("remote plain") << "http://203.0.113.7/api" << true;
        QTest::newRow("remote name plain") << "http://api.example.com/api" << true;
        QTest::newRow("loopback") << "http://127.0.0.1:1/api" << false;
        QTest::newRow("loopback v6") << "http://[::1]:1/api" << false;
        QTest::newRow("localhost") << "http://localhost:1/api" << false;
        QTest::newRow("tls remote") << "https://api.example.com/api" << false;
        QTest::newRow("no scheme") << "api.example.com/api" << true;
        QTest::newRow("other scheme") << "ftp://api.example.com/api" << true;
    }

    void plain_http_only_to_this_machine() {
        QFETCH(QString, url);
        QFETCH(bool, refused);
        // refused_address returns an empty string for an allowed address and the reason otherwise.
        // That emptiness is what is compared with the row's refused flag.
        const QString why = http::refused_address(QUrl(url));
        QCOMPARE(!why.isEmpty(), refused);
        // Allowed rows end here, since they point at hosts or ports where nothing listens.
        if (!refused)
            return;
        // Refused before anything is looked up or sent: the call answers with the same reason.
        const http::Response r = http::send(call(url, "POST"));
        QVERIFY(r.transport_failed);
        QCOMPARE(r.error, why);
        // Only the plain http rows must name https in the reason. The no-scheme and ftp rows just
        // need some reason.
        if (url.startsWith(QLatin1String("http://")))
            QVERIFY2(why.contains(QStringLiteral("https")), qPrintable(why));
    }

    // A server certificate made by a test authority: a good one is used, and each refused one names
    // its cause, with nothing of the request sent.
    void certificates_name_their_fault_data() {
        // host is the name written into the certificate, while the peer always listens on the
        // local address. A different host therefore gives the mismatch row.
        QTest::addColumn<QString>("host");
        QTest::addColumn<QByteArray>("not_before");
        QTest::addColumn<QByteArray>("not_after");
        QTest::addColumn<bool>("trusted_issuer");
        QTest::addColumn<QString>("error");  // empty: the call succeeds
        const QByteArray past = "20200101000000Z";
        const QByteArray past_end = "20210101000000Z";
        // now and later span yesterday to tomorrow, so the good certificate is valid whenever the
        // test runs. past and far lie wholly before or after today.
        const QByteArray now =
            QDateTime::currentDateTimeUtc().addDays(-1).toString("yyyyMMddHHmmss'Z'").toLatin1();
        const QByteArray later =
            QDateTime::currentDateTimeUtc().addDays(1).toString("yyyyMMddHHmmss'Z'").toLatin1();
        const QByteArray far = "20991231000000Z";
        QTest::newRow("good") << "127.0.0.1" << now << later << true << QString();
        QTest::newRow("expired") << "127.0.0.1" << past << past_end << true
                                 << QStringLiteral("安全连接失败：服务器证书已过期");
        QTest::newRow("not yet valid") << "127.0.0.1" << far << QByteArray("21001231000000Z") << true
                                       << QStringLiteral("安全连接失败：服务器证书尚未生效");
        QTest::newRow("wrong host") << "other.invalid" << now << later << true
                                    << QStringLiteral("安全连接失败：服务器证书与所连接的地址不符");
        QTest::newRow("unknown issuer") << "127.0.0.1" << now << later << false
                                        << QStringLiteral("安全连接失败：服务器证书的签发者不受信任");
    }

    void certificates_name_their_fault() {
        QFETCH(QString, host);
        QFETCH(QByteArray, not_before);
        QFETCH(QByteArray, not_after);
        QFETCH(bool, trusted_issuer);
        QFETCH(QString, error);
        // trusted() registers its authority once; stranger() never does, which gives the unknown
        // issuer row.
        TestCa& ca = trusted_issuer ? trusted() : stranger();
        QVERIFY(ca.ok());
        const TestCa::Issued cert = ca.issue(host, not_before, not_after);
        // A failed issue stops the row here, so a broken setup is not mistaken for a certificate
        // refusal.
        QVERIFY(!cert.chain.isEmpty() && !cert.key.isNull());
        // Given a chain and a key, the peer serves TLS, and its url with "https" points at it.
        SocketPeer peer([](const SocketPeer::Request&) { return SocketPeer::Answer::of(200, R"({"ok":1})"); },
                        cert.chain, cert.key);
        const http::Response r =
            http::send(call(peer.url(QStringLiteral("https"), QStringLiteral("/api")), "POST"));
        if (error.isEmpty()) {
            QVERIFY2(!r.transport_failed, qPrintable(r.error));
            QCOMPARE(r.status, 200);
            QCOMPARE(peer.requests().size(), 1);
            QCOMPARE(peer.requests().first().header("Authorization"), kSecret);
            return;
        }
        QVERIFY(r.transport_failed);
        QCOMPARE(r.error, error);
        // Zero recorded requests show that the handshake failed before any header or body was
        // sent.
        QCOMPARE(peer.requests().size(), 0);
    }

  private:
    // The authority is a function-local static, made on first use. The comma expression runs
    // trust() once, however many rows call this.
    TestCa& trusted() {
        static TestCa ca(QStringLiteral("Qova Test Trusted CA"));
        static const bool once = (ca.trust(), true);
        Q_UNUSED(once);
        return ca;
    }
    // Same static lifetime as trusted(), but this authority is never trusted.
    TestCa& stranger() {
        static TestCa ca(QStringLiteral("Qova Test Stranger CA"));
        return ca;
    }
};

QOVA_TEST_GUILESS_MAIN(CoreHttpOriginsTest)
#include "test_http_origins.moc"
