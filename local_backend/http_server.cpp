#include "http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0  // SIGPIPE is ignored by the process instead
#endif

namespace backend {

namespace {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;
using std::chrono::milliseconds;

// Bytes read from one connection per call, and per wake-up at most four times that, so one fast
// upload does not keep the reading thread from the others.
constexpr size_t kReadChunk = 256 * 1024;
// How long a refused connection is drained before it is closed, so its client reads the refusal
// instead of a reset.
constexpr milliseconds kLingerTime{2000};

bool set_nonblocking_cloexec(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

int poll_ms(TimePoint now, TimePoint until) {
    if (until <= now)
        return 0;
    const auto ms = std::chrono::ceil<milliseconds>(until - now).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Waits for fd to become ready for `events` until the deadline: > 0 ready (or failed), 0 timed out.
int wait_for(int fd, short events, TimePoint deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, poll_ms(SteadyClock::now(), deadline));
        if (r < 0 && errno == EINTR)
            continue;
        return r;
    }
}

// One second per `rate` bytes.
milliseconds time_for(size_t bytes, size_t rate) {
    const size_t per_second = std::max<size_t>(rate, 1);
    return milliseconds(
        static_cast<milliseconds::rep>(bytes / per_second * 1000 + bytes % per_second * 1000 / per_second));
}

bool same_name(const std::string& text, size_t begin, size_t end, const char* name) {
    const size_t n = std::strlen(name);
    if (end - begin != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[begin + i])) != name[i])
            return false;
    return true;
}

// What the reading thread must know of a header block to find where the request ends.
struct Framing {
    int refusal = 0;  // 400 or 431
    unsigned long long length = 0;
    bool chunked = false;
    // The "Expect: 100-continue" line (with its CR LF) when there is one.
    size_t expect_begin = 0, expect_end = 0;
};

// The fields of the header block in text[0, head_end), which ends with an empty line. A length the
// library could read differently (not all digits, or two that disagree) is refused: the reading thread
// and the library must agree on where a request ends.
Framing read_framing(const std::string& text, size_t head_end, size_t max_fields) {
    Framing f;
    bool has_length = false;
    size_t fields = 0;
    size_t line_end = text.find("\r\n");  // the request line
    while (line_end + 2 < head_end) {
        const size_t begin = line_end + 2;
        line_end = text.find("\r\n", begin);
        if (line_end == begin)
            break;
        if (++fields > max_fields) {
            f.refusal = 431;
            return f;
        }
        const size_t colon = text.find(':', begin);
        if (colon >= line_end)
            continue;
        size_t v = colon + 1, v_end = line_end;
        while (v < v_end && (text[v] == ' ' || text[v] == '\t'))
            ++v;
        while (v_end > v && (text[v_end - 1] == ' ' || text[v_end - 1] == '\t'))
            --v_end;
        if (same_name(text, begin, colon, "content-length")) {
            const std::string value = text.substr(v, v_end - v);
            if (value.empty() || value.size() > 18 ||
                value.find_first_not_of("0123456789") != std::string::npos) {
                f.refusal = 400;
                return f;
            }
            const unsigned long long n = std::stoull(value);
            if (has_length && n != f.length) {
                f.refusal = 400;
                return f;
            }
            has_length = true;
            f.length = n;
        } else if (same_name(text, begin, colon, "transfer-encoding")) {
            f.chunked = true;
        } else if (same_name(text, begin, colon, "expect") && same_name(text, v, v_end, "100-continue")) {
            f.expect_begin = begin;
            f.expect_end = line_end + 2;
        }
    }
    return f;
}

const char* reason_of(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 408:
            return "Request Timeout";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Service Unavailable";
    }
}

