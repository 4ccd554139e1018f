#include "core/http_client.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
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
    // of a live peer: TLS done, bytes of the body sent, or the reply's headers. A bodiless call shows no
    // such sign before the reply, so it may wait for both limits together.
    const int first_phase = request.body.isEmpty() ? request.connect_timeout_ms + request.read_timeout_ms
                                                   : request.connect_timeout_ms;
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
    timer.start(first_phase);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();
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
        out.error = reading ? QStringLiteral("读取超时") : QStringLiteral("连接超时");
    } else if (too_large) {
        out.transport_failed = true;
        out.error = QStringLiteral("响应过大");
    } else if (!status.isValid()) {
        out.transport_failed = true;
        out.error = reply->errorString();
    } else {
        out.status = status.toInt();
        out.body = body;
        out.content_type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    }
    delete reply;
    return out;
}

}  // namespace http
