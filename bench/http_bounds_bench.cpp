// What one call costs in memory when the peer misbehaves, against the same call answered normally: a
// relay-sized limit (160 MB), a normal reply of 100 MB, an endless chunked reply and one declaring 2 GB.
// Each case runs in a child process of its own, so each peak is its own.
#include "core/http_client.h"
#include "process_memory.h"
#include "socket_peer.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <cstdio>

namespace {

int run_case(const QString& kind) {
    const qint64 before = peak_kib(QCoreApplication::applicationPid());
    const QByteArray normal_body =
        kind == QLatin1String("normal") ? QByteArray(100 << 20, 'x') : QByteArray();
    SocketPeer peer([&](const SocketPeer::Request&) {
        SocketPeer::Answer a;
        if (kind == QLatin1String("normal")) {
            a.bytes =
                "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(normal_body.size()) + "\r\n\r\n";
            a.bytes += normal_body;
        } else if (kind == QLatin1String("endless")) {
            a.bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
            a.endless = true;
            a.chunked_filler = true;
        } else {
            a.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n";
            a.endless = true;
        }
        return a;
    });
    const qint64 with_peer = peak_kib(QCoreApplication::applicationPid());
    http::Request req;
    req.method = "POST";
    req.body = "{}";
    req.url = QUrl(peer.url(QStringLiteral("http")));
    req.max_response_bytes = 160LL * 1024 * 1024;
    req.connect_timeout_ms = 60000;
    req.read_timeout_ms = 60000;
    const http::Response r = http::send(req);
    std::printf("%-10s %-12s peak grew %7.1f MB (peer's own %5.1f MB), peer sent %7.1f MB\n",
                qPrintable(kind), r.transport_failed ? qPrintable(r.error) : "ok",
                (peak_kib(QCoreApplication::applicationPid()) - with_peer) / 1024.0,
                (with_peer - before) / 1024.0, peer.bytes_sent() / 1048576.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == "--case")
        return run_case(QString::fromLatin1(argv[2]));
    for (const char* kind : {"normal", "endless", "2gb", "normal", "endless", "2gb"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--case"), QLatin1String(kind)});
        child.waitForFinished(-1);
    }
    return 0;
}
