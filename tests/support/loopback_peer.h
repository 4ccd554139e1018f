#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

// A scripted HTTP peer on 127.0.0.1 (a free port): answers from a script and records every request.
class LoopbackPeer {
  public:
    struct Request {
        std::string method;
        std::string path;
        std::string target;  // the raw request target, query string included and still encoded
        std::multimap<std::string, std::string> params;
        std::multimap<std::string, std::string> headers;
        std::string body;

        bool has_param(const std::string& key) const { return params.count(key) > 0; }
        std::string param(const std::string& key) const;
        bool has_header(const std::string& key) const;
        std::string header(const std::string& key) const;
        // The body parsed as JSON (an invalid QVariant when it is not JSON).
        QVariant json() const;
    };

    struct Reply {
        int status = 200;
        std::string body = "{}";
        std::string content_type = "application/json";
        int delay_ms = 0;  // waits before answering (time-out tests)

        static Reply json(const QVariant& value, int status = 200);
        static Reply text(const std::string& body, int status = 200, const std::string& type = "text/plain");
    };

    using Handler = std::function<Reply(const Request&)>;

    LoopbackPeer();
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int port() const { return port_; }
    QString base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

    // Every later request with this method and exact path gets the reply.
    void reply(const std::string& method, const std::string& path, const Reply& reply);
    // Replies in turn; the last one repeats.
    void reply_sequence(const std::string& method, const std::string& path, std::vector<Reply> replies);
    // A handler for every request that matched no scripted path.
    void fallback(Handler handler);

    std::vector<Request> requests() const;
    Request last() const;
    size_t count() const;
    void clear();

    // A port on 127.0.0.1 with nothing listening (a peer that is down).
    static int closed_port();

    // A client time-out for calls this peer answers at once: long enough for a sanitized build on a busy
    // machine, short enough that a lost reply still ends the case.
    static constexpr int kAnswerTimeoutMs = 30000;

  private:
    Reply answer(const Request& request);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Reply>> scripted_;
    Handler fallback_;
    std::vector<Request> requests_;
    bool stopping_ = false;
};
