#include "core/http_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>

#include <cstring>
#include <memory>
#include <vector>

namespace http {
namespace {

void use_system_proxy() {
    static const bool once = [] {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        return true;
    }();
    Q_UNUSED(once);
}

// One manager per thread, for GETs and POSTs alike, so its connections and TLS sessions are kept
// per peer; worker threads get their own.
QNetworkAccessManager* thread_manager() {
    static QThreadStorage<QNetworkAccessManager*> storage;
    if (!storage.hasLocalData()) {
        use_system_proxy();
        storage.setLocalData(new QNetworkAccessManager);
    }
    return storage.localData();
}

struct BusyHooks {
    std::function<void()> begin;
    std::function<void()> end;
};

BusyHooks& busy_hooks() {
    static BusyHooks hooks;
    return hooks;
}

// Busy for the lifetime of one call on the main thread.
struct BusyScope {
    bool on = false;
    BusyScope() {
        const QCoreApplication* app = QCoreApplication::instance();
        on = app && QThread::currentThread() == app->thread() && busy_hooks().begin;
        if (on)
            busy_hooks().begin();
    }
    ~BusyScope() {
        if (on && busy_hooks().end)
            busy_hooks().end();
    }
};

bool is_loopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

int effective_port(const QUrl& url) {
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

bool same_origin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           effective_port(a) == effective_port(b);
}

QString origin_text(const QUrl& url) {
    return QStringLiteral("%1://%2:%3").arg(url.scheme(), url.host()).arg(effective_port(url));
}

// What a refused certificate says to whoever set the server up.
QString certificate_text(const QList<QSslError>& errors) {
    QStringList causes;
    for (const QSslError& e : errors) {
        QString cause;
        switch (e.error()) {
            case QSslError::CertificateExpired:
                cause = QStringLiteral("服务器证书已过期");
                break;
            case QSslError::CertificateNotYetValid:
                cause = QStringLiteral("服务器证书尚未生效");
                break;
            case QSslError::HostNameMismatch:
                cause = QStringLiteral("服务器证书与所连接的地址不符");
                break;
            case QSslError::SelfSignedCertificate:
            case QSslError::SelfSignedCertificateInChain:
            case QSslError::UnableToGetIssuerCertificate:
            case QSslError::UnableToGetLocalIssuerCertificate:
            case QSslError::UnableToVerifyFirstCertificate:
            case QSslError::CertificateUntrusted:
            case QSslError::InvalidCaCertificate:
                cause = QStringLiteral("服务器证书的签发者不受信任");
                break;
            case QSslError::CertificateRevoked:
                cause = QStringLiteral("服务器证书已被吊销");
                break;
            default:
                cause = QStringLiteral("服务器证书无效");
                break;
        }
        if (!causes.contains(cause))
            causes << cause;
    }
    return QStringLiteral("安全连接失败：") + causes.join(QStringLiteral("；"));
}

// Short texts for the failures a user meets most; Qt's own (English) text only for the rare rest.
QString failure_text(QNetworkReply* reply, const QList<QSslError>& ssl_errors) {
    if (!ssl_errors.isEmpty())
        return certificate_text(ssl_errors);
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
            return QStringLiteral("安全连接失败：握手失败");
        default:
            return reply->errorString();
    }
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

// The reply's body, held once: a declared length is checked before anything is read and then read
// straight into its one buffer; a body of unknown length is kept in pieces, checked as they come, and
// joined once at the end.
class BodyReader {
  public:
    explicit BodyReader(qint64 limit) : limit_(limit) {}

    // False when the declared length is over the limit.
    bool expect(qint64 declared) {
        if (declared > limit_)
            return false;
        if (declared > 0 && whole_.isEmpty() && pieces_.empty()) {
            whole_.resize(static_cast<int>(declared));
            declared_ = declared;
        }
        return true;
    }

    // False when the body grew over the limit.
    bool read(QNetworkReply* reply) {
        for (;;) {
            const qint64 available = reply->bytesAvailable();
            if (available <= 0)
                return true;
            if (declared_ >= 0 && filled_ < declared_) {
                const qint64 n = reply->read(whole_.data() + filled_, declared_ - filled_);
                if (n <= 0)
                    return true;
                filled_ += n;
                continue;
            }
            if (filled_ + available > limit_)
                return false;
            QByteArray piece = reply->read(available);
            filled_ += piece.size();
            pieces_.push_back(std::move(piece));
        }
    }

    qint64 size() const { return filled_; }

    QByteArray take() {
        if (declared_ >= 0 && pieces_.empty()) {
            whole_.resize(static_cast<int>(filled_));
            return std::move(whole_);
        }
        if (declared_ < 0 && pieces_.size() == 1)
            return std::move(pieces_.front());
        QByteArray out;
        out.reserve(static_cast<int>(filled_));
        out.append(whole_.constData(), static_cast<int>(qMin<qint64>(filled_, whole_.size())));
        for (const QByteArray& p : pieces_)
            out.append(p);
        return out;
    }

