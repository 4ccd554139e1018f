#pragma once

#include "backend_process.h"
#include "waits.h"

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
    cli.set_read_timeout(std::chrono::milliseconds(qova_test::kWaitMs));
    cli.set_write_timeout(std::chrono::milliseconds(qova_test::kWaitMs));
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

// Asks the back end to draw a code for the phone, as the sign-in window's send buttons do. The reply's
// status, 0 when none came.
inline int request_code(int port, const QString& phone, const QString& purpose,
                        const std::string& from = {}) {
    const QVariantMap body{{QStringLiteral("phone"), phone}, {QStringLiteral("purpose"), purpose}};
    return raw_call(port, "POST", "/api/auth/sms/send",
                    QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact).toStdString(), {},
                    "application/json", from)
        .status;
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
