/*
 * Implements the blocking REST client. Each operation builds a JSON body or a query and goes
 * through request, which adds the bearer token, sends the call with http::send and hands the
 * response to read_api_reply. read_api_reply turns it into a payload or a message and sets
 * last_status_code. request also uses that status to decide whether a GET reply is kept while a
 * ReadOnce guard lives. Sign-in replies are reshaped by normalise_login, which stores the token
 * found. Device tokens are sent with sign-ins, code requests and resets, and the ones returned are
 * kept.
 */
#include "core/api_client.h"
#include "core/api_reply.h"
#include "core/device_tokens.h"

#include "core/http_client.h"
#include "core/installation_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QUrl>
#include <QUuid>

namespace {

// "as text": the value converted to text, an empty or absent value becoming "".
QString as_text(const QVariant& v) {
    // An invalid and a null QVariant both give an empty string, so absent optional fields go out
    // as "" in request bodies.
    if (!v.isValid() || v.isNull())
        return QString();
    return v.toString();
}

QString strip_trailing_slashes(QString url) {
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

// A structured detail (a list of validation errors, say) is shown as compact JSON. The server's text
// becomes a message: cut to what a message can show.
QString detail_text(const QVariant& detail) {
    constexpr int kMaxChars = 500;
    const int t = detail.userType();
    // Maps and lists are serialised as compact JSON; any other type, such as a string or number,
    // goes through QVariant::toString.
    QString text = t == QMetaType::QVariantMap || t == QMetaType::QVariantList
                       ? QString::fromUtf8(QJsonDocument::fromVariant(detail).toJson(QJsonDocument::Compact))
                       : detail.toString();
    if (text.size() <= kMaxChars)
        return text;
    // Cuts to 500 UTF-16 units. If the cut leaves the first half of a surrogate pair at the end,
    // that half is dropped so no broken character is shown. A 501-unit text becomes 500 units (or
    // 499) plus "…".
    text.truncate(kMaxChars);
    if (text.at(text.size() - 1).isHighSurrogate())
        text.chop(1);
    return text + QStringLiteral("…");
}

// The device token of a reply, at its top or inside `data` as sign-in replies may nest it.
QString device_token_of(const QVariant& reply) {
    // The top-level device_token wins. The nested one is read only when that one is empty or
    // absent, and a data value that is not a map yields an empty token.
    const QVariantMap m = reply.toMap();
    QString token = as_text(m.value(QStringLiteral("device_token")));
    if (token.isEmpty())
        token = as_text(m.value(QStringLiteral("data")).toMap().value(QStringLiteral("device_token")));
    return token;
}

void add_device_token(QVariantMap& body, const QString& token) {
    // An empty token is left out of the body entirely rather than sent as an empty field.
    if (!token.isEmpty())
        body.insert(QStringLiteral("device_token"), token);
}

// The account type a reset's role text names, as sign-in records have it.
QString type_of_role(const QString& role) {
    // Any role text other than the supplier's, including an unknown one, maps to "user".
    return role == APIClient::role_text(true) ? QStringLiteral("supplier") : QStringLiteral("user");
}

bool truthy(const QVariant& v) {
    // Strings are trimmed and lowercased before comparing, so " TRUE " and "1" count as true while
    // "yes" or "0" do not. JSON booleans and numbers go through QVariant::toBool.
    if (v.userType() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == QLatin1String("1") || s == QLatin1String("true");
    }
    return v.toBool();
}

}  // namespace

APIClient::APIClient(const QString& url) {
    // Base URL precedence: the argument, then the QOVA_API_BASE_URL environment variable, then the
    // installation setting. Each is taken only when non-empty.
    QString chosen = url;
    if (chosen.isEmpty())
        chosen = QString::fromLocal8Bit(qgetenv("QOVA_API_BASE_URL"));
    if (chosen.isEmpty())
        chosen = installation::value(QStringLiteral("api_base_url"));
    base_url = strip_trailing_slashes(chosen);
}

QString APIClient::role_text(bool supplier) {
    return supplier ? QStringLiteral("面料供应商") : QStringLiteral("服装设计师");
}

// A null client makes the guard do nothing. Guards nest through a counter on the client.
APIClient::ReadOnce::ReadOnce(APIClient* client) : client_(client) {
    if (client_)
        ++client_->read_once_;
}

APIClient::ReadOnce::~ReadOnce() {
    // Only the outermost guard, bringing the count back to zero, clears the kept replies. An inner
    // guard ending therefore does not discard replies the outer action still uses.
    if (client_ && --client_->read_once_ == 0)
        client_->kept_reads_.clear();
}

ApiResult APIClient::request(const QByteArray& method, const QString& path, const QString& fallback,
                             const QVariantMap& body, const QUrlQuery& query, qint64 max_reply_bytes) {
    http::Request req;
    req.method = method;
    QUrl url(base_url + path);
    if (!query.isEmpty())
        url.setQuery(query);
    // Keyed by the token too: a sign-in between makes another account's reads.
    const QString read_key = token + QLatin1Char(' ') + url.toString();
    // While a guard lives, any non-GET call clears every kept reply, since it may change what
    // later GETs return. A GET found under the same token and URL returns the kept result and
    // restores its status, so callers reading last_status_code see the original one.
    if (read_once_ > 0) {
        if (method != "GET") {
            kept_reads_.clear();
        } else if (const auto it = kept_reads_.constFind(read_key); it != kept_reads_.cend()) {
            last_status_code = it->status;
            return it->result;
        }
    }
    req.url = url;
    // Content-Type is sent on every call, including GETs that carry no body.
    req.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    if (!token.isEmpty())
        req.headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + token.toUtf8()));
    // Only non-GET calls carry a body. An empty map serialises as "{}", as logout and the other
    // body-less POSTs send.
    if (method != "GET")
        req.body = QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact);
    req.connect_timeout_ms = connect_timeout_ms;
    req.read_timeout_ms = read_timeout_ms;
    // A positive limit overrides the transport's reply cap. It also marks the call as a listing
    // for read_api_reply, which then keeps an object reply as a QJsonObject.
    if (max_reply_bytes > 0)
        req.max_response_bytes = max_reply_bytes;
    // No Accept-Encoding of our own: Qt asks for gzip itself, and inflates the reply only then.

    const ApiResult r = read_api_reply(*this, path, http::send(req), fallback, max_reply_bytes > 0);
    // Only answers are kept: a call that got none is asked again.
    if (read_once_ > 0 && method == "GET" && last_status_code != 0)
        kept_reads_.insert(read_key, {r, last_status_code});
    return r;
}

