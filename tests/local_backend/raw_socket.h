#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

// Clients that the HTTP libraries will not play: ones that send a byte at a time, stay silent, or send
// more header than any server should read. Plain blocking sockets to 127.0.0.1; every read waits with a
// bound.
class RawSocket {
  public:
    explicit RawSocket(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawSocket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // False once the peer has closed or reset the connection.
    bool send(const std::string& bytes) {
        size_t off = 0;
        while (fd_ >= 0 && off < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            off += static_cast<size_t>(n);
        }
        return fd_ >= 0;
    }

    struct Reply {
        int status = 0;  // 0: none within the wait
        std::string head;
        std::string body;
    };

    // One reply (status line, headers, a Content-Length body), waiting at most timeout_ms in all.
    // Interim 1xx replies are returned like any other.
    Reply read_reply(int timeout_ms) {
        Reply reply;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        size_t head_end = std::string::npos;
        while (head_end == std::string::npos) {
            head_end = pending_.find("\r\n\r\n");
            if (head_end == std::string::npos && !fill(deadline))
                return reply;
        }
        reply.head = pending_.substr(0, head_end + 4);
        pending_.erase(0, head_end + 4);
        if (reply.head.compare(0, 9, "HTTP/1.1 ") == 0 || reply.head.compare(0, 9, "HTTP/1.0 ") == 0)
            reply.status = std::atoi(reply.head.c_str() + 9);
        size_t length = 0;
        const size_t at = lower(reply.head).find("\r\ncontent-length:");
        if (at != std::string::npos)
            length = std::strtoul(reply.head.c_str() + at + 17, nullptr, 10);
        while (pending_.size() < length)
            if (!fill(deadline))
                return Reply{};
        reply.body = pending_.substr(0, length);
        pending_.erase(0, length);
        return reply;
    }

    // True while nothing has come from the peer: no reply, no close.
    bool silent() const {
        if (fd_ < 0 || eof_ || !pending_.empty())
            return false;
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

    // True when the peer closes (or resets) the connection within timeout_ms; what it sends meanwhile
    // is kept for read_reply.
    bool closed_within(int timeout_ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (fill(deadline)) {
        }
        return eof_;
    }

  private:
    static std::string lower(std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return s;
    }

    // Reads what arrives before the deadline; false on timeout, end of stream or error.
    bool fill(std::chrono::steady_clock::time_point deadline) {
        if (fd_ < 0 || eof_)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            return true;
        if (ready <= 0)
            return false;
        char buf[16384];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        pending_.append(buf, static_cast<size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool eof_ = false;
    std::string pending_;
};

// A whole request as a client writes it, with Connection: close.
inline std::string request_bytes(const std::string& method, const std::string& path, const std::string& token,
                                 const std::string& body = {}, const std::string& extra_headers = {}) {
    std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!token.empty())
        r += "Authorization: Bearer " + token + "\r\n";
    if (!body.empty() || method == "POST")
        r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return r + extra_headers + "\r\n" + body;
}

// One request on a new connection; the status of its reply (0: none within the wait).
inline int status_of(int port, const std::string& bytes, int timeout_ms = 30000) {
    RawSocket s(port);
    if (!s.send(bytes))
        return 0;
    return s.read_reply(timeout_ms).status;
}

// Raises the soft limit of open files towards `wanted` (children inherit it); the limit reached.
inline rlim_t raise_open_file_limit(rlim_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur;
}