void address_of(int fd, bool remote, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    auto* sa = reinterpret_cast<sockaddr*>(&addr);
    if ((remote ? ::getpeername(fd, sa, &len) : ::getsockname(fd, sa, &len)) != 0)
        return;
    char host[NI_MAXHOST];
    if (::getnameinfo(sa, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
        ip = host;
    if (addr.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    else if (addr.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
}

}  // namespace

struct HttpServer::Connection {
    enum class State { idle, head, body, linger };

    int fd = -1;
    State state = State::idle;
    std::string in;
    size_t scanned = 0;  // bytes of `in` already searched for the end of the header block
    size_t want = 0;     // bytes of the whole request, once its header block is read
    // Bytes of the buffer budget held for the body; given back once the request is done.
    size_t reserved = 0;
    std::atomic<size_t>* budget = nullptr;
    // A chunked body: the worker reads it from the socket under the rate floor.
    bool body_from_socket = false;
    // A body over the limit: the worker gets the header block alone and answers 413.
    bool body_refused = false;
    int served = 0;
    TimePoint deadline;
    TimePoint body_start;

    ~Connection() {
        release();
        if (fd >= 0)
            ::close(fd);
    }
    void release() {
        if (reserved && budget)
            *budget -= reserved;
        reserved = 0;
    }
    // Closes our side and drains the peer's for a while: a client still sending when its reply went out
    // reads that reply instead of a reset.
    void linger() {
        ::shutdown(fd, SHUT_WR);
        release();
        in.clear();
        in.shrink_to_fit();
        state = State::linger;
        deadline = SteadyClock::now() + kLingerTime;
    }
};

namespace {

// One request as the library reads it: the bytes the reading thread collected, then nothing (or, for a
// chunked body, the socket under the rate floor). Replies go out under a deadline of their own.
class RequestStream final : public httplib::Stream {
  public:
    RequestStream(HttpServer::Connection& c, const ServerLimits& limits)
        : c_(c), limits_(limits), end_(c.body_from_socket ? c.in.size() : c.want) {}

    size_t consumed() const { return off_ + from_socket_; }

    bool is_readable() const override {
        return off_ < end_ || (c_.body_from_socket && wait_for(c_.fd, POLLIN, read_deadline()) > 0);
    }
    bool is_writable() const override { return wait_for(c_.fd, POLLOUT, write_deadline()) > 0; }

    ssize_t read(char* ptr, size_t size) override {
        if (off_ < end_) {
            const size_t n = std::min(size, end_ - off_);
            std::memcpy(ptr, c_.in.data() + off_, n);
            off_ += n;
            return static_cast<ssize_t>(n);
        }
        if (!c_.body_from_socket)
            return 0;  // the request ends here
        if (wait_for(c_.fd, POLLIN, read_deadline()) <= 0)
            return -1;
        ssize_t n;
        do
            n = ::recv(c_.fd, ptr, size, 0);
        while (n < 0 && errno == EINTR);
        if (n > 0)
            from_socket_ += static_cast<size_t>(n);
        return n;
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!writing_) {
            writing_ = true;
            write_start_ = SteadyClock::now();
        }
        if (wait_for(c_.fd, POLLOUT, write_deadline()) <= 0)
            return -1;
        const ssize_t n = ::send(c_.fd, ptr, size, MSG_NOSIGNAL);
        if (n > 0)
            written_ += static_cast<size_t>(n);
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return 0;
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address_of(c_.fd, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address_of(c_.fd, false, ip, port);
    }
    socket_t socket() const override { return c_.fd; }

  private:
    TimePoint read_deadline() const {
        return c_.body_start + limits_.body_grace + time_for(consumed(), limits_.body_rate_floor);
    }
    TimePoint write_deadline() const {
        const TimePoint start = writing_ ? write_start_ : SteadyClock::now();
        return start + limits_.write_grace + time_for(written_, limits_.body_rate_floor);
    }

    HttpServer::Connection& c_;
    const ServerLimits& limits_;
    size_t end_;
    size_t off_ = 0;
    size_t from_socket_ = 0;
    bool writing_ = false;
    TimePoint write_start_;
    size_t written_ = 0;
};

}  // namespace

HttpServer::HttpServer(ServerLimits limits) : limits_(limits) {
    int fds[2];
    if (::pipe(fds) == 0) {
        set_nonblocking_cloexec(fds[0]);
        set_nonblocking_cloexec(fds[1]);
        wake_read_ = fds[0];
        wake_write_ = fds[1];
    }
}

HttpServer::~HttpServer() {
    stop();
    for (auto& t : workers_)
        t.join();
    jobs_.clear();
    returned_.clear();
    for (int fd : {listener_, wake_read_, wake_write_})
        if (fd >= 0)
            ::close(fd);
}

int HttpServer::listen(const std::string& host, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (wake_read_ < 0 || listener_ >= 0 || ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        errno = EINVAL;
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    // SO_REUSEADDR alone: connections of an earlier run left in TIME_WAIT do not keep the port, and a
    // live listener still refuses the bind. SO_REUSEPORT would let two back ends share the port.
    const int yes = 1;
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (!set_nonblocking_cloexec(fd) || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, limits_.backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    listener_ = fd;
    return ntohs(bound.sin_port);
}

void HttpServer::start() {
    if (listener_ < 0 || reader_.joinable())
        return;
    for (int i = 0; i < std::max(limits_.workers, 1); ++i)
        workers_.emplace_back([this] { work(); });
    reader_ = std::thread([this] { read_loop(); });
}

bool HttpServer::stop() {
    if (!reader_.joinable() && workers_.empty())
        return true;
    const TimePoint deadline = SteadyClock::now() + limits_.stop_grace;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_deadline_ = deadline;
    }
    stopping_ = true;
    wake();
    if (reader_.joinable())
        reader_.join();
    bool finished;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        finished = work_done_.wait_until(lock, deadline, [this] { return jobs_.empty() && active_ == 0; });
        quit_ = true;
    }
    work_ready_.notify_all();
    if (finished) {
        for (auto& t : workers_)
            t.join();
        workers_.clear();
    }
    return finished;
}

void HttpServer::wake() {
    const char byte = 1;
    if (wake_write_ >= 0 && ::write(wake_write_, &byte, 1) < 0) {
        // Full: a wake-up is pending already.
    }
}

void HttpServer::read_loop() {
    std::vector<pollfd> fds;
    std::vector<Connection*> polled;
    bool closing = false;
    TimePoint stop_deadline{};
    for (;;) {
        adopt_returned();
        if (stopping_ && !closing) {
            // No new connections, and none that has not yet sent a whole header block.
            closing = true;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stop_deadline = stop_deadline_;
            }
            ::close(listener_);
            listener_ = -1;
            for (auto it = reading_.begin(); it != reading_.end();)
                it = it->second->state == Connection::State::body ? std::next(it) : reading_.erase(it);
        }
        const TimePoint now = SteadyClock::now();
        if (closing && (reading_.empty() || now >= stop_deadline))
            break;

        TimePoint next = closing ? stop_deadline : now + std::chrono::seconds(1);
        fds.clear();
        polled.clear();
        fds.push_back({wake_read_, POLLIN, 0});
        const bool accepting = !closing && now >= accept_paused_until_;
        fds.push_back({listener_, static_cast<short>(accepting ? POLLIN : 0), 0});
        if (!closing && !accepting)
            next = std::min(next, accept_paused_until_);
        for (auto& entry : reading_) {
            fds.push_back({entry.first, POLLIN, 0});
            polled.push_back(entry.second.get());
            next = std::min(next, entry.second->deadline);
        }
        if (::poll(fds.data(), fds.size(), poll_ms(now, next)) < 0) {
            if (errno != EINTR)
                std::this_thread::sleep_for(milliseconds(10));
            continue;
        }
        if (fds[0].revents) {
            char drain[64];
            while (::read(wake_read_, drain, sizeof drain) > 0) {
            }
        }
        if (accepting && (fds[1].revents & POLLIN))
            accept_all();
        for (size_t i = 0; i < polled.size(); ++i)
            if (fds[i + 2].revents)
                on_input(*polled[i]);

        const TimePoint after = SteadyClock::now();
        std::vector<Connection*> expired;
        for (auto& entry : reading_)
            if (entry.second->deadline <= after)
                expired.push_back(entry.second.get());
        for (Connection* c : expired) {
            if (closing || c->state == Connection::State::idle || c->state == Connection::State::linger)
                drop(*c);
            else
                refuse(*c, 408, "请求超时");
        }
    }
    reading_.clear();
    if (listener_ >= 0)
        ::close(listener_);
    listener_ = -1;
}

void HttpServer::accept_all() {
    for (int i = 0; i < 256; ++i) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors: try again shortly instead of spinning on a listener that stays ready.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                accept_paused_until_ = SteadyClock::now() + milliseconds(100);
            return;
        }
        // Headers and body go out in separate writes; without this each reply waits for a delayed ACK.
        const int yes = 1;
        if (!set_nonblocking_cloexec(fd) ||
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes) != 0) {
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->budget = &buffered_;
        c->deadline = SteadyClock::now() + limits_.keep_alive;
        reading_.emplace(fd, std::move(c));
    }
}

