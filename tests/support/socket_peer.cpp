/*
 * Serves scripted HTTP answers on a loopback port and makes throwaway certificates with the
 * openssl command. Each accepted connection, plain or TLS, gets one shared Conversation that the
 * readyRead, bytesWritten and trickle-timer handlers all use. readyRead gathers bytes until a
 * whole header block and its Content-Length body are in, records the Request, asks the script for
 * an Answer and starts sending it. An answer goes out either one byte per timer tick or through
 * feed, which bytesWritten calls again as the socket drains. TestCa writes an openssl config into
 * a temporary folder, makes the authority there, and then signs server certificates on request.
 */
#include "socket_peer.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

// Size of one filler write; feed stops topping up once four of these are waiting unsent in the
// socket.
constexpr qint64 kFillerPiece = 64 * 1024;

// Where one connection stands: what has come in, and what is still to go out.
struct Conversation {
    QByteArray received;
    SocketPeer::Answer answer;
    qint64 written = 0;  // of answer.bytes
    // Set from the moment a request is answered until feed or the trickle timer finishes; while it
    // is set, newly arriving requests only pile up in `received`.
    bool answering = false;
};

}  // namespace

// The first header whose name matches, ignoring case, wins; a missing header gives an empty array.
QByteArray SocketPeer::Request::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

// Each extra header is one line given without its CRLF, and Content-Length always comes last, e.g.
// of(200, "hi") gives "HTTP/1.1 200 X\r\nContent-Length: 2\r\n\r\nhi".
SocketPeer::Answer SocketPeer::Answer::of(int status, const QByteArray& body,
                                          const QList<QByteArray>& headers) {
    Answer a;
    a.bytes = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n";
    for (const QByteArray& h : headers)
        a.bytes += h + "\r\n";
    a.bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return a;
}

// Port 0 lets the system choose a free port, which port() reports; failing to listen aborts the
// whole test process.
SocketPeer::SocketPeer(Script script) : script_(std::move(script)) {
    if (!listen(QHostAddress::LocalHost, 0))
        qFatal("socket peer: cannot listen");
}

// A non-empty chain_ makes incomingConnection speak TLS.
SocketPeer::SocketPeer(Script script, const QList<QSslCertificate>& chain, const QSslKey& key)
    : script_(std::move(script)), chain_(chain), key_(key) {
    if (!listen(QHostAddress::LocalHost, 0))
        qFatal("socket peer: cannot listen");
}

QString SocketPeer::url(const QString& scheme, const QString& path) const {
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port()).arg(path);
}

void SocketPeer::incomingConnection(qintptr descriptor) {
    // Counted before any handshake, so TLS connections that never finish one count too.
    ++connections_;
    if (chain_.isEmpty()) {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        serve(socket);
        return;
    }
    auto* socket = new QSslSocket(this);
    socket->setSocketDescriptor(descriptor);
    socket->setLocalCertificateChain(chain_);
    socket->setPrivateKey(key_);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    // The handlers are connected before encryption starts, so bytes the client sends after the
    // handshake already reach readyRead.
    serve(socket);
    socket->startServerEncryption();
}

void SocketPeer::serve(QTcpSocket* socket) {
    auto talk = std::make_shared<Conversation>();
    // Writes what is due, keeping little in the socket's buffer so that an endless answer costs the
    // peer no memory and stops as soon as the client stops reading.
    const auto feed = [socket, talk] {
        Answer& a = talk->answer;
        while (socket->bytesToWrite() < 4 * kFillerPiece) {
            if (talk->written < a.bytes.size()) {
                // The first pass writes all remaining fixed bytes at once and moves `written` to
                // their end.
                socket->write(a.bytes.mid(int(talk->written)));
                talk->written = a.bytes.size();
            } else if (a.endless) {
                static const QByteArray filler(int(kFillerPiece), 'x');
                if (a.chunked_filler)
                    socket->write(QByteArray::number(kFillerPiece, 16) + "\r\n" + filler + "\r\n");
                else
                    socket->write(filler);
            } else {
                // Clearing answering lets the next readyRead parse another request; a
                // close_after_ms of 0 still closes through the event loop, not at once.
                talk->answering = false;
                if (a.close_after_ms >= 0)
                    QTimer::singleShot(a.close_after_ms, socket, [socket] { socket->disconnectFromHost(); });
                return;
            }
        }
    };
    // The lambdas hold `talk`, so the Conversation lives as long as the socket that deleteLater
    // frees.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // bytes_sent_ counts trickled bytes too, but only untrickled answers are refilled here,
    // because the timer drives the others.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, talk, feed](qint64 n) {
        bytes_sent_ += n;
        if (talk->answering && !talk->answer.trickle_ms)
            feed();
    });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, talk, feed] {
        talk->received += socket->readAll();
        // Until the blank line ending the header block arrives, partial headers just accumulate.
        const int end = talk->received.indexOf("\r\n\r\n");
        if (end < 0 || talk->answering)
            return;
        Request r;
        // Splitting on '\n' leaves a '\r' at each line's end, which trimmed() removes.
        const QList<QByteArray> lines = talk->received.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.target = first.value(1);
        qint64 length = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = lines[i].left(colon).trimmed();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            r.headers.append({name, value});
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // The body is not all in yet; for example, with end 40 and length 10, at least 54 bytes
        // must have been received.
        if (talk->received.size() - (end + 4) < length)
            return;
        r.body = talk->received.mid(end + 4, int(length));
        // Removing exactly this request's bytes keeps a pipelined next request at the start of the
        // buffer.
        talk->received.remove(0, end + 4 + int(length));
        requests_.append(r);
        talk->answer = script_(r);
        talk->written = 0;
        talk->answering = true;
        // One byte per tick; endless and close_after_ms play no part on this path.
        if (talk->answer.trickle_ms > 0) {
            auto* timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [socket, talk, timer] {
                if (talk->written >= talk->answer.bytes.size()) {
                    timer->stop();
                    talk->answering = false;
                    return;
                }
                socket->write(talk->answer.bytes.mid(int(talk->written), 1));
                ++talk->written;
            });
            timer->start(talk->answer.trickle_ms);
            return;
        }
        feed();
    });
}

