#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <functional>
#include <memory>

class QTcpSocket;
class QTemporaryDir;

// An HTTP peer on 127.0.0.1 that writes its answers byte for byte, served by the event loop of the
// thread that made it (the blocking HTTP wrapper keeps that loop running while it waits). It can answer
// over TLS, trickle, stream without end and declare lengths it never sends, which a well-behaved server
// library cannot be made to do.
class SocketPeer : public QTcpServer {
  public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray& name) const;
    };

    struct Answer {
        QByteArray bytes;             // status line, headers and as much body as is sent at once
        int trickle_ms = 0;           // > 0: one byte of `bytes` every trickle_ms
        bool endless = false;         // after `bytes`, filler without end until the client goes
        bool chunked_filler = false;  // the filler as chunks of a chunked body
        int close_after_ms = -1;      // >= 0: the connection is closed this long after the answer went

        // A whole answer with a Content-Length.
        static Answer of(int status, const QByteArray& body, const QList<QByteArray>& headers = {});
    };

    using Script = std::function<Answer(const Request&)>;

    explicit SocketPeer(Script script);
    // Answers over TLS with this certificate (chain: the certificate first).
    SocketPeer(Script script, const QList<QSslCertificate>& chain, const QSslKey& key);

    quint16 port() const { return serverPort(); }
    QString url(const QString& scheme, const QString& path = QStringLiteral("/")) const;

    const QList<Request>& requests() const { return requests_; }
    // Bytes written to clients so far, all connections together.
    qint64 bytes_sent() const { return bytes_sent_; }
    int connections() const { return connections_; }

  protected:
    void incomingConnection(qintptr descriptor) override;

  private:
    void serve(QTcpSocket* socket);
    void feed(QTcpSocket* socket);

    Script script_;
    QList<QSslCertificate> chain_;
    QSslKey key_;
    QList<Request> requests_;
    qint64 bytes_sent_ = 0;
    int connections_ = 0;
};

// A certificate authority made for one test with the openssl command, and certificates it signs.
class TestCa {
  public:
    struct Issued {
        QList<QSslCertificate> chain;
        QSslKey key;
    };

    // `name` becomes the authority's common name.
    explicit TestCa(const QString& name);
    ~TestCa();

    bool ok() const { return ok_; }
    QSslCertificate certificate() const { return ca_; }
    // A server certificate for `host` (an IP address or a DNS name), valid between the two times
    // (openssl's YYYYMMDDHHMMSSZ).
    Issued issue(const QString& host, const QByteArray& not_before, const QByteArray& not_after);

    // Adds the authority to the trusted ones of every later TLS connection of the process.
    void trust() const;

  private:
    bool openssl(const QStringList& args);

    std::unique_ptr<QTemporaryDir> dir_;
    QSslCertificate ca_;
    bool ok_ = false;
    int serial_ = 1;
};