void HttpServer::on_input(Connection& c) {
    for (int round = 0; round < 4; ++round) {
        size_t room = kReadChunk;
        if (c.state == Connection::State::body)
            room = std::min(room, c.want - c.in.size());
        else if (c.state != Connection::State::linger)
            room = std::min(room, limits_.header_bytes + 1 - std::min(c.in.size(), limits_.header_bytes));
        const size_t old = c.in.size();
        c.in.resize(old + room);
        ssize_t n;
        do
            n = ::recv(c.fd, &c.in[old], room, 0);
        while (n < 0 && errno == EINTR);
        c.in.resize(old + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            drop(c);
            return;
        }
        if (n < 0)
            return;
        if (c.state == Connection::State::linger) {
            c.in.clear();
            continue;
        }
        if (!advance(c) || static_cast<size_t>(n) < room)
            return;
    }
}

bool HttpServer::advance(Connection& c) {
    const TimePoint now = SteadyClock::now();
    if (c.state == Connection::State::idle) {
        if (c.in.empty())
            return true;
        c.state = Connection::State::head;
        c.deadline = now + limits_.header_time;
    }
    if (c.state == Connection::State::head) {
        const size_t at = c.in.find("\r\n\r\n", c.scanned > 3 ? c.scanned - 3 : 0);
        if (at == std::string::npos || at + 4 > limits_.header_bytes) {
            c.scanned = c.in.size();
            if (at == std::string::npos && c.in.size() <= limits_.header_bytes)
                return true;
            refuse(c, 431, "请求头过大");
            return false;
        }
        size_t head_end = at + 4;
        const Framing f = read_framing(c.in, head_end, limits_.header_fields);
        if (f.refusal) {
            refuse(c, f.refusal, f.refusal == 431 ? "请求头过大" : "请求格式错误");
            return false;
        }
        c.body_start = now;
        if (f.chunked) {
            c.body_from_socket = true;
            c.want = c.in.size();
            hand_off(c);
            return false;
        }
        if (f.length > routes_.payload_limit()) {
            c.body_refused = true;
            c.want = head_end;
            hand_off(c);
            return false;
        }
        const size_t length = static_cast<size_t>(f.length);
        if (length > 0) {
            size_t held = buffered_.load();
            do {
                if (length > limits_.buffered_bytes || held > limits_.buffered_bytes - length) {
                    refuse(c, 503, "服务器繁忙，请稍后重试");
                    return false;
                }
            } while (!buffered_.compare_exchange_weak(held, held + length));
            c.reserved = length;
            // The body is read here, so the interim reply is sent here and the library sees no Expect.
            if (f.expect_end) {
                if (c.in.size() < head_end + length) {
                    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                    ::send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL);
                }
                c.in.erase(f.expect_begin, f.expect_end - f.expect_begin);
                head_end -= f.expect_end - f.expect_begin;
            }
        }
        c.want = head_end + length;
        c.in.reserve(c.want);
        c.state = Connection::State::body;
        c.deadline = now + limits_.body_grace + time_for(length, limits_.body_rate_floor);
    }
    if (c.state == Connection::State::body && c.in.size() >= c.want) {
        hand_off(c);
        return false;
    }
    return c.state != Connection::State::linger;
}

