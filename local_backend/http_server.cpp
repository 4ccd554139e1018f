#include "http_server.h"
#include "routes.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace backend {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Bytes asked of the socket per read while a header block arrives; a silent connection holds a small
// buffer only.
constexpr size_t kIdleRead = 1024;
constexpr size_t kHeadRead = 16 * 1024;
// What the parser reads of a body at a time; the buffer holds a header block and one such read.
constexpr size_t kBodyRead = 64 * 1024;
// How long a refused or finished connection is drained before it is closed, so its client reads the
// reply instead of a reset.
constexpr milliseconds kLingerTime{2000};
// Descriptors left for what the process opens besides connections: databases, logs, the event loops.
constexpr size_t kReservedDescriptors = 128;
// Connections closed when the descriptors run out before accepting is tried again.
constexpr int kEvictedPerPause = 8;
// How often each event loop looks for connections past their deadline: a deadline holds to this much.
constexpr milliseconds kSweepInterval{50};
// Blocks up to this size are freed into the freeing thread's own cache, without a lock.
constexpr size_t kCachedFree = 1024;
// How soon a connection waiting for room in the buffer budget looks again.
constexpr milliseconds kRoomWait{5};
// How long a request answered late waits before the sign-in lane has timed a comparison of its own.
constexpr milliseconds kFirstHashTime{100};
const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

// One second per `rate` bytes.
milliseconds time_for(size_t bytes, size_t rate) {
    const size_t per_second = std::max<size_t>(rate, 1);
    return milliseconds(
        static_cast<milliseconds::rep>(bytes / per_second * 1000 + bytes % per_second * 1000 / per_second));
}

bool is_parse_error(const beast::error_code& ec) {
    return ec.category() == http::make_error_code(http::error::bad_method).category();
}

// A field line continued on the next (obs-fold). The parser would join it, where a peer in front of
// this server might not: such a request is refused instead.
bool has_folded_line(const char* head, size_t size) {
    for (size_t i = 0; i + 2 < size; ++i)
        if (head[i] == '\r' && head[i + 1] == '\n' && (head[i + 2] == ' ' || head[i + 2] == '\t'))
            return true;
    return false;
}

std::string trimmed(beast::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return std::string(text);
}

// A body that grows with what arrives: Beast's own string body reserves the declared length up front,
// so a header alone would hold that much memory. It grows by an eighth (at least one read) as it fills,
// never past the declared length: what it holds, and is charged for, stays within an eighth of what
// arrived, and an honest body ends with no room to spare.
struct ArrivingBody {
    using value_type = std::string;
    static std::uint64_t size(const value_type& body) { return body.size(); }

    class reader {
      public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
        void init(const boost::optional<std::uint64_t>& length, beast::error_code& ec) {
            declared_ = length;
            ec = {};
        }
        template <class Buffers>
        size_t put(const Buffers& buffers, beast::error_code& ec) {
            const size_t n = asio::buffer_size(buffers);
            const size_t at = body_.size();
            if (at + n > body_.capacity()) {
                size_t room = std::max({at + n, body_.capacity() + body_.capacity() / 8, kBodyRead});
                if (declared_)
                    room = std::min<size_t>(room, std::max<std::uint64_t>(at + n, *declared_));
                // Into a new string: the library's reserve would double the capacity whatever is asked.
                std::string grown;
                grown.reserve(room);
                grown.append(body_);
                body_.swap(grown);
            }
            body_.resize(at + n);
            ec = {};
            return asio::buffer_copy(asio::buffer(&body_[at], n), buffers);
        }
        void finish(beast::error_code& ec) { ec = {}; }

      private:
        value_type& body_;
        boost::optional<std::uint64_t> declared_;
    };
};

// Beast's own parser, but a field too long for Beast's fields to hold (its lengths are 16 bits; a header
// block or trailer allowed to be longer would pass one) is a parse error instead of an exception thrown
// through the loop.
class RequestParser : public http::request_parser<ArrivingBody> {
  private:
    void on_field_impl(http::field name, beast::string_view name_string, beast::string_view value,
                       beast::error_code& ec) override {
        constexpr size_t kLongest = std::numeric_limits<std::uint16_t>::max() - 2;
        if (name_string.size() >= kLongest || value.size() >= kLongest) {
            ec = http::error::header_limit;
            return;
        }
        get().insert(name, name_string, value);
    }
};

// Once per thread of a lane, on its first request: its name, beside the loops' own, for whoever looks at
// the threads.
void name_lane_thread() {
    thread_local bool settled = false;
    if (!settled)
        pthread_setname_np(pthread_self(), "qova-lane");
    settled = true;
}

void set_cloexec(int fd) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

size_t raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        // An unlimited hard limit is not a number the kernel takes for the soft one.
        raised.rlim_cur =
            limit.rlim_max == RLIM_INFINITY ? std::max<rlim_t>(limit.rlim_cur, 1 << 20) : limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return static_cast<size_t>(limit.rlim_cur);
}