  private:
    qint64 limit_;
    qint64 declared_ = -1;
    qint64 filled_ = 0;
    QByteArray whole_;
    std::vector<QByteArray> pieces_;
};

struct Hop {
    QByteArray method;
    QUrl url;
    QByteArray body;
};

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

constexpr int kMaxRedirects = 5;
// No single reply may be larger than a QByteArray can hold.
constexpr qint64 kLargestBody = (1LL << 31) - 64;

}  // namespace

QString refused_address(const QUrl& url) {
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QStringLiteral("服务器地址无效：%1")
            .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
    if (scheme == QLatin1String("http") && !is_loopback(url.host()))
        return QStringLiteral(
                   "不安全的服务器地址：%1 使用未加密的 http，只有本机地址可以这样连接，请改用 https")
            .arg(origin_text(url));
    return QString();
}

void set_busy_hooks(std::function<void()> begin, std::function<void()> end) {
    busy_hooks() = {std::move(begin), std::move(end)};
}

Response send(const Request& request) {
    Response out;
    const QString refused = refused_address(request.url);
    if (!refused.isEmpty()) {
        out.transport_failed = true;
        out.error = refused;
        return out;
    }
    const BusyScope busy;
    const qint64 limit = qMin(request.max_response_bytes, kLargestBody);
    // One deadline for the whole call, redirects included.
    const QDeadlineTimer deadline(qint64(request.connect_timeout_ms) + request.read_timeout_ms);
    Hop hop{request.method, request.url, request.body};

    for (int redirects = 0;; ++redirects) {
        QNetworkRequest req(hop.url);
        for (const auto& h : request.headers)
            req.setRawHeader(h.first, h.second);
        // Followed here, and only within the origin asked: a redirect elsewhere would carry the
        // Authorization and key headers to whoever it names.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        if (hop.url.scheme() == QLatin1String("https")) {
            // A new connection to a peer seen before resumes its TLS session: one round trip, not two.
            QSslConfiguration tls = req.sslConfiguration();
            tls.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
            req.setSslConfiguration(tls);
        }

        QNetworkReply* reply = nullptr;
        std::unique_ptr<OnceBody> once;
        if (hop.body.isEmpty() && hop.method == "GET") {
            reply = thread_manager()->get(req);
        } else {
            // Told its length and not to buffer, Qt streams the body rather than copy it into a
            // rewindable buffer; the body cannot be re-sent (see OnceBody).
            req.setHeader(QNetworkRequest::ContentLengthHeader, hop.body.size());
            req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
            once = std::make_unique<OnceBody>(hop.body);
            reply = thread_manager()->sendCustomRequest(req, hop.method, once.get());
        }
        // Qt's network thread stops reading once this much waits unread, so the size checks below bound
        // memory even when a peer streams faster than this thread takes the data.
        reply->setReadBufferSize(1 << 20);

        QEventLoop loop;
        QTimer whole_call;
        whole_call.setSingleShot(true);
        QTimer connecting;
        connecting.setSingleShot(true);
        bool timed_out = false;
        bool too_large = false;
        bool reading = false;
        QList<QSslError> ssl_errors;
        BodyReader body(limit);

        const auto stop = [&] {
            timed_out = true;
            reply->abort();
        };
        QObject::connect(&whole_call, &QTimer::timeout, reply, stop);
        QObject::connect(&connecting, &QTimer::timeout, reply, stop);
        // Qt does not report the moment a connection stands; the first sign of a live peer (TLS done,
        // bytes of the body sent, the reply's headers) ends the connect phase.
        // From then on the reply has its own limit, never past the whole call's.
        const auto connected = [&] {
            if (reading)
                return;
            reading = true;
            connecting.stop();
            if (deadline.remainingTime() > request.read_timeout_ms)
                whole_call.start(request.read_timeout_ms);
        };
        QObject::connect(reply, &QNetworkReply::encrypted, &loop, connected);
        QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, [&](qint64 sent, qint64) {
            if (sent > 0)
                connected();
        });
        QObject::connect(reply, &QNetworkReply::sslErrors, &loop,
                         [&](const QList<QSslError>& errors) { ssl_errors = errors; });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
            connected();
            bool known = false;
            const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && !body.expect(declared)) {
                too_large = true;
                reply->abort();
            }
        });
        QObject::connect(reply, &QIODevice::readyRead, &loop, [&] {
            connected();
            if (too_large || timed_out)
                return;
            if (!body.read(reply)) {
                too_large = true;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        whole_call.start(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        // Only a call with a body gives a sign of its connection in time (a GET's first sign may be its
        // answer); a GET is bounded by the whole call's deadline alone.
        if (!hop.body.isEmpty())
            connecting.start(request.connect_timeout_ms);
        if (!reply->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        whole_call.stop();
        connecting.stop();
        if (!too_large && !timed_out && !body.read(reply))
            too_large = true;

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Qt's own Location reading drops relative addresses.
        const QUrl location = hop.url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
        const bool redirected = !timed_out && !too_large && status.isValid() && is_redirect(status.toInt()) &&
                                reply->hasRawHeader("Location");
        if (timed_out) {
            out.transport_failed = true;
            out.timed_out = true;
            out.error =
                reading || hop.body.isEmpty() ? QStringLiteral("服务器响应超时") : QStringLiteral("连接超时");
        } else if (too_large) {
            out.transport_failed = true;
            out.too_large = true;
            out.error = QStringLiteral("响应过大");
            out.over_limit = request.max_response_bytes;
        } else if (!status.isValid()) {
            out.transport_failed = true;
            out.error = failure_text(reply, ssl_errors);
        } else if (!redirected) {
            out.status = status.toInt();
            out.body = body.take();
            out.content_type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        }
        delete reply;
        if (!redirected)
            return out;

        if (!same_origin(location, request.url) || !location.isValid()) {
            out.transport_failed = true;
            out.error = QStringLiteral("服务器要求转到另一地址（%1），为保护账号信息未跟随")
                            .arg(location.isValid() ? origin_text(location) : QStringLiteral("无效地址"));
            return out;
        }
        if (redirects >= kMaxRedirects) {
            out.transport_failed = true;
            out.error = QStringLiteral("服务器转向次数过多");
            return out;
        }
        // As browsers do: 307 and 308 repeat the call as it was, the others become a GET.
        const int code = status.toInt();
        if (code != 307 && code != 308 && hop.method != "HEAD") {
            hop.method = "GET";
            hop.body.clear();
        }
        hop.url = location;
    }
}

}  // namespace http