// Sets client.last_status_code to the HTTP status, or to 0 when nothing usable came back: no
// reply, a reply over the limit, or an unparsable success body.
ApiResult read_api_reply(APIClient& client, const QString& path, const http::Response& resp,
                         const QString& fallback, bool listing) {
    if (resp.transport_failed && resp.over_limit > 0) {
        // A reply came but was not read: not a network fault, and the administrator is told so.
        client.last_status_code = 0;
        // The byte count is rounded up to whole MiB: 805,306,368 bytes shows as 768, and one byte
        // more as 769.
        return {false, QStringLiteral("返回的数据超过本机一次可读取的上限（%1 MB），未能读取")
                           .arg((resp.over_limit + 1024 * 1024 - 1) / (1024 * 1024))};
    }
    if (resp.transport_failed) {
        // No reply at all: a status of 0, so a stale 401 is never read as an expired sign-in.
        client.last_status_code = 0;
        return {false, QStringLiteral("无法连接服务器：") + resp.error};
    }
    client.last_status_code = resp.status;
    // A 401 to /auth/me drops the stored token, so later calls go out without Authorization. A 401
    // on any other path leaves the token in place.
    if (path == QLatin1String("/auth/me") && resp.status == 401)
        client.token.clear();

    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(resp.body, &err);
    // For an error status, a JSON object with a non-null detail supplies the message. An
    // unparsable body, a non-object, or a missing or null detail gives the caller's fallback text.
    // Either way the HTTP status stays in last_status_code.
    if (resp.status >= 400) {
        if (err.error == QJsonParseError::NoError && doc.isObject()) {
            const QVariant detail = doc.object().toVariantMap().value(QStringLiteral("detail"));
            if (detail.isValid() && !detail.isNull())
                return {false, detail_text(detail)};
        }
        return {false, fallback};
    }
    // A success status whose body is not JSON is treated like no reply. Its status of 0 also keeps
    // request from caching it.
    if (err.error != QJsonParseError::NoError) {
        client.last_status_code = 0;
        return {false, QStringLiteral("无法连接服务器：服务器返回的数据无法解析")};
    }
    // Listing replies stay a QJsonObject so visit_items can walk the rows without building a
    // QVariantMap per row. Other replies become QVariant maps, lists or scalars.
    if (listing && doc.isObject())
        return {true, QVariant::fromValue(doc.object())};
    return {true, doc.toVariant()};
}