// One event loop on a thread of its own, with the connections it serves. Only its thread touches its
// lists; every connection's reads, writes and deadlines run there, so nothing waits for a lock.
struct HttpServer::Loop {
    Loop() : ioc(1), sweep(ioc), accept_pause(ioc), wake(ioc) {
        const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fd >= 0)
            wake.assign(fd);
    }

    asio::io_context ioc;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> running;
    asio::steady_timer sweep;
    // Every loop accepts on the one listening socket (through a descriptor of its own), so a new
    // connection is taken by a loop that is free, not queued behind the first loop's work.
    std::optional<tcp::acceptor> acceptor;
    asio::steady_timer accept_pause;
    // What the lanes' threads hand back (their replies): a short list under a lock of its own, and a
    // wake-up written after the lock is let go. Posting into `ioc` instead takes the loop's own lock
    // and makes a system call while holding it; a lane thread preempted there on a busy machine held
    // the loop up for tens of milliseconds.
    std::mutex inbox_mutex;
    std::vector<std::function<void()>> inbox, handed;
    asio::posix::stream_descriptor wake;
    void hand_over(std::function<void()> job);
    void take_handovers();
    std::list<std::weak_ptr<Session>> sessions;
    // Connections waiting for a whole request: idle between requests, or inside an unfinished header
    // block; each list longest first. Idle ones whose last request was a signed-in call answered
    // without an error are kept apart: they are closed for room only once no other waits. When they
    // started is published for the other loops.
    struct Waiting {
        SteadyClock::time_point since;
        std::weak_ptr<Session> session;
    };
    std::list<Waiting> idle, heads, kept;
    static constexpr SteadyClock::rep kNone = std::numeric_limits<SteadyClock::rep>::max();
    std::atomic<SteadyClock::rep> idle_since{kNone}, head_since{kNone}, kept_since{kNone};
    std::thread thread;

    // Every connection past its deadline has its wait cancelled, then the sweep comes again.
    void start_sweeping();
    std::vector<std::shared_ptr<Session>> live_sessions() const;
    void publish() {
        idle_since = idle.empty() ? kNone : idle.front().since.time_since_epoch().count();
        head_since = heads.empty() ? kNone : heads.front().since.time_since_epoch().count();
        kept_since = kept.empty() ? kNone : kept.front().since.time_since_epoch().count();
    }
    // The earliest start of the waiting connections there: the kept ones alone, or the others, among
    // the idle ones too or not.
    SteadyClock::rep longest_waiting(bool with_idle, bool of_kept) const {
        if (of_kept)
            return kept_since.load();
        return with_idle ? std::min(idle_since.load(), head_since.load()) : head_since.load();
    }
    // Closes the connection waiting longest for a whole request (of the kept ones, or of the others,
    // among the idle ones too or not) when it has waited since `since` or longer: one that came since
    // was not the one chosen (which has stopped waiting meanwhile, or gone), and is left alone.
    void close_longest_waiting(bool with_idle, bool of_kept, SteadyClock::rep since);
};

struct HttpServer::Impl {
    explicit Impl(const ServerLimits& l)
        : limits(l),
          lanes{{{l.workers, 0},
                 {l.sign_in_workers, l.sign_in_queue, l.hashing_wait},
                 {l.password_workers, l.password_queue, l.hashing_wait},
                 {l.heavy_workers, l.heavy_queue},
                 {l.listing_workers > 0
                      ? l.listing_workers
                      : std::max(2, static_cast<int>(std::thread::hardware_concurrency() / 2)),
                  l.listing_queue}}} {
        const int count =
            l.io_threads > 0 ? l.io_threads : static_cast<int>(std::thread::hardware_concurrency());
        for (int i = 0; i < std::max(1, count); ++i)
            loops.push_back(std::make_unique<Loop>());
        acceptor.emplace(loops.front()->ioc);
    }

    void accept(Loop& loop);
    void on_accept(beast::error_code ec, tcp::socket socket, Loop& loop);
    // Asks the loop of the connection that has waited longest for a whole request (inside an unfinished
    // header; with `with_idle`, idle ones too) to close it; false when there is none.
    bool evict(bool with_idle);
    // Counts a connection in or out of those inside a request, which a stop waits for.
    void count(bool inside) {
        if (inside) {
            ++in_flight;
        } else if (--in_flight == 0 && stopping) {
            std::lock_guard<std::mutex> lock(mutex);
            settled.notify_all();
        }
    }
    // Joins the loops, once stopped, then closes what is still open.
    void join();

    const ServerLimits limits;
    Routes routes;
    // The configured cap, or the open-file limit as it is now (it may be lowered while the server runs)
    // less the descriptors that the databases and logs need.
    size_t connection_cap() const {
        if (limits.max_connections)
            return limits.max_connections;
        rlimit limit{};
        const size_t files =
            ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<size_t>(limit.rlim_cur) : 1024;
        return files > 2 * kReservedDescriptors ? files - kReservedDescriptors : files / 2;
    }
    std::atomic<bool> stopping{false};
    std::atomic<size_t> buffered{0};
    std::atomic<size_t> late_answers{0};  // requests waiting on a timer to be answered (see answer_late)
    std::atomic<size_t> open{0};
    std::atomic<int> in_flight{0};
    std::mutex mutex;
    std::condition_variable settled;

    // Declared after what the sessions touch: destroying a loop destroys its last sessions.
    std::vector<std::unique_ptr<Loop>> loops;
    std::optional<tcp::acceptor> acceptor;  // the listening socket; each loop accepts on a copy of it
    // Threads of their own for each lane but the loop, the requests each has taken in, and their turns.
    struct Lane {
        Lane(int threads, size_t bound, milliseconds wait = milliseconds(0))
            : threads(static_cast<size_t>(std::max(1, threads))),
              pool(this->threads),
              bound(bound),
              wait(wait) {}
        const size_t threads;
        asio::thread_pool pool;
        const size_t bound;       // running and waiting at most; 0: none
        const milliseconds wait;  // 0: none
        // How long a request took on the lane lately (a moving average); 0 until one has run.
        std::atomic<SteadyClock::rep> took{0};

        struct Job {
            std::function<void()> run;
            std::function<void()> refuse;  // from any thread: the job will not run
        };
        std::mutex mutex;
        size_t running = 0;
        size_t queued = 0;
        std::map<std::string, std::deque<Job>> waiting;  // by key
        std::deque<std::string> turns;                   // keys with jobs waiting, next first

