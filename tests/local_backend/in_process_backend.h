#pragma once

#include "backend.h"
#include "http_server.h"
#include "routes.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QVariantMap>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// The back end served from this process on 127.0.0.1, port 0, with a clock the test moves: rules that
// depend on time run without waiting. Accounts "admin", "alice" and "bob" (designers), passwords below.
class InProcessBackend {
  public:
    static constexpr const char* kAdminPassword = "Admin1234";
    static constexpr const char* kAdminPhone = "13900000000";
    static constexpr const char* kDesignerPassword = "Design1234";

    // `adjust` changes further options before the back end opens its folder; `server` is what its HTTP
    // server bounds.
    explicit InProcessBackend(const backend::Limits& limits = {},
                              const std::function<void(backend::Options&)>& adjust = {},
                              const backend::ServerLimits& server = {})
        : server_(server) {
        static const char kSeed[] = R"({"accounts": [
  {"role": "admin", "username": "admin", "password": "Admin1234", "phone": "13900000000", "email": "a@x.test"},
  {"role": "designer", "username": "alice", "password": "Design1234", "phone": "13900000001",
   "email": "alice@x.test", "balance": 10},
  {"role": "designer", "username": "bob", "password": "Design1234", "phone": "13900000002",
   "email": "bob@x.test", "balance": 10}]})";
        backend::Options options;
        options.data_dir = dir_.filePath(QStringLiteral("data")).toStdString();
        options.clock = [this] { return clock_.load(); };
        options.limits = limits;
        options.bcrypt_cost = 4;  // the cheapest cost: hashing is not under test
        options.deliver_code = [this](const std::string& phone, const std::string& code) {
            std::lock_guard<std::mutex> lock(delivered_mutex_);
            delivered_[phone] = code;
            ++deliveries_;
        };
        if (adjust)
            adjust(options);
        service_ = std::make_unique<backend::LocalBackend>(options);
        QFile seed(dir_.filePath(QStringLiteral("seed.json")));
        if (!service_->open(&error) || !seed.open(QIODevice::WriteOnly) || seed.write(kSeed) < 0)
            return;
        seed.close();
        if (!service_->apply_seed(seed.fileName().toStdString(), &error))
            return;
        service_->install(server_.routes());
        port_ = server_.listen("127.0.0.1", 0);
        if (port_ <= 0) {
            error = "the server did not listen";
            return;
        }
        server_.start();
    }
    ~InProcessBackend() { server_.stop(); }

    bool started() const { return port_ > 0 && error.empty(); }
    int port() const { return port_; }
    QString api_url() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(port_); }
    void advance(qint64 seconds) { clock_ += seconds; }
    qint64 now() const { return clock_; }
    backend::LocalBackend& service() { return *service_; }
    const backend::Routes& routes() { return server_.routes(); }

    // Has a code drawn for the phone, as the sign-in window's send buttons do, and returns the code
    // delivered; empty when the back end refused to send.
    // `device`: the device token the request brings, empty for none.
    QString send_code(const QString& phone, const QString& purpose, const std::string& from = {},
                      const QString& device = {}) {
        QVariantMap body{{QStringLiteral("phone"), phone}, {QStringLiteral("purpose"), purpose}};
        if (!device.isEmpty())
            body.insert(QStringLiteral("device_token"), device);
        const int before = deliveries();
        const int status = raw_post("/api/auth/sms/send", body, from);
        if (status != 200 || deliveries() != before + 1)
            return QString();
        std::lock_guard<std::mutex> lock(delivered_mutex_);
        return QString::fromStdString(delivered_[phone.toStdString()]);
    }
    // Codes delivered so far: each one console line of the shipped back end.
    int deliveries() {
        std::lock_guard<std::mutex> lock(delivered_mutex_);
        return deliveries_;
    }

    std::string error;

  private:
    int raw_post(const std::string& path, const QVariantMap& body, const std::string& from) {
        httplib::Client cli("127.0.0.1", port_);
        if (!from.empty())
            cli.set_interface(from);
        const auto res = cli.Post(path.c_str(), QJsonDocument::fromVariant(body).toJson().toStdString(),
                                  "application/json");
        return res ? res->status : 0;
    }

    QTemporaryDir dir_;
    std::atomic<qint64> clock_{1700000000};
    std::unique_ptr<backend::LocalBackend> service_;
    backend::HttpServer server_;
    int port_ = 0;
    std::mutex delivered_mutex_;
    std::map<std::string, std::string> delivered_;  // phone -> the last code delivered to it
    int deliveries_ = 0;
};
