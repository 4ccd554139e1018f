#include "cutting_proxy.h"

#include <QTcpSocket>

#include <memory>

namespace {

// One client connection and its own connection to the server.
struct Link {
    QTcpSocket* client = nullptr;
    QTcpSocket* server = nullptr;
    QByteArray received;
    bool cut_reply = false;

    // Signals are disconnected first so aborting one socket cannot re-enter close through its
    // disconnected handler; deleteLater because close runs inside a socket's own signal, and
    // nulling both pointers makes a later call do nothing.
    void close() {
        for (QTcpSocket* s : {client, server}) {
            if (!s)
                continue;
            s->disconnect();
            s->abort();
            s->deleteLater();
        }
        client = server = nullptr;
    }
};

// The length of the whole first request in `data`, or 0 while it is incomplete.
int whole_request(const QByteArray& data, QByteArray* method, QByteArray* path) {
    const int end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return 0;
    const QList<QByteArray> lines = data.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    *method = first.value(0);
    *path = first.value(1).split('?').value(0);
    int length = 0;
    for (const QByteArray& line : lines) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            length = line.mid(colon + 1).trimmed().toInt();
    }
    // With the blank line at index 60 and Content-Length 5, 69 bytes are needed: 68 buffered gives
    // 0, 69 gives 69; no Content-Length header means no body.
    return data.size() - (end + 4) >= length ? end + 4 + length : 0;
}

}  // namespace

CuttingProxy::CuttingProxy(quint16 upstream_port) : upstream_port_(upstream_port) {
    if (!listen(QHostAddress::LocalHost, 0))
        qFatal("cutting proxy: cannot listen");
}

void CuttingProxy::incomingConnection(qintptr descriptor) {
    // Shared so the link lives as long as any lambda holding it.
    auto link = std::make_shared<Link>();
    link->client = new QTcpSocket(this);
    link->client->setSocketDescriptor(descriptor);
    link->server = new QTcpSocket(this);
    link->server->connectToHost(QHostAddress::LocalHost, upstream_port_);
    QObject::connect(link->server, &QTcpSocket::readyRead, link->server, [link] {
        const QByteArray data = link->server->readAll();
        if (link->cut_reply) {
            link->close();
            return;
        }
        link->client->write(data);
    });
    QObject::connect(link->server, &QTcpSocket::disconnected, link->server, [link] { link->close(); });
    QObject::connect(link->client, &QTcpSocket::disconnected, link->client, [link] { link->close(); });
    QObject::connect(link->client, &QTcpSocket::readyRead, link->client, [this, link] {
        link->received += link->client->readAll();
        QByteArray method, path;
        // Loops so several requests arriving in one read are each judged; a partial tail stays in
        // received.
        while (const int n = whole_request(link->received, &method, &path)) {
            const Cut cut = rule ? rule(method, path) : Cut::none;
            if (cut == Cut::request) {
                link->close();
                return;
            }
            // Only the latest forwarded request decides whether the next reply read is dropped.
            link->cut_reply = cut == Cut::reply;
            link->server->write(link->received.left(n));
            link->received.remove(0, n);
        }
    });
}