void ApiResult::visit_items(const QStringList& fields,
                            const std::function<void(const std::vector<QVariant>& values)>& visit) const {
    // One values vector is reused for every item and overwritten field by field, so visit must
    // copy anything it keeps beyond its call.
    std::vector<QVariant> values(size_t(fields.size()));
    const QJsonValue items = payload.userType() == QMetaType::QJsonObject
                                 ? payload.value<QJsonObject>().value(QLatin1String("items"))
                                 : QJsonValue(QJsonValue::Undefined);
    // Without a JSON items array, items() is walked instead. A message payload, such as an error
    // text, yields no items and so no calls.
    if (!items.isArray()) {
        for (const QVariant& item : this->items()) {
            const QVariantMap m = item.toMap();
            for (int k = 0; k < fields.size(); ++k)
                values[size_t(k)] = m.value(fields.at(k));
            visit(values);
        }
        return;
    }
    const QJsonArray rows = items.toArray();
    for (const QJsonValue& item : rows) {
        // A non-object item reads as an empty map reads: every field missing.
        const QJsonObject o = item.toObject();
        for (int k = 0; k < fields.size(); ++k)
            values[size_t(k)] = o.value(fields.at(k)).toVariant();
        visit(values);
    }
}

QVariantMap APIClient::normalise_login(const QVariant& body) {
    QVariantMap reply = body.userType() == QMetaType::QVariantMap ? body.toMap() : QVariantMap();
    const QVariant inner = reply.value(QStringLiteral("data"));
    // The nested data map replaces the top level only when it looks like the sign-in record
    // itself, having type, token, access_token or user. For example,
    // {"data":{"token":"t","user":{...}}} is read from the inner map.
    // {"token":"t","data":{"username":"a"}} stays at the top, and its data becomes the account.
    if (inner.userType() == QMetaType::QVariantMap) {
        const QVariantMap m = inner.toMap();
        if (m.contains(QStringLiteral("type")) || m.contains(QStringLiteral("token")) ||
            m.contains(QStringLiteral("access_token")) || m.contains(QStringLiteral("user")))
            reply = m;
    }
    // token wins over access_token. The member token is overwritten even when neither is present,
    // clearing any earlier token.
    QString found = as_text(reply.value(QStringLiteral("token")));
    if (found.isEmpty())
        found = as_text(reply.value(QStringLiteral("access_token")));
    token = found;

    QVariantMap account;
    // The account is the data map if there is one, else the first non-empty user or profile map.
    // With none of these it stays empty.
    const QVariant data = reply.value(QStringLiteral("data"));
    if (data.userType() == QMetaType::QVariantMap) {
        account = data.toMap();
    } else {
        for (const char* key : {"user", "profile"}) {
            const QVariant v = reply.value(QLatin1String(key));
            if (v.userType() == QMetaType::QVariantMap && !v.toMap().isEmpty()) {
                account = v.toMap();
                break;
            }
        }
    }
    // An is_admin flag at either level makes the account an administrator.
    const bool is_admin =
        truthy(reply.value(QStringLiteral("is_admin"))) || truthy(account.value(QStringLiteral("is_admin")));
    QString type = as_text(reply.value(QStringLiteral("type")));
    bool admin = is_admin;
    // Without a type, an administrator is a user, and otherwise a non-empty company_name marks a
    // supplier. For example, {"user":{"company_name":"X"}} gives type supplier with is_admin
    // false.
    if (type.isEmpty()) {
        if (is_admin)
            type = QStringLiteral("user");
        else if (!as_text(account.value(QStringLiteral("company_name"))).isEmpty())
            type = QStringLiteral("supplier");
        else
            type = QStringLiteral("user");
    }
    // An explicit type "admin" is recorded as a user with is_admin true, so the record never
    // carries type admin.
    if (type == QLatin1String("admin")) {
        type = QStringLiteral("user");
        admin = true;
    }
    QVariantMap out{{QStringLiteral("type"), type},
                    {QStringLiteral("data"), account},
                    {QStringLiteral("is_admin"), admin}};
    // The token key is present only when a token was found.
    if (!found.isEmpty())
        out.insert(QStringLiteral("token"), found);
    return out;
}