// The config's subjectAltName reads QOVA_TEST_SAN, which issue sets around each signing; ok_ stays
// false if either openssl step fails or ca.pem yields no certificate.
TestCa::TestCa(const QString& name) : dir_(std::make_unique<QTemporaryDir>()) {
    QFile config(dir_->filePath(QStringLiteral("ca.cnf")));
    config.open(QIODevice::WriteOnly);
    config.write(
        "[ca]\ndefault_ca = test_ca\n"
        "[test_ca]\ndatabase = index.txt\nnew_certs_dir = .\nserial = serial\n"
        "default_md = sha256\npolicy = any\nunique_subject = no\n"
        "[any]\ncommonName = supplied\n"
        "[server]\nbasicConstraints = CA:FALSE\nsubjectAltName = ${ENV::QOVA_TEST_SAN}\n");
    config.close();
    // openssl ca needs its database file to exist, even if it is empty.
    QFile(dir_->filePath(QStringLiteral("index.txt"))).open(QIODevice::WriteOnly);
    ok_ = openssl({"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", "ca.key"}) &&
          openssl({"req", "-x509", "-new", "-key", "ca.key", "-subj", "/CN=" + name, "-days", "2", "-addext",
                   "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                   "-out", "ca.pem"});
    if (ok_) {
        const QList<QSslCertificate> ca = QSslCertificate::fromPath(dir_->filePath(QStringLiteral("ca.pem")));
        ok_ = !ca.isEmpty();
        if (ok_)
            ca_ = ca.first();
    }
}

TestCa::~TestCa() = default;

// Runs in the temporary folder so the relative file names land there, with both output channels
// merged so the warning shows openssl's own messages; the wait is capped at 30 s.
bool TestCa::openssl(const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir_->path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("openssl %s: %s", qPrintable(args.join(' ')), p.readAll().constData());
        return false;
    }
    return true;
}

TestCa::Issued TestCa::issue(const QString& host, const QByteArray& not_before, const QByteArray& not_after) {
    Issued out;
    // serial_ also names the files, e.g. the first call makes 1.key, 1.csr and 1.pem.
    const QString n = QString::number(serial_++);
    QFile serial(dir_->filePath(QStringLiteral("serial")));
    serial.open(QIODevice::WriteOnly);
    // Writes the next serial, e.g. after the first call 2 + 4096 = 4098, written as 1002.
    serial.write(QByteArray::number(serial_ + 4096, 16) + "\n");  // an even number of hex digits
    serial.close();
    // A host that parses as an address gets an IP entry, anything else a DNS entry.
    const bool ip = !QHostAddress(host).isNull();
    qputenv("QOVA_TEST_SAN", (ip ? "IP:" : "DNS:") + host.toUtf8());
    const bool made =
        openssl({"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", n + ".key"}) &&
        openssl({"req", "-new", "-key", n + ".key", "-subj", "/CN=" + host, "-out", n + ".csr"}) &&
        openssl({"ca", "-batch", "-notext", "-config", "ca.cnf", "-cert", "ca.pem", "-keyfile", "ca.key",
                 "-extensions", "server", "-startdate", QString::fromLatin1(not_before), "-enddate",
                 QString::fromLatin1(not_after), "-in", n + ".csr", "-out", n + ".pem"});
    qunsetenv("QOVA_TEST_SAN");
    // On failure the chain is empty and the key is null.
    if (!made)
        return out;
    out.chain = QSslCertificate::fromPath(dir_->filePath(n + QStringLiteral(".pem")));
    QFile key(dir_->filePath(n + QStringLiteral(".key")));
    if (key.open(QIODevice::ReadOnly))
        out.key = QSslKey(key.readAll(), QSsl::Ec);
    return out;
}

// Changes the process-wide default, so only sockets configured after this call see the authority.
void TestCa::trust() const {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(ca_);
    QSslConfiguration::setDefaultConfiguration(config);
}