void HttpServer::refuse(Connection& c, int status, const char* detail) {
    const std::string body = std::string("{\"detail\": \"") + detail + "\"}";
    const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) +
                              "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    ::send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    c.linger();
}

void HttpServer::hand_off(Connection& c) {
    const auto it = reading_.find(c.fd);
    std::unique_ptr<Connection> owned = std::move(it->second);
    reading_.erase(it);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(owned));
    }
    work_ready_.notify_one();
}

void HttpServer::drop(Connection& c) {
    reading_.erase(c.fd);
}

void HttpServer::adopt_returned() {
    std::vector<std::unique_ptr<Connection>> back;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        back.swap(returned_);
    }
    if (stopping_)
        return;  // closed as they go
    for (auto& c : back) {
        Connection& ref = *c;
        reading_.emplace(ref.fd, std::move(c));
        advance(ref);  // a request sent behind the last one may be complete already
    }
}

void HttpServer::work() {
    for (;;) {
        std::unique_ptr<Connection> c;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_ready_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            c = std::move(jobs_.front());
            jobs_.pop_front();
            ++active_;
        }
        serve(std::move(c));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --active_;
        }
        work_done_.notify_all();
    }
}

void HttpServer::serve(std::unique_ptr<Connection> c) {
    ++c->served;
    const bool last =
        stopping_ || c->body_from_socket || c->body_refused || c->served >= limits_.keep_alive_requests;
    RequestStream stream(*c, limits_);
    bool closed = false;
    bool ok = false;
    try {
        ok = routes_.process_request(stream, last, closed, nullptr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "request failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "request failed\n");
    }
    c->release();
    if (stopping_)
        return;
    // Whatever the library did not read of the request (or read beyond it) would be taken for the next
    // one: such a connection is closed.
    if (!ok || closed || last || stream.consumed() != c->want) {
        c->linger();
    } else {
        c->in.erase(0, c->want);
        if (c->in.capacity() > 2 * kReadChunk)
            c->in.shrink_to_fit();  // an idle connection keeps no large body's buffer
        c->scanned = 0;
        c->want = 0;
        c->state = Connection::State::idle;
        c->deadline = SteadyClock::now() + limits_.keep_alive;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        returned_.push_back(std::move(c));
    }
    wake();
}

}  // namespace backend