        // Runs the job on one of the lane's threads in its key's turn, or refuses it: now, when it finds
        // no place it may take (nor an answer in time), or later, when a key holding fewer places takes
        // its place.
        void submit(const std::string& key, Job job) {
            std::optional<Job> pushed_out;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (running < threads) {
                    ++running;
                    asio::post(pool,
                               [this, run = std::move(job.run)]() mutable { run_from(std::move(run)); });
                    return;
                }
                const auto own = waiting.find(key);
                const size_t own_waiting = own == waiting.end() ? 0 : own->second.size();
                // Before it: the requests running, then a round of every key waiting for each of its own.
                const size_t rounds = own_waiting + 1;
                const size_t ahead = running + std::min(queued, rounds * std::max<size_t>(turns.size(), 1) -
                                                                    (own == waiting.end() ? 0 : 1));
                if (wait.count() != 0 && expected_time(ahead) > wait)
                    return job.refuse();
                if (bound != 0 && running + queued >= bound) {
                    auto longest = waiting.end();
                    for (auto it = waiting.begin(); it != waiting.end(); ++it)
                        if (longest == waiting.end() || it->second.size() > longest->second.size())
                            longest = it;
                    if (longest == waiting.end() || longest->second.size() <= own_waiting + 1)
                        return job.refuse();
                    pushed_out.emplace(std::move(longest->second.back()));
                    longest->second.pop_back();
                    --queued;
                    if (longest->second.empty()) {
                        turns.erase(std::find(turns.begin(), turns.end(), longest->first));
                        waiting.erase(longest);
                    }
                }
                auto& mine = waiting[key];
                if (mine.empty())
                    turns.push_back(key);
                mine.push_back(std::move(job));
                ++queued;
            }
            if (pushed_out)
                pushed_out->refuse();
        }
        // On a lane thread: the job, then the next key's turn, until none waits.
        void run_from(std::function<void()> run) {
            for (;;) {
                run();
                std::lock_guard<std::mutex> lock(mutex);
                if (turns.empty()) {
                    --running;
                    return;
                }
                const std::string key = std::move(turns.front());
                turns.pop_front();
                auto it = waiting.find(key);
                run = std::move(it->second.front().run);
                it->second.pop_front();
                --queued;
                if (it->second.empty())
                    waiting.erase(it);
                else
                    turns.push_back(key);
            }
        }
        // Until a request with `ahead` taken in before it is answered: those beyond the threads finish
        // `threads` at a time, then it runs itself.
        SteadyClock::duration expected_time(size_t ahead) const {
            if (ahead < threads)
                return SteadyClock::duration(0);
            const SteadyClock::rep each = took.load();
            return SteadyClock::duration(each * static_cast<SteadyClock::rep>(ahead - threads + 1) /
                                             static_cast<SteadyClock::rep>(threads) +
                                         each);
        }
        void done(SteadyClock::duration spent) {
            const SteadyClock::rep was = took.load();
            took = was == 0 ? spent.count() : was + (spent.count() - was) / 4;
        }
    };
    std::array<Lane, 5> lanes;  // workers, sign_in, passwords, heavy, listings
    Lane& lane(Routes::Lane which) { return lanes[static_cast<size_t>(which) - 1]; }
    bool started = false;
    bool stopped = false;
    bool finished = true;
};

// One connection, served on its loop, and its quick routes with it.
class HttpServer::Session : public std::enable_shared_from_this<Session> {
  public:
    Session(Impl& server, Loop& loop, tcp::socket socket)
        : server_(server),
          loop_(loop),
          socket_(std::move(socket)),
          buffer_(server.limits.header_bytes + kBodyRead) {
        ++server_.open;
        beast::error_code ec;
        const tcp::endpoint remote = socket_.remote_endpoint(ec);
        if (!ec)
            remote_addr_ = remote.address().to_string();
    }
    ~Session() {
        release();
        if (counted_)
            server_.count(false);
        --server_.open;
    }

    // `busy`: over the connection cap with nothing idle to close; the client is told so.
    void start(bool busy) {
        asio::dispatch(loop_.ioc, [self = shared_from_this(), busy] {
            self->listed_at_ = self->loop_.sessions.insert(self->loop_.sessions.end(), self);
            self->listed_ = true;
            if (self->server_.stopping)
                self->close();
            else if (busy)
                self->refuse(503);
            else
                self->wait_for_request();
        });
    }

    // On its loop. The server stops: a connection outside a request goes now; one inside finishes it.
    void stop() {
        if (state_ == State::idle || state_ == State::head || state_ == State::linger)
            close();
    }
    void close_waiting() {
        if (state_ == State::idle || state_ == State::head)
            close();
    }
    // On its loop, from the sweep.
    void check_deadline(SteadyClock::time_point now) {
        if (armed_ && now >= deadline_) {
            armed_ = false;
            timed_out_ = true;
            beast::error_code ignored;
            socket_.cancel(ignored);
        }
    }
    // Once no thread runs the loop any more.
    void close_now() { close(); }

  private:
    enum class State { idle, head, body, handling, writing, linger, closed };

    const ServerLimits& limits() const { return server_.limits; }

    // The deadline of whatever the connection waits for now; once the sweep finds it passed, that wait
    // is cancelled.
    void arm(SteadyClock::time_point deadline) {
        deadline_ = deadline;
        armed_ = true;
        timed_out_ = false;
    }
    void disarm() { armed_ = false; }