ApiResult APIClient::login_password(const QString& username, const QString& password) {
    QVariantMap body{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
    if (device_tokens)
        add_device_token(body, device_tokens->for_login(username));
    ApiResult r = request("POST", QStringLiteral("/auth/login/password"), QStringLiteral("登录失败"), body);
    if (!r.ok)
        return r;
    // The device token is read from the raw reply before normalise_login, which may keep only the
    // inner data map and drop a top-level device_token. It is then kept under the username, phone
    // and type of the normalised record.
    const QString device = device_token_of(r.payload);
    r.payload = normalise_login(r.payload);
    if (device_tokens && !device.isEmpty()) {
        const QVariantMap record = r.map();
        const QVariantMap account = record.value(QStringLiteral("data")).toMap();
        device_tokens->keep(as_text(account.value(QStringLiteral("username"))),
                            as_text(account.value(QStringLiteral("phone"))),
                            as_text(record.value(QStringLiteral("type"))), device);
    }
    return r;
}

ApiResult APIClient::redeem_card(const QString& card_code) {
    return request("POST", QStringLiteral("/recharge/redeem"), QStringLiteral("充值失败"),
                   {{QStringLiteral("card_code"), card_code}});
}

ApiResult APIClient::get_me() {
    return request("GET", QStringLiteral("/auth/me"), QStringLiteral("获取用户信息失败"));
}

ApiResult APIClient::get_my_transactions(int limit) {
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    return request("GET", QStringLiteral("/transactions/my"), QStringLiteral("获取交易记录失败"), {}, q);
}

ApiResult APIClient::billing_precharge(const QString& scene, double amount, const QString& repeated_id) {
    // A fresh UUID is the request id unless a retried one is given. Resending after a lost answer
    // thus names the same hold.
    const QString request_id =
        repeated_id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : repeated_id;
    return request("POST", QStringLiteral("/billing/precharge"), QStringLiteral("预扣费失败"),
                   {{QStringLiteral("scene"), scene},
                    {QStringLiteral("amount"), amount},
                    {QStringLiteral("request_id"), request_id}});
}

ApiResult APIClient::billing_finalize(qint64 billing_id, bool success, const QString& reason) {
    return request("POST", QStringLiteral("/billing/finalize"), QStringLiteral("结算失败"),
                   {{QStringLiteral("billing_id"), billing_id},
                    {QStringLiteral("success"), success},
                    {QStringLiteral("reason"), reason}});
}

ApiResult APIClient::admin_get_users() {
    return request("GET", QStringLiteral("/admin/users"), QStringLiteral("获取用户列表失败"), {}, {},
                   listing_reply_bytes);
}

ApiResult APIClient::admin_topup_user(qint64 user_id, double amount, const QString& description) {
    // An empty description is replaced by the default text too, not only an omitted one.
    const QString text = description.isEmpty() ? QStringLiteral("管理员手动充值") : description;
    return request("POST", QStringLiteral("/admin/users/%1/topup").arg(user_id),
                   QStringLiteral("用户充值失败"),
                   {{QStringLiteral("amount"), amount}, {QStringLiteral("description"), text}});
}

ApiResult APIClient::admin_get_transactions(std::optional<int> limit) {
    QUrlQuery q;
    // Without a limit no limit parameter is sent, leaving the count to the server.
    if (limit)
        q.addQueryItem(QStringLiteral("limit"), QString::number(*limit));
    return request("GET", QStringLiteral("/admin/transactions"), QStringLiteral("获取交易记录失败"), {}, q,
                   listing_reply_bytes);
}

ApiResult APIClient::admin_get_cards(std::optional<double> amount, const QString& keyword) {
    QUrlQuery q;
    if (amount) {
        // A decimal number, such as 50.0.
        QString text = QString::number(*amount, 'g', QLocale::FloatingPointShortest);
        if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
            text += QStringLiteral(".0");
        q.addQueryItem(QStringLiteral("amount"), text);
    }
    if (!keyword.isEmpty())
        q.addQueryItem(QStringLiteral("keyword"), QString::fromLatin1(QUrl::toPercentEncoding(keyword)));
    return request("GET", QStringLiteral("/admin/cards"), QStringLiteral("获取卡密列表失败"), {}, q,
                   listing_reply_bytes);
}

ApiResult APIClient::admin_generate_cards(double amount, int count) {
    return request("POST", QStringLiteral("/admin/cards/generate"), QStringLiteral("生成卡密失败"),
                   {{QStringLiteral("amount"), amount}, {QStringLiteral("count"), count}});
}

ApiResult APIClient::admin_get_settings() {
    return request("GET", QStringLiteral("/admin/settings"), QStringLiteral("获取系统配置失败"));
}

ApiResult APIClient::admin_set_setting(const QVariant& key, const QVariant& value) {
    // Key and value go as text: a number 5 is sent as "5", and a null value as "".
    return request("POST", QStringLiteral("/admin/settings"), QStringLiteral("保存系统配置失败"),
                   {{QStringLiteral("key"), as_text(key)}, {QStringLiteral("value"), as_text(value)}});
}

ApiResult APIClient::admin_security_overview(int minutes) {
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("minutes"), QString::number(minutes));
    return request("GET", QStringLiteral("/admin/security/overview"), QStringLiteral("获取安全概览失败"), {},
                   q);
}

