#include "core/http_client.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadStorage>
#include <QTimer>

namespace http {
namespace {

// A manager lives in the thread that uses it; worker threads get their own.
QNetworkAccessManager* thread_manager() {
    static QThreadStorage<QNetworkAccessManager*> storage;
    if (!storage.hasLocalData()) {
        static const bool proxy_once = [] {
            QNetworkProxyFactory::setUseSystemConfiguration(true);
            return true;
        }();
        Q_UNUSED(proxy_once);
        storage.setLocalData(new QNetworkAccessManager);
    }
    return storage.localData();
}

}  // namespace

Response send(const Request& request) {
    Response out;
    QNetworkRequest req(request.url);
    for (const auto& h : request.headers)
        req.setRawHeader(h.first, h.second);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    QNetworkAccessManager* nam = thread_manager();
    QNetworkReply* reply = request.body.isEmpty() && request.method == "GET"
                               ? nam->get(req)
                               : nam->sendCustomRequest(req, request.method, request.body);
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