    // Reads what the socket has into the buffer, then goes on with `next` if the connection is still in
    // `state`. A failed read closes it; a header block cut at its deadline is answered first.
    void read_then(size_t room, State state, void (Session::*next)()) {
        room = std::min(room, buffer_.max_size() - buffer_.size());
        if (room == 0)
            return refuse(431);
        const auto into = buffer_.prepare(room);
        if (!take_room(state, [room, state, next](Session& s) { s.read_then(room, state, next); }))
            return;
        socket_.async_read_some(into,
                                [self = shared_from_this(), state, next](beast::error_code ec, size_t n) {
                                    self->buffer_.commit(n);
                                    if (self->state_ != state)
                                        return;
                                    if (self->timed_out_ && state == State::head)
                                        return self->refuse(408);
                                    if (ec)
                                        return self->close();
                                    (self.get()->*next)();
                                });
    }

    void wait_for_request() {
        state_ = State::idle;
        set_idle(true);
        if (buffer_.size() > 0)
            return begin_head();
        buffer_.shrink_to_fit();  // an idle connection keeps no large body's buffer
        arm(SteadyClock::now() + limits().keep_alive);
        read_then(kIdleRead, State::idle, &Session::begin_head);
    }

    void begin_head() {
        set_idle(false);
        set_in_head(true);
        state_ = State::head;
        arm(SteadyClock::now() + limits().header_time);
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(
            std::min<size_t>(limits().header_bytes, std::numeric_limits<std::uint32_t>::max())));
        // The route's limit applies once the header names the route.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        line_ended_ = false;
        parse_head();
    }

    // The parser consumes the header block line by line; each part it took is checked for a folded line
    // (with the byte after it, and across parts) before the header is used.
    void parse_head() {
        if (buffer_.size() > 0) {
            const char* data = static_cast<const char*>(buffer_.data().data());
            const size_t size = buffer_.size();
            beast::error_code ec;
            const size_t used = parser_->put(buffer_.data(), ec);
            if (ec == http::error::need_more)
                ec = {};
            if (ec)
                return refuse(ec == http::error::header_limit ? 431 : 400);
            const bool done = parser_->is_header_done();
            const bool folded = (line_ended_ && (data[0] == ' ' || data[0] == '\t')) ||
                                has_folded_line(data, done ? used : std::min(size, used + 1));
            if (used >= 2)
                line_ended_ = data[used - 2] == '\r' && data[used - 1] == '\n';
            buffer_.consume(used);
            if (folded)
                return refuse(400);
            if (done)
                return on_head();
        }
        read_then(kHeadRead, State::head, &Session::parse_head);
    }

    void on_head() {
        set_in_head(false);
        const auto& head = parser_->get();
        if (static_cast<size_t>(std::distance(head.begin(), head.end())) > limits().header_fields)
            return refuse(431);
        // Chunked is the one transfer coding read here; with any other the body's end is unknown.
        const size_t codings = head.count(http::field::transfer_encoding);
        if (codings > 1 ||
            (codings == 1 && !beast::iequals(trimmed(head[http::field::transfer_encoding]), "chunked")))
            return refuse(400);

        request_ = std::make_shared<Request>();
        request_->method = std::string(head.method_string());
        read_target(std::string(head.target()), *request_);
        route_ = server_.routes.find(request_->method, request_->path);

        // A declared length is only checked against the route's cap: what the body holds is charged as
        // it arrives.
        const size_t cap = server_.routes.body_limit(route_);
        const auto length = parser_->content_length();
        if (length && *length > cap)
            return refuse(413);
        // One that could never fit, however the others' bodies went.
        if (length && *length > limits().buffered_bytes)
            return refuse(503);
        parser_->body_limit(cap);
        count(true);
        state_ = State::body;
        body_start_ = body_moved_ = SteadyClock::now();
        body_arrived_ = 0;
        if (!parser_->is_done() && buffer_.size() == 0 &&
            beast::iequals(trimmed(head[http::field::expect]), "100-continue")) {
            arm(body_start_ + limits().body_grace);
            return asio::async_write(socket_, asio::buffer(kContinue, sizeof kContinue - 1),
                                     [self = shared_from_this()](beast::error_code ec, size_t) {
                                         if (self->state_ != State::body)
                                             return;
                                         if (ec)
                                             return self->close();
                                         self->read_body();
                                     });
        }
        read_body();
    }

    void read_body() {
        if (parser_->is_done())
            return dispatch();
        // After the grace, the body must keep arriving at the floor rate: its deadline moves on with what
        // has arrived, never with what was declared. However much has arrived, it may not stall for
        // longer than the grace either: what it holds is not kept for minutes by what it sent before.
        const size_t arrived = parser_->get().body().size();
        const auto now = SteadyClock::now();
        if (arrived != body_arrived_) {
            body_arrived_ = arrived;
            body_moved_ = now;
        }
        arm(std::min(body_start_ + limits().body_grace + time_for(arrived, limits().body_rate_floor),
                     body_moved_ + limits().body_grace));
        // The room the read will fill (Beast's read takes the same) is charged before it is filled: a
        // chunk line that never ends grows the buffer only within the budget.
        if (buffer_.size() < buffer_.max_size())
            buffer_.prepare(beast::read_size(buffer_, kBodyRead));
        if (!take_room(State::body, [](Session& s) { s.read_body(); }))
            return;
        http::async_read_some(
            socket_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, size_t) { self->on_body(ec); });
    }

    void on_body(beast::error_code ec) {
        if (state_ != State::body)
            return;
        if (timed_out_)
            return refuse(408);
        if (ec == http::error::body_limit)
            return refuse(413);
        // A chunk's size line longer than the buffer holds: none that an encoder writes.
        if (ec == http::error::buffer_overflow)
            return refuse(400);
        if (ec == http::error::end_of_stream || ec == http::error::partial_message)
            return close();
        if (ec)
            return is_parse_error(ec) ? refuse(400) : close();
        charge_body();
    }
    void charge_body() {
        if (take_room(State::body, [](Session& s) { s.charge_body(); }))
            read_body();
    }

    void dispatch() {
        disarm();
        state_ = State::handling;
        auto parsed = parser_->release();
        request_->message =
            http::request<http::string_body>(std::move(parsed.base()), std::move(parsed.body()));
        request_->remote_addr = remote_addr_;
        version_ = request_->message.version();
        head_only_ = request_->method == "HEAD";
        keep_alive_ =
            request_->message.keep_alive() && ++served_ < limits().keep_alive_requests && !server_.stopping;
        parser_.reset();

        if (!route_ || route_->lane == Routes::Lane::loop) {
            Reply res = server_.routes.handle(route_, *request_);
            const bool signed_in = request_->signed_in;
            request_.reset();
            return write(std::move(res), nullptr, signed_in);
        }
        Routes::Admission admission{route_->lane, request_->get_header_value("authorization"), false};
        if (route_->admit) {
            // One it cannot read goes to the route's lane as it is, where the route refuses it.
            try {
                admission = route_->admit(*request_);
            } catch (...) {
            }
            if (admission.lane == Routes::Lane::loop)
                admission.lane = route_->lane;
        }
        if (admission.after_a_hash)
            return answer_late(admission);
        submit(admission);
    }

    // Waits as long as the sign-in lane's last comparisons took, on a timer, then takes the lane of the
    // admission. Those waiting so at once are bounded like the sign-in lane's places.
    void answer_late(const Routes::Admission& admission) {
        if (server_.late_answers.fetch_add(1) >= limits().sign_in_queue) {
            --server_.late_answers;
            request_.reset();
            return write(error_reply(503));
        }
        const SteadyClock::rep took = server_.lane(Routes::Lane::sign_in).took.load();
        request_->answered_late = true;
        if (!room_wait_)
            room_wait_.emplace(socket_.get_executor());
        room_wait_->expires_after(took > 0 ? SteadyClock::duration(took) : kFirstHashTime);
        room_wait_->async_wait([self = shared_from_this(), admission](beast::error_code ec) {
            --self->server_.late_answers;
            if (!ec && self->state_ == State::handling)
                self->submit(admission);
        });
    }

    void submit(const Routes::Admission& admission) {
        Impl::Lane& lane = server_.lane(admission.lane);
        const auto self = shared_from_this();
        Impl::Lane::Job job;
        job.run = [self, request = std::move(request_), route = route_, &lane] {
            // A client that has gone while its request waited gets no work done for it.
            if (self->client_gone()) {
                return self->loop_.hand_over([self] {
                    if (self->state_ == State::handling)
                        self->close();
                });
            }
            name_lane_thread();
            const auto began = SteadyClock::now();
            Reply res = self->server_.routes.handle(route, *request);
            lane.done(SteadyClock::now() - began);
            auto made = std::make_shared<Reply>(std::move(res));
            self->loop_.hand_over([self, made, &lane, signed_in = request->signed_in] {
                if (self->state_ == State::handling)
                    self->write(std::move(*made), &lane, signed_in);
            });
        };
        job.refuse = [self] {
            self->loop_.hand_over([self] {
                if (self->state_ == State::handling)
                    self->write(error_reply(503));
            });
        };
        lane.submit(admission.key, std::move(job));
    }

    // From a worker, while the request is handled and nothing else touches the socket: the peer has
    // closed its side or reset the connection.
    bool client_gone() {
        char byte;
        const ssize_t n = ::recv(socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }

    void refuse(int status) {
        disarm();
        keep_alive_ = false;
        head_only_ = false;
        version_ = 11;
        write(error_reply(status));
    }

    // `made_on`: the lane whose thread built the reply, which takes its body back once it is written.
    // `signed_in`: the route verified the request's session.
    void write(Reply res, Impl::Lane* made_on = nullptr, bool signed_in = false) {
        set_in_head(false);
        state_ = State::writing;
        reply_.emplace(std::move(res));
        reply_made_on_ = made_on;
        signed_in_ = signed_in && reply_->result_int() < 400;
        auto& reply = *reply_;
        reply.version(version_);
        // The framing is the server's own.
        reply.erase(http::field::content_length);
        reply.erase(http::field::transfer_encoding);
        reply.erase(http::field::connection);
        const size_t size = reply.body().size();
        reply.keep_alive(keep_alive_ && !server_.stopping);
        reply.prepare_payload();
        if (head_only_) {
            reply.body().clear();
            reply.content_length(size);
        }
        arm(SteadyClock::now() + limits().write_grace + time_for(size, limits().body_rate_floor));
        write_head(reply);
        // One write of the head and the body where it lies.
        const std::array<asio::const_buffer, 2> out{asio::buffer(head_), asio::buffer(reply.body())};
        asio::async_write(socket_, out, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (self->state_ != State::writing)
                return;
            self->disarm();
            self->put_reply_away();
            // A head of unusual size is not kept while the connection waits.
            if (self->head_.capacity() > kHeadRead)
                std::string().swap(self->head_);
            self->release();
            self->count(false);
            if (ec || self->timed_out_ || self->server_.stopping)
                return self->close();
            if (!self->keep_alive_)
                return self->linger();
            self->wait_for_request();
        });
    }

    // The status line and fields as Beast's serializer writes them, into a buffer the connection keeps.
    void write_head(const Reply& reply) {
        const unsigned version = reply.version();
        const unsigned code = reply.result_int();
        head_.assign("HTTP/");
        head_ += {static_cast<char>('0' + version / 10), '.', static_cast<char>('0' + version % 10), ' '};
        head_ += {static_cast<char>('0' + code / 100 % 10), static_cast<char>('0' + code / 10 % 10),
                  static_cast<char>('0' + code % 10), ' '};
        beast::string_view reason = reply.reason();
        if (reason.empty())
            reason = http::obsolete_reason(static_cast<http::status>(code));
        head_.append(reason.data(), reason.size());
        head_ += "\r\n";
        for (const auto& field : reply) {
            const beast::string_view name = field.name_string(), value = field.value();
            head_.append(name.data(), name.size());
            head_ += ": ";
            head_.append(value.data(), value.size());
            head_ += "\r\n";
        }
        head_ += "\r\n";
    }

    // A body larger than the allocator's per-thread cache is freed under the lock of the heap it came
    // from: for a reply built on a lane, that lock is the lane thread's, which holds it over and over while
    // it builds the next listing. Such a body goes back to the lane to be freed there.
    void put_reply_away() {
        if (reply_made_on_ && reply_->body().capacity() > kCachedFree)
            asio::post(reply_made_on_->pool, [body = std::move(reply_->body())] {});
        reply_.reset();
        reply_made_on_ = nullptr;
    }

    // Closes our side and drains the peer's for a while: a client still sending when its reply went out
    // reads that reply instead of a reset.
    void linger() {
        state_ = State::linger;
        release();
        parser_.reset();
        request_.reset();
        buffer_.clear();
        buffer_.shrink_to_fit();
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        arm(SteadyClock::now() + kLingerTime);
        drain();
    }
    void drain() {
        buffer_.clear();
        read_then(kHeadRead, State::linger, &Session::drain);
    }

    void close() {
        if (state_ == State::closed)
            return;
        state_ = State::closed;
        disarm();
        release();
        count(false);
        set_idle(false);
        set_in_head(false);
        if (listed_) {
            loop_.sessions.erase(listed_at_);
            listed_ = false;
        }
        parser_.reset();
        request_.reset();
        if (room_wait_)
            room_wait_->cancel();
        beast::error_code ignored;
        socket_.close(ignored);
    }

    // Idle among the kept ones when its last request was a signed-in call answered without an error.
    void set_idle(bool idle) {
        if (idle && !idle_)
            idle_kept_ = signed_in_;
        list_waiting(idle_kept_ ? loop_.kept : loop_.idle, idle_at_, idle_, idle);
    }
    void set_in_head(bool in_head) { list_waiting(loop_.heads, head_at_, in_head_, in_head); }
    void list_waiting(std::list<Loop::Waiting>& list, std::list<Loop::Waiting>::iterator& at, bool& listed,
                      bool wanted) {
        if (wanted == listed)
            return;
        if (wanted)
            at = list.insert(list.end(), {SteadyClock::now(), weak_from_this()});
        else
            list.erase(at);
        listed = wanted;
        loop_.publish();
    }

    // What this connection's buffers hold: its read buffer and the body arriving, charged against the
    // one budget of all connections. Beyond it the connection longest inside an unfinished header is
    // closed to make room; this one is refused only once that room cannot come in time.
    size_t held() const { return buffer_.capacity() + (parser_ ? parser_->get().body().capacity() : 0); }
    enum class Room { taken, coming, none };
    Room charge() {
        const size_t wanted = held();
        if (wanted <= reserved_)
            return Room::taken;
        if (reserve(wanted - reserved_, limits().buffered_bytes))
            return Room::taken;
        if (!server_.evict(false))
            return Room::none;
        // What the closing ones free arrives shortly: a little beyond the budget meanwhile.
        return reserve(wanted - reserved_, limits().buffered_bytes + limits().buffered_bytes / 4)
                   ? Room::taken
                   : Room::coming;
    }
    // True once the connection's buffers are charged. While the ones being closed for room have not yet
    // gone (a crowd arrives faster than the loops close it), this one waits within its own deadline and
    // goes on with `again`; it is refused only when nothing is left to close.
    bool take_room(State state, std::function<void(Session&)> again) {
        switch (charge()) {
            case Room::taken:
                return true;
            case Room::none:
                refuse(503);
                return false;
            case Room::coming:
                break;
        }
        if (timed_out_ || (armed_ && SteadyClock::now() >= deadline_)) {
            if (state == State::idle || state == State::linger)
                close();
            else
                refuse(408);
            return false;
        }
        if (!room_wait_)
            room_wait_.emplace(socket_.get_executor());
        room_wait_->expires_after(kRoomWait);
        room_wait_->async_wait(
            [self = shared_from_this(), state, again = std::move(again)](beast::error_code ec) {
                if (!ec && self->state_ == state)
                    again(*self);
            });
        return false;
    }

    void count(bool inside) {
        if (inside != counted_)
            server_.count(inside);
        counted_ = inside;
    }

    bool reserve(size_t bytes, size_t budget) {
        size_t held = server_.buffered.load();
        do {
            if (bytes > budget || held > budget - bytes)
                return false;
        } while (!server_.buffered.compare_exchange_weak(held, held + bytes));
        reserved_ += bytes;
        return true;
    }
    void release() {
        server_.buffered -= reserved_;
        reserved_ = 0;
    }

    Impl& server_;
    Loop& loop_;
    tcp::socket socket_;
    std::string remote_addr_;
    std::list<std::weak_ptr<Session>>::iterator listed_at_;
    std::list<Loop::Waiting>::iterator idle_at_, head_at_;
    bool listed_ = false;
    bool idle_ = false;
    bool idle_kept_ = false;  // idle among the loop's kept ones
    bool signed_in_ = false;  // the last request's session was verified and it was answered without an error
    bool in_head_ = false;
    SteadyClock::time_point deadline_;
    bool armed_ = false;
    bool timed_out_ = false;
    // Bounded: the parser waits for a whole chunk-size line, which the client could make endless.
    beast::flat_buffer buffer_;
    bool line_ended_ = false;  // the header bytes parsed so far end with a line
    std::optional<RequestParser> parser_;
    std::shared_ptr<Request> request_;
    std::optional<Reply> reply_;
    std::string head_;  // the reply's status line and fields, as they go out
    Impl::Lane* reply_made_on_ = nullptr;
    const Routes::Route* route_ = nullptr;
    State state_ = State::idle;
    SteadyClock::time_point body_start_;
    SteadyClock::time_point body_moved_;  // when its body last grew
    size_t body_arrived_ = 0;
    size_t reserved_ = 0;
    std::optional<asio::steady_timer> room_wait_;
    bool counted_ = false;
    bool keep_alive_ = false;
    bool head_only_ = false;
    unsigned version_ = 11;
    int served_ = 0;
};