ApiResult APIClient::admin_security_top_ips(int minutes, int limit) {
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("minutes"), QString::number(minutes));
    q.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    return request("GET", QStringLiteral("/admin/security/top-ips"), QStringLiteral("获取安全IP失败"), {}, q);
}

ApiResult APIClient::admin_security_events(int minutes, int limit) {
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("minutes"), QString::number(minutes));
    q.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    return request("GET", QStringLiteral("/admin/security/events"), QStringLiteral("获取安全事件失败"), {},
                   q);
}

ApiResult APIClient::sms_send(const QString& phone, const QString& purpose) {
    QVariantMap body{{QStringLiteral("phone"), phone}, {QStringLiteral("purpose"), purpose}};
    // A registration is no account of this device's yet.
    if (device_tokens && purpose != QLatin1String("register"))
        add_device_token(body, device_tokens->for_phone(phone));
    return request("POST", QStringLiteral("/auth/sms/send"), QStringLiteral("验证码发送失败"), body);
}

ApiResult APIClient::logout() {
    // The token is cleared only after the request, so the logout call itself still carries the
    // Authorization header.
    const ApiResult r = request("POST", QStringLiteral("/auth/logout"), QStringLiteral("退出登录失败"));
    token.clear();
    return r;
}

ApiResult APIClient::register_account(const QString& role, const QVariant& username, const QVariant& phone,
                                      const QVariant& email, const QVariant& password, const QVariant& code) {
    return request("POST", QStringLiteral("/auth/register"), QStringLiteral("注册失败"),
                   {{QStringLiteral("role"), role},
                    {QStringLiteral("username"), as_text(username)},
                    {QStringLiteral("phone"), as_text(phone)},
                    {QStringLiteral("email"), as_text(email)},
                    {QStringLiteral("password"), as_text(password)},
                    {QStringLiteral("code"), as_text(code)}});
}

