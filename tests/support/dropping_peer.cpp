#include "dropping_peer.h"

#include <QTcpSocket>

#include <memory>

namespace {

// Whether data holds one whole request: its headers and as many body bytes as Content-Length says.
bool whole_request(const QByteArray& data) {
    const int end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    qint64 length = 0;
    for (const QByteArray& line : data.left(end).split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            length = line.mid(colon + 1).trimmed().toLongLong();
    }
    return data.size() - (end + 4) >= length;
}

}  // namespace

DroppingPeer::DroppingPeer() {
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // One buffer per socket, kept alive by the lambda that owns the capture.
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                *received += socket->readAll();
                if (!whole_request(*received))
                    return;
                // Counted before the abort, so requests() only counts requests read in full, never
                // one cut short.
                ++requests_;
                socket->abort();
                socket->deleteLater();
            });
        }
    });
    if (!server_.listen(QHostAddress::LocalHost, 0))
        qFatal("dropping peer: cannot listen");
}