void HttpServer::Loop::hand_over(std::function<void()> job) {
    if (!wake.is_open())
        return asio::post(ioc, std::move(job));
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(inbox_mutex);
        inbox.push_back(std::move(job));
        first = inbox.size() == 1;
    }
    // Later ones find the wake-up already written and the loop not yet at the list.
    if (first)
        ::eventfd_write(wake.native_handle(), 1);
}

void HttpServer::Loop::take_handovers() {
    if (!wake.is_open())
        return;
    wake.async_wait(asio::posix::descriptor_base::wait_read, [this](beast::error_code ec) {
        if (ec)
            return;
        eventfd_t ignored = 0;
        ::eventfd_read(wake.native_handle(), &ignored);
        {
            std::lock_guard<std::mutex> lock(inbox_mutex);
            handed.swap(inbox);
        }
        for (auto& job : handed)
            job();
        handed.clear();
        take_handovers();
    });
}

void HttpServer::Loop::start_sweeping() {
    sweep.expires_after(kSweepInterval);
    sweep.async_wait([this](beast::error_code ec) {
        if (ec)
            return;
        const auto now = SteadyClock::now();
        for (auto it = sessions.begin(); it != sessions.end();) {
            const std::shared_ptr<Session> s = it->lock();
            if (!s) {
                it = sessions.erase(it);
                continue;
            }
            ++it;  // before the check, which may close the session and so take it off the list
            s->check_deadline(now);
        }
        start_sweeping();
    });
}

