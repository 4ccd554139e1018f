/*
 * Runs an httplib server on its own thread on a free loopback port, with one handler for every
 * method and path. The handler copies each request into a plain Request and asks answer(), which
 * records it and looks up the script under the mutex, then sleeps out the reply's delay in 10 ms
 * steps. Tests script and read from their own thread, so scripted_, fallback_, requests_ and
 * stopping_ are only touched under mutex_. Destruction sets stopping_ so delayed handlers stop
 * waiting, then stops the server and joins its thread.
 */
#include "loopback_peer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>

namespace {
// The size check comes first, so strncasecmp over a.size() cannot match a mere prefix; HTTP header
// names are compared without case.
bool iequal(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}
}  // namespace

// An absent key gives an empty string, the same as an empty value; has_param tells the two apart.
std::string LoopbackPeer::Request::param(const std::string& key) const {
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

bool LoopbackPeer::Request::has_header(const std::string& key) const {
    for (const auto& h : headers)
        if (iequal(h.first, key))
            return true;
    return false;
}

std::string LoopbackPeer::Request::header(const std::string& key) const {
    for (const auto& h : headers)
        if (iequal(h.first, key))
            return h.second;
    return {};
}

// An empty body fails to parse too, so it also yields an invalid QVariant.
QVariant LoopbackPeer::Request::json() const {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(body), &err);
    if (err.error != QJsonParseError::NoError)
        return {};
    return doc.toVariant();
}

LoopbackPeer::Reply LoopbackPeer::Reply::json(const QVariant& value, int status) {
    Reply r;
    r.status = status;
    r.body = QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact).toStdString();
    return r;
}

LoopbackPeer::Reply LoopbackPeer::Reply::text(const std::string& body, int status, const std::string& type) {
    Reply r;
    r.status = status;
    r.body = body;
    r.content_type = type;
    return r;
}

LoopbackPeer::LoopbackPeer() : server_(std::make_unique<httplib::Server>()) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        Request r;
        r.method = req.method;
        r.path = req.path;
        r.target = req.target;
        r.params = {req.params.begin(), req.params.end()};
        r.headers = {req.headers.begin(), req.headers.end()};
        r.body = req.body;
        const Reply reply = answer(r);
        // The wait rounds up to 10 ms steps: delay_ms 25 sleeps at waited 0, 10 and 20, so 30 ms.
        // The lock is taken only to read stopping_, so tests can read requests during the wait.
        for (int waited = 0; waited < reply.delay_ms; waited += 10) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        res.status = reply.status;
        res.set_content(reply.body, reply.content_type.c_str());
    };
    // One request per connection: a kept-alive client would hold up stop() for the keep-alive time-out.
    server_->set_keep_alive_max_count(1);
    // The ".*" patterns route every path of each listed method to the same handler.
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Delete(".*", handler);
    server_->Patch(".*", handler);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Waits until listening so a request sent right after construction is not refused.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackPeer::~LoopbackPeer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before stop so a handler in its delay loop breaks out instead of holding up the join
        // for the whole delay.
        stopping_ = true;
    }
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

LoopbackPeer::Reply LoopbackPeer::answer(const Request& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    // The key uses path without the query, so scripted replies match regardless of query
    // parameters.
    auto it = scripted_.find(request.method + " " + request.path);
    if (it != scripted_.end() && !it->second.empty()) {
        Reply r = it->second.front();
        // The front reply is removed only while others follow: a sequence {A, B} answers A, then
        // B, B and so on.
        if (it->second.size() > 1)
            it->second.erase(it->second.begin());
        return r;
    }
    // The fallback runs with mutex_ held, and std::mutex is not recursive, so the handler must not
    // call requests(), last(), count() or any other locking method of this peer.
    if (fallback_)
        return fallback_(request);
    return Reply::json(QVariantMap{{QStringLiteral("detail"), QStringLiteral("not found")}}, 404);
}

void LoopbackPeer::reply(const std::string& method, const std::string& path, const Reply& r) {
    reply_sequence(method, path, {r});
}

// Replaces any earlier script for the same method and path. An empty vector is skipped by
// answer(), which then goes to the fallback or the 404.
void LoopbackPeer::reply_sequence(const std::string& method, const std::string& path,
                                  std::vector<Reply> replies) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripted_[method + " " + path] = std::move(replies);
}

void LoopbackPeer::fallback(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    fallback_ = std::move(handler);
}

std::vector<LoopbackPeer::Request> LoopbackPeer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

LoopbackPeer::Request LoopbackPeer::last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.empty() ? Request{} : requests_.back();
}

size_t LoopbackPeer::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

void LoopbackPeer::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

// Binding to port 0 lets the system choose a free port, which getsockname reads back. If socket,
// bind or getsockname fails, 0 is returned.
int LoopbackPeer::closed_port() {
    // Bound and closed again without listening: connections to it are refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}
