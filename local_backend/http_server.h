#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace backend {

class Routes;

struct ServerLimits {
    // The whole header block, counted from its first byte; not restarted by each byte that arrives.
    std::chrono::milliseconds header_time{10000};
    size_t header_bytes = 32 * 1024;
    size_t header_fields = 100;
    // A body has this long plus one second per body_rate_floor bytes that have arrived so far: after the
    // grace it must keep arriving at that rate. What it declares moves no deadline.
    std::chrono::milliseconds body_grace{10000};
    size_t body_rate_floor = 64 * 1024;
    // What the connections' buffers hold, over all connections: read buffers and header blocks, and
    // bodies as they arrive. When a buffer would pass it, the connection longest inside an unfinished
    // header is closed to make room; a body that cannot have room gets 503.
    size_t buffered_bytes = 64 * 1024 * 1024;
    // How long a connection may wait silent for its next (or first) request, and how many it may make.
    std::chrono::milliseconds keep_alive{5000};
    int keep_alive_requests = 100;
    // A reply has this long plus one second per body_rate_floor bytes written.
    std::chrono::milliseconds write_grace{10000};
    // Event loops, each on a thread of its own, that read and write the connections and run the quick
    // routes; none of them ever waits for a client. 0: one per processor.
    int io_threads = 0;
    // Threads for the routes on each lane but the loop, and how many requests each of the sign-in,
    // password and heavy lanes takes in at most, waiting or running; one more is refused with 503 at
    // once, unless its key holds fewer of the places than another (see Routes::Lane). The sign-in lane takes
    // in the right passwords of a burst of owners at once (16 of them pass together).
    int workers = 16;
    int sign_in_workers = 3;
    size_t sign_in_queue = 24;
    int password_workers = 2;
    size_t password_queue = 16;
    // How long a request may take on the two hashing lanes, its wait and its own run, judged when it
    // arrives from how long the lane's last requests took: one that would not be answered within it is
    // refused with 503 at once (one that finds a thread free always runs). On a busy machine each hash
    // takes longer, and a full queue alone would keep its last request waiting for seconds. 0: the
    // queue's length alone.
    std::chrono::milliseconds hashing_wait{1000};
    // Listings and card batches: CPU work all through, on fewer threads than the processors, so a crowd
    // of readers leaves processor time to the loops, and the workers' routes never queue behind it.
    // 0: half the processors, at least two.
    int listing_workers = 0;
    // Listings taken in at once, running or waiting; shared out by account as every lane's places are.
    size_t listing_queue = 64;
    // The heavy lane's threads mostly wait for the pictures' memory budget, which bounds what they hold.
    int heavy_workers = 16;
    size_t heavy_queue = 16;
    // Open connections at most; 0: the open-file limit less what the process needs besides. A new
    // connection beyond it, or one that finds the descriptors run out, closes the connection that has
    // waited longest for a whole request (idle, or inside an unfinished header), or gets 503 when none
    // waits.
    size_t max_connections = 0;
    int backlog = 1024;
    // How long a stop waits for requests already received.
    std::chrono::milliseconds stop_grace{2000};
};

// Serves Routes on a listening socket of its own. Every read and write is asynchronous under the
// request's absolute deadline, so slow or silent clients hold no thread, and a stop never waits for
// them; only complete, checked requests reach a route, on the route's lane. A request the parser
// refuses ends its connection.
class HttpServer {
  public:
    explicit HttpServer(ServerLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    Routes& routes();

    // Listens on host:port (0: a free port). A port with a live listener is refused; one that only has
    // connections in TIME_WAIT is taken. The port, or -1 with errno set.
    int listen(const std::string& host, int port);
    void start();
    // Stops accepting and reading at once (closing every connection that is not inside a request) and
    // waits up to stop_grace for the requests already received. True when they all finished.
    bool stop();

    struct Impl;
    struct Loop;
    class Session;

  private:
    std::unique_ptr<Impl> impl_;
};

// Raises the soft limit of open files to the hard one; the soft limit it leaves.
size_t raise_open_file_limit();

}  // namespace backend