std::vector<std::shared_ptr<HttpServer::Session>> HttpServer::Loop::live_sessions() const {
    std::vector<std::shared_ptr<Session>> live;
    for (const auto& entry : sessions)
        if (auto s = entry.lock())
            live.push_back(std::move(s));
    return live;
}

void HttpServer::Loop::close_longest_waiting(bool with_idle, bool of_kept, SteadyClock::rep since) {
    for (;;) {
        const bool from_idle =
            with_idle && !idle.empty() && (heads.empty() || idle.front().since < heads.front().since);
        auto& list = of_kept ? kept : from_idle ? idle : heads;
        if (list.empty() || list.front().since.time_since_epoch().count() > since)
            return;
        const std::shared_ptr<Session> s = list.front().session.lock();
        if (!s) {
            list.pop_front();
            publish();
            continue;
        }
        s->close_waiting();
        return;
    }
}

void HttpServer::Impl::accept(Loop& loop) {
    (loop.acceptor ? *loop.acceptor : *acceptor)
        .async_accept([this, &loop](beast::error_code ec, tcp::socket socket) {
            on_accept(ec, std::move(socket), loop);
        });
}

void HttpServer::Impl::on_accept(beast::error_code ec, tcp::socket socket, Loop& loop) {
    if (stopping || ec == asio::error::operation_aborted)
        return;
    if (ec) {
        // Out of descriptors: try again shortly instead of spinning on a listener that stays ready.
        if (ec == asio::error::no_descriptors || ec.value() == ENFILE || ec == asio::error::no_buffer_space ||
            ec == asio::error::no_memory) {
            // The connections longest without a whole request make room for new ones.
            bool freed = false;
            for (int i = 0; i < kEvictedPerPause; ++i)
                freed = evict(true) || freed;
            loop.accept_pause.expires_after(freed ? milliseconds(5) : milliseconds(100));
            loop.accept_pause.async_wait([this, &loop](beast::error_code e) {
                if (!e && !stopping)
                    accept(loop);
            });
            return;
        }
        // Another loop took the connection first, or it was gone before it was taken.
        return accept(loop);
    }
    set_cloexec(socket.native_handle());
    beast::error_code ignored;
    // A reply is one write, but one that follows another still unacknowledged would wait for the
    // peer's delayed ACK.
    socket.set_option(tcp::no_delay(true), ignored);
    const auto session = std::make_shared<Session>(*this, loop, std::move(socket));
    const size_t cap = connection_cap();
    const size_t now_open = open.load();
    session->start(now_open > cap && !evict(true));
    if (now_open <= cap / 2 || &loop == loops.front().get())
        return accept(loop);
    // Nearer the cap the first loop alone goes on accepting: a crowd that keeps coming back would
    // otherwise be taken in by every loop at once, faster than the connections closed for room go, and
    // use up the descriptors the process needs besides its connections.
    loop.accept_pause.expires_after(kSweepInterval);
    loop.accept_pause.async_wait([this, &loop](beast::error_code e) {
        if (!e && !stopping)
            accept(loop);
    });
}

