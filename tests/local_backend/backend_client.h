#pragma once

#include "backend_process.h"

#include "core/api_client.h"

#include <QJsonDocument>
#include <QVariantMap>

#include <httplib.h>

#include <memory>
#include <string>

// Raw calls for what APIClient cannot send (a request id twice, broken bodies) and sign-in shortcuts.
struct RawReply {
    int status = 0;  // 0: no reply
    QVariant json;
    std::string body;

    QString detail() const { return json.toMap().value(QStringLiteral("detail")).toString(); }
};

// `from`: the loopback address to call from (127.0.0.x are all this machine's), empty for any.
inline RawReply raw_call(int port, const std::string& method, const std::string& path,
                         const std::string& body = {}, const std::string& token = {},
                         const std::string& type = "application/json", const std::string& from = {}) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(30, 0);
    if (!from.empty())
        cli.set_interface(from);
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    // The body streams from the caller's string. Handed over whole, the library copies it again after
    // connecting; for a large body on a busy machine that copy can outlast the server's wait for
    // a request on a fresh connection, and the server rightly drops the silent connection.
    const auto provide = [&body](size_t offset, size_t length, httplib::DataSink& sink) {
        return sink.write(body.data() + offset, length);
    };
    httplib::Result res = method == "GET" ? cli.Get(path.c_str(), headers)
                          : body.empty()
                              ? cli.Post(path.c_str(), headers, body, type.c_str())
                              : cli.Post(path.c_str(), headers, body.size(), provide, type.c_str());
    RawReply out;
    if (!res)
        return out;
    out.status = res->status;
    out.body = res->body;
    out.json = QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).toVariant();
    return out;
}

// The push route called as the application's SMS service calls it; the back end then holds the code
// for the phone. The reply's status, 0 when none came.
inline int deliver_code(int port, const QString& phone, const QString& code) {
    httplib::Client cli("127.0.0.1", port);
    const httplib::Params params{
        {"name", "岚梭"}, {"code", code.toStdString()}, {"targets", phone.toStdString()}};
    const httplib::Result res = cli.Get("/send/T0123456789ABCDE", params, httplib::Headers{});
    return res ? res->status : 0;
}

inline std::unique_ptr<APIClient> signed_in(const BackendProcess& backend, const QString& user,
                                            const QString& password) {
    auto client = std::make_unique<APIClient>(backend.api_url());
    client->login_password(user, password);
    return client;
}

inline double balance_of(APIClient& client) {
    return client.get_me()
        .map()
        .value(QStringLiteral("data"))
        .toMap()
        .value(QStringLiteral("balance"))
        .toDouble();
}
