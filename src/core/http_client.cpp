#include "core/http_client.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QThreadStorage>
#include <QTimer>

#include <cstring>
#include <memory>

namespace http {
namespace {

void use_system_proxy() {
    static const bool once = [] {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        return true;
    }();
    Q_UNUSED(once);
}

// A manager lives in the thread that uses it; worker threads get their own.
QNetworkAccessManager* thread_manager() {
    static QThreadStorage<QNetworkAccessManager*> storage;
    if (!storage.hasLocalData()) {
        use_system_proxy();
        storage.setLocalData(new QNetworkAccessManager);
    }
    return storage.localData();
}

// Short texts for the failures a user meets most; Qt's own (English) text only for the rare rest.
QString failure_text(QNetworkReply* reply) {
    switch (reply->error()) {
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("连接被拒绝");
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("找不到服务器");
        case QNetworkReply::TimeoutError:
            return QStringLiteral("连接超时");
        // A dropped POST arrives as a failed re-send (its body is sent once, see OnceBody), which Qt
        // words as "Unknown error"; to the user it is the same drop a GET reports.
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::ContentReSendError:
            return QStringLiteral("连接被服务器关闭");
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("安全连接失败");
        default:
            return reply->errorString();
    }
}

// A call without a body gives no sign that its connection stands before the reply comes (a reused
// connection not even a TLS handshake). A bare TCP connection to the same first hop (the proxy, when
// one is used) stands in for that sign. nullptr when the first hop is not known.
std::unique_ptr<QTcpSocket> connect_probe(const QUrl& url) {
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return nullptr;
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    QString host = url.host();
    quint16 port = static_cast<quint16>(url.port(scheme == QLatin1String("https") ? 443 : 80));
    if (!proxies.isEmpty() && (proxies.first().type() == QNetworkProxy::HttpProxy ||
                               proxies.first().type() == QNetworkProxy::Socks5Proxy)) {
        host = proxies.first().hostName();
        port = proxies.first().port();
    } else if (!proxies.isEmpty() && proxies.first().type() != QNetworkProxy::NoProxy &&
               proxies.first().type() != QNetworkProxy::DefaultProxy) {
        return nullptr;
    }
    auto probe = std::make_unique<QTcpSocket>();
    probe->setProxy(QNetworkProxy::NoProxy);
    probe->connectToHost(host, port);
    return probe;
}

// A request body that can be read once and never rewound. When a connection drops after the body went
// out, Qt re-sends the request on a new connection as long as it can rewind the body; a peer that did the
// work before dropping would then see the same POST twice. Refusing the rewind turns that into a failure
// of this one attempt, which the caller counts and retries as it chooses.
class OnceBody : public QIODevice {
  public:
    explicit OnceBody(const QByteArray& data) : data_(data) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return data_.size() - pos_ + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return pos_ >= data_.size() && QIODevice::bytesAvailable() == 0; }

  protected:
    qint64 readData(char* out, qint64 max) override {
        const qint64 n = qMin(max, data_.size() - pos_);
        memcpy(out, data_.constData() + pos_, static_cast<size_t>(n));
        pos_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    QByteArray data_;
    qint64 pos_ = 0;
};

}  // namespace

Response send(const Request& request) {
    Response out;
    QNetworkRequest req(request.url);
    for (const auto& h : request.headers)
        req.setRawHeader(h.first, h.second);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    QNetworkReply* reply = nullptr;
    std::unique_ptr<QNetworkAccessManager> own_manager;
    std::unique_ptr<OnceBody> once;
    if (request.body.isEmpty() && request.method == "GET") {
        reply = thread_manager()->get(req);
    } else {
        // Sent once: on a connection of its own (a kept-alive one may be closing under us, which Qt
        // would paper over with a re-send), closed after the reply, with a body that cannot be re-sent.
        // Told its length and not to buffer, Qt streams the body rather than copy it into a rewindable
        // buffer.
        use_system_proxy();
        own_manager = std::make_unique<QNetworkAccessManager>();
        req.setRawHeader("Connection", "close");
        req.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
        req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        once = std::make_unique<OnceBody>(request.body);
        reply = own_manager->sendCustomRequest(req, request.method, once.get());
    }
    // Qt's network thread stops reading once this much waits unread, so the size cap below bounds
    // memory even when a peer streams faster than this thread takes the data.
    reply->setReadBufferSize(1 << 20);

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timed_out = false;
    bool too_large = false;
    bool reading = false;
    QByteArray body;

    // Qt does not report the moment a connection stands, so the connect phase ends with the first sign
    // of a live peer: TLS done, bytes of the body sent, the reply's headers, or the probe connected.
    auto enter_reading = [&] {
        reading = true;
        timer.start(request.read_timeout_ms);
    };
    QObject::connect(&timer, &QTimer::timeout, reply, [&] {
        timed_out = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::encrypted, &loop, enter_reading);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, [&](qint64 sent, qint64) {
        if (sent > 0)
            enter_reading();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, enter_reading);
    std::unique_ptr<QTcpSocket> probe;
    if (request.body.isEmpty())
        probe = connect_probe(request.url);
    if (probe) {
        QObject::connect(probe.get(), &QTcpSocket::connected, &loop, [&] {
            enter_reading();
            probe->abort();
        });
    }
    QObject::connect(reply, &QIODevice::readyRead, &loop, [&] {
        enter_reading();
        const QByteArray chunk = reply->readAll();
        if (body.size() + chunk.size() > request.max_response_bytes) {
            too_large = true;
            reply->abort();
            return;
        }
        body += chunk;
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Without any sign to wait for, a slow reply must not be cut at the connect limit.
    const bool has_sign = probe || !request.body.isEmpty();
    timer.start(has_sign ? request.connect_timeout_ms : request.connect_timeout_ms + request.read_timeout_ms);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    if (probe) {
        probe->disconnect();
        probe->abort();
    }
    if (!too_large && !timed_out) {
        const QByteArray rest = reply->readAll();
        if (body.size() + rest.size() > request.max_response_bytes)
            too_large = true;
        else
            body += rest;
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (timed_out) {
        out.transport_failed = true;
        out.timed_out = true;
        out.error = reading ? QStringLiteral("服务器响应超时") : QStringLiteral("连接超时");
    } else if (too_large) {
        out.transport_failed = true;
        out.error = QStringLiteral("响应过大");
        out.over_limit = request.max_response_bytes;
    } else if (!status.isValid()) {
        out.transport_failed = true;
        out.error = failure_text(reply);
    } else {
        out.status = status.toInt();
        out.body = body;
        out.content_type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    }
    delete reply;
    return out;
}

}  // namespace http