bool HttpServer::Impl::evict(bool with_idle) {
    // Unfinished headers and anonymous idle connections first, longest waiting first; a signed-in
    // client's idle connection only once none of them is left.
    for (const bool of_kept : {false, true}) {
        if (of_kept && !with_idle)
            break;
        Loop* oldest = nullptr;
        SteadyClock::rep since = Loop::kNone;
        for (auto& loop : loops) {
            const SteadyClock::rep s = loop->longest_waiting(with_idle, of_kept);
            if (s < since) {
                since = s;
                oldest = loop.get();
            }
        }
        if (oldest) {
            asio::post(oldest->ioc, [oldest, with_idle, of_kept, since] {
                oldest->close_longest_waiting(with_idle, of_kept, since);
            });
            return true;
        }
    }
    return false;
}

void HttpServer::Impl::join() {
    for (auto& loop : loops)
        if (loop->thread.joinable())
            loop->thread.join();
    // No thread runs the loops any more: what is still open is closed from here.
    for (auto& loop : loops)
        for (const auto& s : loop->live_sessions())
            s->close_now();
}

HttpServer::HttpServer(ServerLimits limits) : impl_(std::make_unique<Impl>(limits)) {}

HttpServer::~HttpServer() {
    stop();
    // Routes still running after a stop that gave up on them finish here.
    impl_->join();
    for (auto& lane : impl_->lanes)
        lane.pool.join();
}

