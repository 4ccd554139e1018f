// Round trips of back-end calls over a link with a set delay: a TLS peer (a test authority's
// certificate) behind a proxy that holds every chunk for half the round trip each way. Sequential POSTs
// on one kept connection (as the client sends them), against the same POSTs each on a new connection
// (as it sent them before: "Connection: close"), in rounds A B A B. Figures are per call, in round trips.
#include "core/http_client.h"
#include "socket_peer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Holds each chunk for `delay_ms` in each direction.
class DelayProxy : public QTcpServer {
  public:
    DelayProxy(quint16 upstream, int delay_ms) : upstream_(upstream), delay_ms_(delay_ms) {
        listen(QHostAddress::LocalHost, 0);
    }

  protected:
    void incomingConnection(qintptr descriptor) override {
        auto* client = new QTcpSocket(this);
        client->setSocketDescriptor(descriptor);
        auto* server = new QTcpSocket(this);
        server->connectToHost(QHostAddress::LocalHost, upstream_);
        const auto relay = [this](QTcpSocket* from, QTcpSocket* to) {
            QObject::connect(from, &QTcpSocket::readyRead, from, [this, from, to] {
                const QByteArray data = from->readAll();
                QPointer<QTcpSocket> target(to);
                QTimer::singleShot(delay_ms_, to, [target, data] {
                    if (target)
                        target->write(data);
                });
            });
            QObject::connect(from, &QTcpSocket::disconnected, to, [this, to] {
                QTimer::singleShot(delay_ms_ + 1, to, [to] { to->disconnectFromHost(); });
            });
        };
        relay(client, server);
        relay(server, client);
    }

  private:
    quint16 upstream_;
    int delay_ms_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rtt_ms = argc > 1 ? std::max(2, atoi(argv[1])) : 50;
    const int calls = 8;
    const int rounds = 3;
    TestCa ca(QStringLiteral("Qova Bench CA"));
    if (!ca.ok())
        return 1;
    ca.trust();
    const QByteArray now =
        QDateTime::currentDateTimeUtc().addDays(-1).toString("yyyyMMddHHmmss'Z'").toLatin1();
    const QByteArray later =
        QDateTime::currentDateTimeUtc().addDays(1).toString("yyyyMMddHHmmss'Z'").toLatin1();
    const TestCa::Issued cert = ca.issue(QStringLiteral("127.0.0.1"), now, later);
    SocketPeer peer(
        [](const SocketPeer::Request& r) {
            const bool close = r.header("Connection").toLower() == "close";
            SocketPeer::Answer a = SocketPeer::Answer::of(
                200, R"({"ok":true})", close ? QList<QByteArray>{"Connection: close"} : QList<QByteArray>{});
            if (close)
                a.close_after_ms = 0;
            return a;
        },
        cert.chain, cert.key);
    const auto run = [&](bool kept) {
        // A proxy of its own per side, so no connection of one side serves the other.
        DelayProxy proxy(peer.port(), rtt_ms / 2);
        const int before = peer.connections();
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < calls; ++i) {
            http::Request req;
            req.method = "POST";
            req.url =
                QUrl(QStringLiteral("https://127.0.0.1:%1/api/billing/finalize").arg(proxy.serverPort()));
            req.body = R"({"billing_id":1})";
            if (!kept)
                req.headers = {{"Connection", "close"}};
            const http::Response r = http::send(req);
            if (r.transport_failed) {
                std::fprintf(stderr, "%s\n", qPrintable(r.error));
                std::exit(1);
            }
        }
        return std::make_pair(double(t.elapsed()) / calls / rtt_ms, peer.connections() - before);
    };
    std::printf("round trip %d ms, %d sequential POSTs per round\n", rtt_ms, calls);
    std::printf("%-34s %-34s\n", "new connection per call", "one kept connection");
    for (int r = 0; r < rounds; ++r) {
        const auto a = run(false);
        const auto b = run(true);
        std::printf("%5.2f round trips/call, %d conns     %5.2f round trips/call, %d conns\n", a.first,
                    a.second, b.first, b.second);
    }
    return 0;
}
