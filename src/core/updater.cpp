/*
 * Checks an update manifest: check_for_update validates the address and fetches it with a size cap
 * and timeouts, then read_update_manifest turns the reply into a QVariantMap. That map always has
 * ok, plus either a reason or the manifest's fields. Versions are compared as three-number tuples
 * from _normalize_version, and manifest members are read as text whatever their JSON type.
 */
#include "core/updater.h"

#include "core/http_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLocale>
#include <QUrl>

#include <limits>

namespace {

QVariantMap failure(const QString& reason) {
    return {{QStringLiteral("ok"), false}, {QStringLiteral("reason"), reason}};
}

// A manifest member read as text: strings as they are, numbers in their shortest form.
QString member_text(const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::String:
            return v.toString();
        case QJsonValue::Double:
            // Gives the shortest form, so 1.5 becomes "1.5" and 2 becomes "2", and a numeric
            // version still normalises as 1,5,0 or 2,0,0.
            return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        case QJsonValue::Bool:
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Array:
            return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object:
            return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
        // Null and undefined, which is what a missing member gives, come out empty;
        // read_update_manifest then treats that as missing.
        default:
            return QString();
    }
}

}  // namespace

std::array<qint64, 3> _normalize_version(const QString& version) {
    QString text = version.trimmed().toLower();
    int start = 0;
    while (start < text.size() && text.at(start) == QLatin1Char('v'))
        ++start;
    std::array<qint64, 3> out{0, 0, 0};
    size_t filled = 0;
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    for (int i = start; i < text.size() && filled < out.size();) {
        if (!text.at(i).isDigit()) {
            ++i;
            continue;
        }
        qint64 value = 0;
        for (; i < text.size() && text.at(i).isDigit(); ++i) {
            const int d = text.at(i).digitValue();
            // Saturates instead of overflowing: once value*10+d would pass kMax, value stays kMax
            // for the rest of the run.
            value = value > (kMax - d) / 10 ? kMax : value * 10 + d;
        }
        out[filled++] = value;
    }
    return out;
}

bool is_newer_version(const QString& remote_version, const QString& local_version) {
    // std::array compares element by element, so 1.10.0 is newer than 1.9.9, and "1.2" equals
    // "1.2.0", so it is not newer.
    return _normalize_version(remote_version) > _normalize_version(local_version);
}

QVariantMap check_for_update(const QString& current_version, const QString& manifest_url,
                             const UpdateTimeout& timeout) {
    const QString address = manifest_url.trimmed();
    if (address.isEmpty())
        return failure(QStringLiteral("empty_manifest_url"));

    http::Request req;
    req.url = QUrl(address);
    req.connect_timeout_ms = timeout.connect_ms;
    req.read_timeout_ms = timeout.read_ms;
    // A manifest is a few lines; anything larger is not one.
    req.max_response_bytes = 1024 * 1024;
    // A bare word parses as a valid relative URL with no scheme, so the scheme test is needed as
    // well.
    if (!req.url.isValid() || req.url.scheme().isEmpty())
        return failure(QStringLiteral("更新清单地址无效"));

    return read_update_manifest(current_version, http::send(req));
}

QVariantMap read_update_manifest(const QString& current_version, const http::Response& resp) {
    if (resp.transport_failed)
        return failure(resp.error);
    // A 404, for example, gives the reason "http_404"; statuses below 400 go on to parsing.
    if (resp.status >= 400)
        return failure(QStringLiteral("http_") + QString::number(resp.status));

    QJsonObject manifest;
    // An empty or whitespace-only body is not rejected here: manifest stays empty and the check
    // then fails as missing_version.
    if (!resp.body.trimmed().isEmpty()) {
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(resp.body, &err);
        if (err.error != QJsonParseError::NoError)
            return failure(QStringLiteral("更新清单不是有效的 JSON：") + err.errorString());
        if (!doc.isObject())
            return failure(QStringLiteral("更新清单不是 JSON 对象"));
        manifest = doc.object();
    }

    const QString remote = member_text(manifest.value(QStringLiteral("version"))).trimmed();
    if (remote.isEmpty())
        return failure(QStringLiteral("missing_version"));

    // download_url and notes may be empty. force uses QVariant's toBool, so a missing member gives
    // false.
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("has_update"), is_newer_version(remote, current_version)},
            {QStringLiteral("current_version"), current_version},
            {QStringLiteral("remote_version"), remote},
            {QStringLiteral("download_url"),
             member_text(manifest.value(QStringLiteral("download_url"))).trimmed()},
            {QStringLiteral("notes"), member_text(manifest.value(QStringLiteral("notes"))).trimmed()},
            {QStringLiteral("force"), manifest.value(QStringLiteral("force")).toVariant().toBool()}};
}
