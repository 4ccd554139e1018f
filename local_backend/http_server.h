#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace backend {

// The routes and error replies: the HTTP library's own request parser and router, fed one complete
// request at a time by HttpServer.
class Routes : public httplib::Server {
  public:
    using httplib::Server::process_request;
    size_t payload_limit() const { return payload_max_length_; }
};

struct ServerLimits {
    // The whole header block, counted from its first byte; not restarted by each byte that arrives.
    std::chrono::milliseconds header_time{10000};
    size_t header_bytes = 32 * 1024;
    size_t header_fields = 100;
    // A body has this long plus one second per body_rate_floor bytes of its declared length.
    std::chrono::milliseconds body_grace{10000};
    size_t body_rate_floor = 64 * 1024;
    // Bodies held in memory while they arrive, over all connections; a body beyond it gets 503.
    size_t buffered_bytes = 256 * 1024 * 1024;
    // How long a connection may wait silent for its next (or first) request, and how many it may make.
    std::chrono::milliseconds keep_alive{5000};
    int keep_alive_requests = 100;
    // A reply has this long plus one second per body_rate_floor bytes written.
    std::chrono::milliseconds write_grace{10000};
    int workers = 16;
    int backlog = 1024;
    // How long a stop waits for requests already received.
    std::chrono::milliseconds stop_grace{2000};
};

// Serves Routes on a listening socket of its own. One thread accepts every connection and reads each
// request, headers and body, under its deadline and caps; only complete requests reach the workers,
// and a connection between requests goes back to that thread. So slow or silent clients never hold a
// worker, and a stop never waits for them.
class HttpServer {
  public:
    explicit HttpServer(ServerLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    Routes& routes() { return routes_; }

    // Listens on host:port (0: a free port). A port with a live listener is refused; one that only has
    // connections in TIME_WAIT is taken. The port, or -1 with errno set.
    int listen(const std::string& host, int port);
    void start();
    // Stops accepting and reading at once (closing every connection that is not inside a request) and
    // waits up to stop_grace for the requests already received. True when they all finished.
    bool stop();

    struct Connection;

  private:
    void read_loop();
    void accept_all();
    void on_input(Connection& c);
    // Moves a connection on after new input; false once it is no longer reading a request.
    bool advance(Connection& c);
    void refuse(Connection& c, int status, const char* detail);
    void hand_off(Connection& c);
    void drop(Connection& c);
    void adopt_returned();
    void work();
    void serve(std::unique_ptr<Connection> c);
    void wake();

    ServerLimits limits_;
    Routes routes_;
    int listener_ = -1;
    int wake_read_ = -1, wake_write_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> buffered_{0};

    // Owned by the reading thread.
    std::unordered_map<int, std::unique_ptr<Connection>> reading_;
    std::chrono::steady_clock::time_point accept_paused_until_{};

    std::mutex mutex_;
    std::condition_variable work_ready_, work_done_;
    std::deque<std::unique_ptr<Connection>> jobs_;
    std::vector<std::unique_ptr<Connection>> returned_;
    int active_ = 0;
    bool quit_ = false;
    std::chrono::steady_clock::time_point stop_deadline_{};

    std::thread reader_;
    std::vector<std::thread> workers_;
};

}  // namespace backend
