#include "core/sms_service.h"

#include "core/http_client.h"
#include "core/installation_settings.h"

#include <QRandomGenerator>
#include <QUrl>

namespace {

const char kUserAgent[] =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

QByteArray encoded(const QString& text) {
    return QUrl::toPercentEncoding(text);
}

}  // namespace

SMSService::SMSService(const QString& template_id_, const QString& api_key_)
    : template_id(template_id_), api_key(api_key_) {}

QString SMSService::generate_code(int length) const {
    QString code;
    for (int i = 0; i < length; ++i)
        code += QChar(QLatin1Char('0' + static_cast<char>(QRandomGenerator::system()->bounded(10))));
    return code;
}

void SMSService::store_code(const QString& phone, const QString& code) {
    const QDateTime now = clock();
    verification_codes.insert(phone.trimmed(), {code, now, now.addSecs(code_expire_seconds)});
}

bool SMSService::verify_code(const QString& phone, const QString& code) const {
    const auto it = verification_codes.constFind(phone.trimmed());
    if (it == verification_codes.constEnd())
        return false;
    if (clock() > it->expires_at)
        return false;
    return it->code == code;
}

std::pair<bool, QString> SMSService::send_verification_code(const QString& phone, const QString& app_name) {
    Q_UNUSED(app_name);
    const QString number = phone.trimmed();
    const QString code = generate_code(6);
    // The sign name is fixed; only the push address and the template id belong to the installation.
    const QString sign = QStringLiteral("岚梭");

    QByteArray base = installation::value(QStringLiteral("sms_push_base_url")).toUtf8();
    while (base.endsWith('/'))
        base.chop(1);
    // Phone and code are digits and pass unchanged; encoding them anyway keeps a stray character
    // from adding a parameter of its own.
    const QByteArray target = base + "/send/" + encoded(template_id) + "?name=" + encoded(sign) +
                              "&code=" + encoded(code) + "&targets=" + encoded(number);

    http::Request req;
    req.url = QUrl::fromEncoded(target, QUrl::StrictMode);
    req.headers.append(qMakePair(QByteArray("User-Agent"), QByteArray(kUserAgent)));
    req.connect_timeout_ms = connect_timeout_ms;
    req.read_timeout_ms = read_timeout_ms;
    req.max_response_bytes = 1024 * 1024;
    if (!req.url.isValid() || req.url.scheme().isEmpty())
        return {false, QStringLiteral("短信服务地址无效")};

    const http::Response resp = http::send(req);
    if (resp.transport_failed)
        return {false, resp.error};
    if (resp.status != 200)
        return {false, QStringLiteral("HTTP错误: ") + QString::number(resp.status)};
    store_code(number, code);
    return {true, code};
}

SMSService& sms_service() {
    static SMSService service;
    return service;
}