Routes& HttpServer::routes() {
    return impl_->routes;
}

int HttpServer::listen(const std::string& host, int port) {
    Impl& s = *impl_;
    beast::error_code ec;
    const asio::ip::address_v4 address = asio::ip::make_address_v4(host, ec);
    if (ec || s.acceptor->is_open() || s.stopped || port < 0 || port > 65535) {
        errno = EINVAL;
        return -1;
    }
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    // SO_REUSEADDR alone: connections of an earlier run left in TIME_WAIT do not keep the port, and a
    // live listener still refuses the bind. SO_REUSEPORT would let two back ends share the port.
    s.acceptor->open(endpoint.protocol(), ec);
    if (!ec)
        s.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        s.acceptor->bind(endpoint, ec);
    if (!ec)
        s.acceptor->listen(s.limits.backlog, ec);
    const tcp::endpoint bound = ec ? tcp::endpoint() : s.acceptor->local_endpoint(ec);
    if (ec) {
        beast::error_code ignored;
        s.acceptor->close(ignored);
        errno = ec.value();
        return -1;
    }
    set_cloexec(s.acceptor->native_handle());
    return bound.port();
}

void HttpServer::start() {
    Impl& s = *impl_;
    if (!s.acceptor->is_open() || s.started || s.stopped)
        return;
    s.started = true;
    bool accepting = false;
    for (auto& loop : s.loops) {
        // Out of descriptors already: that loop takes no connections, the others do.
        const int fd = ::fcntl(s.acceptor->native_handle(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            continue;
        beast::error_code ec;
        loop->acceptor.emplace(loop->ioc);
        loop->acceptor->assign(tcp::v4(), fd, ec);
        if (ec) {
            loop->acceptor.reset();
            ::close(fd);
            continue;
        }
        s.accept(*loop);
        accepting = true;
    }
    // No copy at all: the first loop accepts on the socket itself.
    if (!accepting)
        s.accept(*s.loops.front());
    for (auto& loop : s.loops) {
        loop->running.emplace(loop->ioc.get_executor());
        loop->start_sweeping();
        loop->take_handovers();
        Loop* raw = loop.get();
        loop->thread = std::thread([raw] {
            pthread_setname_np(pthread_self(), "qova-loop");
            // A fault in one connection's handler ends that connection (its handler is gone), not the
            // server.
            for (;;) {
                try {
                    raw->ioc.run();
                    return;
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "event loop: %s\n", e.what());
                    std::fflush(stderr);
                } catch (...) {
                    std::fprintf(stderr, "event loop: unknown exception\n");
                    std::fflush(stderr);
                }
            }
        });
    }
}

bool HttpServer::stop() {
    Impl& s = *impl_;
    if (s.stopped)
        return s.finished;
    s.stopped = true;
    s.stopping = true;
    if (!s.started) {
        beast::error_code ignored;
        s.acceptor->close(ignored);
        return true;
    }
    const auto deadline = SteadyClock::now() + s.limits.stop_grace;
    // No connection is taken from here on, whatever the loops are doing: the socket stops listening.
    ::shutdown(s.acceptor->native_handle(), SHUT_RDWR);
    // Each loop lets go of its copy; waited for no longer than the grace: a loop may be inside a route.
    struct Closing {
        std::mutex mutex;
        std::condition_variable done;
        size_t left;
    };
    const auto closing = std::make_shared<Closing>();
    closing->left = s.loops.size();
    for (auto& loop : s.loops) {
        Loop* raw = loop.get();
        asio::post(raw->ioc, [&s, raw, closing] {
            beast::error_code ignored;
            if (raw == s.loops.front().get())
                s.acceptor->close(ignored);
            if (raw->acceptor)
                raw->acceptor->close(ignored);
            raw->accept_pause.cancel();
            std::lock_guard<std::mutex> lock(closing->mutex);
            if (--closing->left == 0)
                closing->done.notify_all();
        });
    }
    {
        std::unique_lock<std::mutex> lock(closing->mutex);
        closing->done.wait_until(lock, deadline, [&closing] { return closing->left == 0; });
    }
    for (auto& loop : s.loops) {
        Loop* raw = loop.get();
        asio::post(raw->ioc, [raw] {
            for (const auto& session : raw->live_sessions())
                session->stop();
        });
    }
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        s.finished = s.settled.wait_until(lock, deadline, [&s] { return s.in_flight.load() == 0; });
    }
    for (auto& loop : s.loops) {
        loop->running.reset();
        loop->ioc.stop();
    }
    // A loop still inside a route is left to finish it; the destructor waits for it.
    if (s.finished)
        s.join();
    return s.finished;
}

}  // namespace backend