ApiResult APIClient::reset_password(const QString& role, const QVariant& phone, const QVariant& new_password,
                                    const QVariant& code) {
    // The same phone text and the account type derived from the role key both the device token
    // sent and the one kept. The kept entry has no username, since a reset knows only the phone.
    const QString phone_text = as_text(phone);
    QVariantMap body{{QStringLiteral("role"), role},
                     {QStringLiteral("phone"), phone_text},
                     {QStringLiteral("new_password"), as_text(new_password)},
                     {QStringLiteral("code"), as_text(code)}};
    if (device_tokens)
        add_device_token(body, device_tokens->for_phone(phone_text, type_of_role(role)));
    const ApiResult r =
        request("POST", QStringLiteral("/auth/password/reset"), QStringLiteral("密码重置失败"), body);
    // A failed reset keeps nothing, even if its error body held a device token.
    const QString device = r.ok ? device_token_of(r.payload) : QString();
    if (device_tokens && !device.isEmpty())
        device_tokens->keep(QString(), phone_text, type_of_role(role), device);
    return r;
}

ApiResult APIClient::supplier_get_my_fabrics() {
    return request("GET", QStringLiteral("/supplier/fabrics/my"), QStringLiteral("获取面料列表失败"));
}

ApiResult APIClient::supplier_add_fabric(const QVariant& name, const QVariant& fabric_no,
                                         const QVariant& image_path, const QVariant& composition,
                                         const QVariant& weight, const QVariant& width,
                                         const QVariant& size) {
    return request("POST", QStringLiteral("/supplier/fabrics"), QStringLiteral("上传面料失败"),
                   {{QStringLiteral("name"), as_text(name)},
                    {QStringLiteral("fabric_no"), as_text(fabric_no)},
                    {QStringLiteral("image_path"), as_text(image_path)},
                    {QStringLiteral("composition"), as_text(composition)},
                    {QStringLiteral("weight"), as_text(weight)},
                    {QStringLiteral("width"), as_text(width)},
                    {QStringLiteral("size"), as_text(size)}});
}

ApiResult APIClient::update_user_profile(const QVariant& company_name, const QVariant& position,
                                         const QVariant& contact_info) {
    return request("POST", QStringLiteral("/auth/profile/user"), QStringLiteral("保存资料失败"),
                   {{QStringLiteral("company_name"), as_text(company_name)},
                    {QStringLiteral("position"), as_text(position)},
                    {QStringLiteral("contact_info"), as_text(contact_info)}});
}

ApiResult APIClient::update_supplier_profile(const QVariant& company_name, const QVariant& contact_info,
                                             const QVariant& qualification) {
    return request("POST", QStringLiteral("/auth/profile/supplier"), QStringLiteral("保存资料失败"),
                   {{QStringLiteral("company_name"), as_text(company_name)},
                    {QStringLiteral("contact_info"), as_text(contact_info)},
                    {QStringLiteral("qualification"), as_text(qualification)}});
}

ApiResult APIClient::change_password(const QVariant& old_password, const QVariant& new_password) {
    return request("POST", QStringLiteral("/auth/password/change"), QStringLiteral("密码修改失败"),
                   {{QStringLiteral("old_password"), as_text(old_password)},
                    {QStringLiteral("new_password"), as_text(new_password)}});
}

ApiResult APIClient::auth_get_setting(const QString& key) {
    // The key is percent-encoded, so a "/" in it becomes %2F and does not start a new path
    // segment.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(key));
    return request("GET", QStringLiteral("/auth/settings/") + segment, QStringLiteral("获取配置失败"));
}

ApiResult APIClient::auth_set_setting(const QVariant& key, const QVariant& value) {
    return request("POST", QStringLiteral("/auth/settings"), QStringLiteral("保存配置失败"),
                   {{QStringLiteral("key"), as_text(key)}, {QStringLiteral("value"), as_text(value)}});
}
