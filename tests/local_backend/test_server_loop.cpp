// The back end's connection handling in-process, with short deadlines: every request has a deadline of
// its own, capped headers never reach a route, idle connections hold no worker, and a stop waits for
// the requests in progress only as long as its grace. Deadlines are checked by order (cut before the
// client was done, answered while the others still wait), never against the machine's speed.
#include "http_server.h"
#include "raw_socket.h"
#include "routes.h"
#include "test_main.h"
#include "waits.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using std::chrono::milliseconds;

// How long a test waits for a reply or a close it expects: only a bound on the loop, far beyond the
// deadlines under test.
using qova_test::kWaitMs;

// What a request on the sign-in lane takes here.
constexpr milliseconds kHashTime{150};

// A handler that waits until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int entered = 0;
    int left = 0;

    void pass() {
        std::unique_lock<std::mutex> lock(m);
        ++entered;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(10), [this] { return open; });
        ++left;
    }
    int left_count() {
        std::lock_guard<std::mutex> lock(m);
        return left;
    }
    bool wait_entered() {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, milliseconds(kWaitMs), [this] { return entered > 0; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
};

struct Harness {
    std::unique_ptr<backend::HttpServer> server;
    std::atomic<int> reached{0};
    Gate gate;
    int port = 0;

    static backend::ServerLimits limits() {
        backend::ServerLimits l;
        l.header_time = milliseconds(500);
        l.header_bytes = 4096;
        l.header_fields = 20;
        l.body_grace = milliseconds(300);
        l.body_rate_floor = 64 * 1024;
        l.buffered_bytes = 100 * 1024;
        l.keep_alive = milliseconds(300);
        l.workers = 2;
        l.stop_grace = milliseconds(400);
        return l;
    }

    explicit Harness(const backend::ServerLimits& l = limits())
        : server(std::make_unique<backend::HttpServer>(l)) {
        backend::Routes& r = server->routes();
        r.set_body_limit(256 * 1024);
        r.Get("/hello", [](const backend::Request&) { return backend::text_reply(200, "hi", "text/plain"); });
        r.Post("/count", [this](const backend::Request& req) {
            ++reached;
            return backend::text_reply(200, std::to_string(req.body().size()), "text/plain");
        });
        // A quick route that is slow this once: it holds its event loop.
        r.Get("/hold", [this](const backend::Request&) {
            gate.pass();
            return backend::text_reply(200, "held", "text/plain");
        });
        // A reply of the asked size, put together on the workers.
        r.Get("/sized", {backend::Routes::Lane::workers}, [](const backend::Request& req) {
            const std::string tag = req.get_param_value("tag");
            const size_t size = std::stoul(req.get_param_value("size"));
            return backend::text_reply(200, tag + std::string(size > tag.size() ? size - tag.size() : 0, '.'),
                                       "text/plain");
        });
        // A password's worth of work, on the sign-in lane.
        r.Post("/hash", {backend::Routes::Lane::sign_in}, [](const backend::Request&) {
            std::this_thread::sleep_for(kHashTime);
            return backend::text_reply(200, "checked", "text/plain");
        });
        // A listing, on its own lane.
        r.Get("/list", {backend::Routes::Lane::listings}, [this](const backend::Request&) {
            gate.pass();
            return backend::text_reply(200, "rows", "text/plain");
        });
        // A long route, on the workers as such routes are.
        r.Get("/block", {backend::Routes::Lane::workers}, [this](const backend::Request&) {
            gate.pass();
            return backend::text_reply(200, "done", "text/plain");
        });
        port = server->listen("127.0.0.1", 0);
        server->start();
    }
    ~Harness() {
        gate.release();
        server.reset();
    }
};

std::string get(const char* path) {
    return std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Whether a new connection gets /hello answered.
bool hello_on_a_new_connection(int port) {
    RawSocket fresh(port);
    return fresh.send(get("/hello")) && fresh.read_reply(kWaitMs).status == 200;
}

// Whether none of them has heard from the server yet.
bool all_silent(const std::vector<std::unique_ptr<RawSocket>>& sockets) {
    return std::all_of(sockets.begin(), sockets.end(), [](const auto& s) { return s->silent(); });
}

std::string post(const std::string& body, const std::string& extra = {}) {
    return "POST /count HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + extra + "\r\n" + body;
}

}  // namespace

class LocalBackendServerLoopTest : public QObject {
    Q_OBJECT

  private slots:
    void slow_request_is_cut_at_its_deadline_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<int>("deadline_ms");
        // Each sends one more byte every 50 ms, far inside any time-out restarted per byte, for six
        // times the deadline.
        QTest::newRow("header block")
            << QByteArray("GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ") << 500;
        QTest::newRow("body below the rate floor")
            << QByteArray("POST /count HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n") << 300;
    }

    void slow_request_is_cut_at_its_deadline() {
        QFETCH(QByteArray, start);
        QFETCH(int, deadline_ms);
        Harness h;
        // Started before the connection, so the server's clock can only start later than the test's.
        QElapsedTimer t;
        t.start();
        RawSocket s(h.port);
        QVERIFY(s.send(start.toStdString()));
        const int drips = 6 * deadline_ms / 50;
        int sent = 0;
        while (!s.closed_within(50) && sent < drips) {
            s.send("a");
            ++sent;
        }
        const qint64 took = t.elapsed();
        QVERIFY2(sent < drips, "the connection outlived its deadline while bytes kept coming");
        QCOMPARE(s.read_reply(kWaitMs).status, 408);
        QVERIFY2(took >= deadline_ms - 50, qPrintable(QString::number(took)));  // not before it
        QCOMPARE(h.reached.load(), 0);
    }

    void idle_connections_hold_no_worker() {
        // Deadlines long enough that the idle connections are all still open when the new one is answered.
        backend::ServerLimits l = Harness::limits();
        l.keep_alive = milliseconds(3000);
        l.header_time = milliseconds(3000);
        Harness h(l);  // two workers
        std::vector<std::unique_ptr<RawSocket>> idle;
        for (int i = 0; i < 8; ++i) {
            idle.push_back(std::make_unique<RawSocket>(h.port));
            if (i % 2 == 0) {  // one request, then kept alive and silent
                QVERIFY(idle.back()->send(get("/hello")));
                QCOMPARE(idle.back()->read_reply(kWaitMs).status, 200);
            }
        }
        // Held by the idle ones, the two workers would free up only as their deadlines closed them.
        QVERIFY(hello_on_a_new_connection(h.port));
        QVERIFY2(all_silent(idle), "answered only after an idle connection was closed");
        // Each is closed once its time is up.
        for (auto& s : idle)
            QVERIFY(s->closed_within(kWaitMs));
    }

    void refused_requests_never_reach_a_route_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("reached");
        std::string fields;
        for (int i = 0; i < 18; ++i)  // with Host and Content-Length: the 20 allowed
            fields += "X-F" + std::to_string(i) + ": v\r\n";
        QTest::newRow("as many fields as allowed")
            << QByteArray::fromStdString(post("abc", fields)) << 200 << true;
        QTest::newRow("one field too many")
            << QByteArray::fromStdString(post("abc", fields + "X-One-More: v\r\n")) << 431 << false;
        QTest::newRow("header block over its size")
            << QByteArray::fromStdString(post("abc", "X-Pad: " + std::string(5000, 'a') + "\r\n")) << 431
            << false;
        QTest::newRow("header block never ending")
            << QByteArray::fromStdString("POST /count HTTP/1.1\r\n" + std::string(20000, 'a')) << 431
            << false;
        QTest::newRow("body over the limit")
            << QByteArray("POST /count HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 300000\r\n\r\n") << 413
            << false;
        QTest::newRow("body beyond the buffer budget")
            << QByteArray("POST /count HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 150000\r\n\r\n") << 503
            << false;
        QTest::newRow("two different lengths")
            << QByteArray::fromStdString(post("abc", "Content-Length: 4\r\n")) << 400 << false;
        QTest::newRow("length not a number")
            << QByteArray("POST /count HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3x\r\n\r\nabc") << 400
            << false;
        QTest::newRow("chunked body over the limit")
            << QByteArray(
                   "POST /count HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "50000\r\n")
            << 413 << false;
    }

    void refused_requests_never_reach_a_route() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(bool, reached);
        Harness h;
        RawSocket s(h.port);
        s.send(request.toStdString());
        QCOMPARE(s.read_reply(kWaitMs).status, status);
        QCOMPARE(h.reached.load(), reached ? 1 : 0);
    }

    // Status line and fields go out exactly as they always have, whatever writes them.
    void replies_go_out_byte_for_byte_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("body");
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
        const QByteArray missing = "{\"detail\":\"接口不存在\"}";
        QTest::newRow("keep-alive") << QByteArray::fromStdString(get("/hello"))
                                    << ok + "Content-Length: 2\r\n\r\n"
                                    << QByteArray("hi");
        QTest::newRow("closing") << QByteArray("GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                                 << ok + "Connection: close\r\nContent-Length: 2\r\n\r\n"
                                 << QByteArray("hi");
        QTest::newRow("HTTP/1.0")
            << QByteArray("GET /hello HTTP/1.0\r\n\r\n")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\n")
            << QByteArray("hi");
        QTest::newRow("no route")
            << QByteArray::fromStdString(get("/nowhere"))
            << "HTTP/1.1 404 Not Found\r\nContent-Type: application/json; charset=utf-8\r\n"
               "Content-Length: " +
                   QByteArray::number(missing.size()) + "\r\n\r\n"
            << missing;
    }
    void replies_go_out_byte_for_byte() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, body);
        Harness h;
        RawSocket s(h.port);
        QVERIFY(s.send(request.toStdString()));
        const RawSocket::Reply r = s.read_reply(kWaitMs);
        QCOMPARE(QByteArray::fromStdString(r.head), head);
        QCOMPARE(QByteArray::fromStdString(r.body), body);
    }

    void pipelined_requests_are_answered_in_order() {
        Harness h;
        RawSocket s(h.port);
        QVERIFY(s.send(post("abcd") + get("/hello") + post("xy")));
        for (const char* body : {"4", "hi", "2"}) {
            const RawSocket::Reply r = s.read_reply(kWaitMs);
            QCOMPARE(r.status, 200);
            QCOMPARE(r.body, std::string(body));
        }
        QCOMPARE(h.reached.load(), 2);
    }

    // Many connections at once, each with requests in a row on the workers: every reply comes back to
    // its own connection, in order, whole, small ones and ones larger than a heap's cached blocks alike
    // (those go back to the workers to be freed).
    void replies_from_the_workers_all_come_back() {
        backend::ServerLimits l = Harness::limits();
        l.workers = 4;
        l.io_threads = 2;
        l.keep_alive = milliseconds(kWaitMs);
        l.buffered_bytes = 64 * 1024 * 1024;
        Harness h(l);
        constexpr int kConnections = 16;
        constexpr int kRequests = 40;
        const size_t sizes[] = {2, 900, 5000, 300 * 1024};
        std::vector<std::unique_ptr<RawSocket>> sockets;
        for (int c = 0; c < kConnections; ++c)
            sockets.push_back(std::make_unique<RawSocket>(h.port));
        // Each connection sends two in a row and reads one back before the next, so the workers' replies
        // to all of them cross on their way back.
        auto request = [&](int c, int i) {
            const std::string path = "/sized?tag=c" + std::to_string(c) + "r" + std::to_string(i) +
                                     "&size=" + std::to_string(sizes[(c + i) % 4]);
            return sockets[c]->send(get(path.c_str()));
        };
        for (int c = 0; c < kConnections; ++c)
            QVERIFY(request(c, 0));
        for (int i = 0; i < kRequests; ++i) {
            for (int c = 0; c < kConnections; ++c)
                if (i + 1 < kRequests)
                    QVERIFY(request(c, i + 1));
            for (int c = 0; c < kConnections; ++c) {
                const RawSocket::Reply r = sockets[c]->read_reply(kWaitMs);
                const std::string tag = "c" + std::to_string(c) + "r" + std::to_string(i);
                QCOMPARE(r.status, 200);
                QCOMPARE(r.body.size(), std::max(sizes[(c + i) % 4], tag.size()));
                QCOMPARE(r.body.substr(0, tag.size()), tag);
            }
        }
    }

    // Listings that never end hold only their own lane: the workers' routes and the loop's go on beside
    // them, and the listings are answered once they can go on.
    void listings_hold_only_their_own_lane() {
        backend::ServerLimits l = Harness::limits();
        l.listing_workers = 2;
        l.keep_alive = milliseconds(kWaitMs);
        Harness h(l);
        std::vector<std::unique_ptr<RawSocket>> readers;
        for (int i = 0; i < 4; ++i) {
            readers.push_back(std::make_unique<RawSocket>(h.port));
            QVERIFY(readers.back()->send(get("/list")));
        }
        QVERIFY(h.gate.wait_entered());
        RawSocket other(h.port);
        QVERIFY(other.send(get("/sized?tag=w&size=10")));
        const RawSocket::Reply worked = other.read_reply(kWaitMs);
        QCOMPARE(worked.status, 200);
        QCOMPARE(worked.body, std::string("w........."));
        QVERIFY(hello_on_a_new_connection(h.port));
        QVERIFY(all_silent(readers));
        h.gate.release();
        for (auto& r : readers) {
            const RawSocket::Reply listed = r->read_reply(kWaitMs);
            QCOMPARE(listed.status, 200);
            QCOMPARE(listed.body, std::string("rows"));
        }
    }

    // A burst on a hashing lane with one thread and a long queue: with a time to answer in, the lane takes
    // in only those it can answer within it, judged from how long its last request took, and refuses the
    // others at once, before the lane has finished a second request; without one the queue's length alone
    // decides.
    void hashing_lane_takes_in_what_it_can_answer_in_time_data() {
        QTest::addColumn<int>("wait_ms");
        QTest::newRow("answered within a second") << 1000;
        QTest::newRow("no time bound") << 0;
    }
    void hashing_lane_takes_in_what_it_can_answer_in_time() {
        QFETCH(int, wait_ms);
        backend::ServerLimits l = Harness::limits();
        l.sign_in_workers = 1;
        l.sign_in_queue = 24;
        l.hashing_wait = milliseconds(wait_ms);
        l.keep_alive = milliseconds(kWaitMs);
        Harness h(l);
        const std::string hash = "POST /hash HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
        {
            RawSocket first(h.port);  // the lane learns how long one takes
            QVERIFY(first.send(hash));
            QCOMPARE(first.read_reply(kWaitMs).status, 200);
        }
        constexpr int kBurst = 12;
        std::vector<std::unique_ptr<RawSocket>> sockets;
        for (int i = 0; i < kBurst; ++i)
            sockets.push_back(std::make_unique<RawSocket>(h.port));
        for (auto& s : sockets)
            QVERIFY(s->send(hash));
        using Clock = std::chrono::steady_clock;
        std::vector<int> statuses(kBurst);
        std::vector<Clock::time_point> arrived(kBurst);
        std::vector<std::thread> readers;
        for (int i = 0; i < kBurst; ++i)
            readers.emplace_back([&, i] {
                statuses[i] = sockets[i]->read_reply(kWaitMs).status;
                arrived[i] = Clock::now();
            });
        for (auto& t : readers)
            t.join();
        std::vector<Clock::time_point> checked, refused;
        for (int i = 0; i < kBurst; ++i) {
            QVERIFY2(statuses[i] == 200 || statuses[i] == 503, qPrintable(QString::number(statuses[i])));
            (statuses[i] == 200 ? checked : refused).push_back(arrived[i]);
        }
        std::sort(checked.begin(), checked.end());
        qInfo("%d taken in, %d refused", int(checked.size()), int(refused.size()));
        if (wait_ms == 0) {
            QCOMPARE(int(checked.size()), kBurst);
            return;
        }
        // More than the one thread, fewer than the whole burst: about a second's worth.
        QVERIFY(checked.size() >= 2);
        QVERIFY(!refused.empty());
        for (const auto& at : refused)
            QVERIFY2(at < checked[1], "a refusal waited for the lane");
    }

    void expect_continue_is_answered_once() {
        Harness h;
        RawSocket s(h.port);
        QVERIFY(s.send(
            "POST /count HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n"));
        QCOMPARE(s.read_reply(kWaitMs).status, 100);
        QVERIFY(s.send("hello"));
        const RawSocket::Reply r = s.read_reply(kWaitMs);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, std::string("5"));
    }

    void chunked_body_is_read_like_any_other() {
        Harness h;
        RawSocket s(h.port);
        QVERIFY(
            s.send("POST /count HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n" +
                   get("/hello")));
        const RawSocket::Reply r = s.read_reply(kWaitMs);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, std::string("5"));
        QCOMPARE(s.read_reply(kWaitMs).body, std::string("hi"));
    }

    // Bodies that arrive a byte at a time are read beside everything else: the two workers stay free
    // for complete requests while the slow bodies are still waiting, and each is cut at its own deadline.
    void slow_chunked_bodies_hold_no_worker() {
        backend::ServerLimits l = Harness::limits();
        l.body_grace = milliseconds(3000);
        Harness h(l);
        std::vector<std::unique_ptr<RawSocket>> slow;
        for (int i = 0; i < 16; ++i) {
            slow.push_back(std::make_unique<RawSocket>(h.port));
            QVERIFY(slow.back()->send(
                "POST /count HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n"));
        }
        for (int i = 0; i < 4; ++i) {
            for (auto& s : slow)
                s->send(i % 2 ? "\r\n1\r\n" : "a");
            QVERIFY(hello_on_a_new_connection(h.port));
        }
        QVERIFY2(all_silent(slow), "answered only after slow bodies were cut");
        for (auto& s : slow) {
            QCOMPARE(s->read_reply(kWaitMs).status, 408);
            QVERIFY(s->closed_within(kWaitMs));
        }
        QCOMPARE(h.reached.load(), 0);
    }

    // A header block the parser refuses ends the connection: nothing sent behind it is read as a request.
    void malformed_header_closes_the_connection_data() {
        QTest::addColumn<QByteArray>("request");
        const QByteArray start = "POST /count HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        QTest::newRow("space before the colon") << start + "Content-Length : 5\r\n\r\nhello";
        QTest::newRow("folded line") << start + "X-A: b\r\n c\r\nContent-Length: 5\r\n\r\nhello";
        QTest::newRow("folded length") << start + "Content-Length:\r\n 5\r\n\r\nhello";
        QTest::newRow("nul in the name") << start + QByteArray("Content-Length\0: 5\r\n\r\nhello", 27);
        QTest::newRow("control character in a value")
            << start + "X-A: a\x01b\r\nContent-Length: 5\r\n\r\nhello";
        QTest::newRow("coding other than chunked") << start + "Transfer-Encoding: gzip\r\n\r\nhello";
        QTest::newRow("chunked not the last coding")
            << start + "Transfer-Encoding: chunked, gzip\r\n\r\nhello";
        QTest::newRow("length beside chunked")
            << start + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n";
        QTest::newRow("chunk size not a number")
            << start + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n";
        QTest::newRow("bare line feeds")
            << QByteArray("POST /count HTTP/1.1\nHost: 127.0.0.1\nContent-Length: 5\n\nhello");
        QTest::newRow("unknown version")
            << QByteArray("POST /count HTTP/2.0\r\nContent-Length: 5\r\n\r\nhello");
    }
    void malformed_header_closes_the_connection() {
        QFETCH(QByteArray, request);
        Harness h;
        RawSocket s(h.port);
        // Pipelined behind it: a request that must never run.
        QVERIFY(s.send(request.toStdString() + post("smuggled")));
        QCOMPARE(s.read_reply(kWaitMs).status, 400);
        QVERIFY(s.closed_within(kWaitMs));
        QCOMPARE(h.reached.load(), 0);
    }

    // The parser holds a chunk's size line whole until it ends: one that never ends is refused once it
    // outgrows the buffer, not at the body's deadline with all of it held.
    void endless_chunk_size_line_is_refused() {
        Harness h;
        RawSocket s(h.port);
        s.send("POST /count HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n1;" +
               std::string(200 * 1024, 'a'));
        QCOMPARE(s.read_reply(kWaitMs).status, 400);
        QVERIFY(s.closed_within(kWaitMs));
        QCOMPARE(h.reached.load(), 0);
    }

    // Beyond the connection cap a new connection closes the one idle longest; with none idle it is
    // told the server is busy.
    void connections_beyond_the_cap() {
        backend::ServerLimits l = Harness::limits();
        l.max_connections = 4;
        l.keep_alive = milliseconds(5000);
        l.header_time = milliseconds(5000);
        Harness h(l);
        std::vector<std::unique_ptr<RawSocket>> idle;
        for (int i = 0; i < 4; ++i)
            idle.push_back(std::make_unique<RawSocket>(h.port));
        QVERIFY(hello_on_a_new_connection(h.port));
        // One of them made room, the others still wait: it did not wait for their deadlines.
        QElapsedTimer waited;
        waited.start();
        const auto closed = [&] {
            return std::count_if(idle.begin(), idle.end(), [](const auto& s) { return !s->silent(); });
        };
        while (closed() == 0 && waited.elapsed() < kWaitMs)
            std::this_thread::sleep_for(milliseconds(10));
        QCOMPARE(closed(), 1);

        idle.clear();

        // Three connections inside a route and one inside a header block it has not finished: the
        // unfinished one makes room, not a request the server has taken in. Each is given time to be
        // read before the next arrives, or it would still count as idle.
        std::vector<std::unique_ptr<RawSocket>> busy;
        for (int i = 0; i < 3; ++i) {
            busy.push_back(std::make_unique<RawSocket>(h.port));
            QVERIFY(busy.back()->send(get("/block")));
            std::this_thread::sleep_for(milliseconds(100));
        }
        RawSocket half(h.port);
        QVERIFY(half.send("GET /hello HTTP/1.1\r\n"));
        std::this_thread::sleep_for(milliseconds(100));
        QVERIFY(hello_on_a_new_connection(h.port));
        QVERIFY(half.closed_within(kWaitMs));
        for (const auto& s : busy)
            QVERIFY(s->silent());

        // Every connection inside a request now: none waits to make room.
        busy.push_back(std::make_unique<RawSocket>(h.port));
        QVERIFY(busy.back()->send(get("/block")));
        std::this_thread::sleep_for(milliseconds(100));
        RawSocket refused(h.port);
        const RawSocket::Reply r = refused.read_reply(kWaitMs);
        QCOMPARE(r.status, 503);
        QVERIFY(refused.closed_within(kWaitMs));
    }

    void stop_lets_requests_in_progress_finish() {
        Harness h;
        RawSocket busy(h.port), idle(h.port), half(h.port);
        QVERIFY(busy.send(get("/block")));
        QVERIFY(half.send("GET /hello HTTP/1.1\r\n"));
        QVERIFY(h.gate.wait_entered());
        bool finished = false;
        std::thread stopper([&] { finished = h.server->stop(); });
        // Connections outside a request go at once, and nothing new is accepted.
        QVERIFY(idle.closed_within(kWaitMs));
        QVERIFY(half.closed_within(kWaitMs));
        QVERIFY(!RawSocket(h.port).connected());
        h.gate.release();
        const RawSocket::Reply r = busy.read_reply(kWaitMs);
        stopper.join();
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, std::string("done"));
        QVERIFY(finished);
    }

    // Each loop takes new connections for itself: one held inside a route leaves them to the others,
    // and a stop refuses new connections at once all the same.
    void a_held_loop_leaves_new_connections_to_the_others() {
        backend::ServerLimits l = Harness::limits();
        l.io_threads = 2;
        l.stop_grace = milliseconds(kWaitMs);  // the held request is let go only once the stop began
        Harness h(l);
        RawSocket held(h.port);
        QVERIFY(held.send(get("/hold")));
        QVERIFY(h.gate.wait_entered());
        for (int i = 0; i < 6; ++i)
            QVERIFY(hello_on_a_new_connection(h.port));
        QCOMPARE(h.gate.left_count(), 0);  // answered while the route still held its loop

        std::thread stopper([&] { h.server->stop(); });
        QDeadlineTimer limit(kWaitMs);
        bool refused = false;
        while (!refused && !limit.hasExpired())
            refused = !RawSocket(h.port).connected();
        h.gate.release();
        stopper.join();
        QVERIFY(refused);
        QCOMPARE(held.read_reply(kWaitMs).status, 200);
    }

    void stop_gives_up_after_its_grace() {
        Harness h;  // 400 ms
        RawSocket busy(h.port);
        QVERIFY(busy.send(get("/block")));
        QVERIFY(h.gate.wait_entered());
        // Started before the stop is asked, so it runs out no later than the server's own grace.
        const QDeadlineTimer grace(Harness::limits().stop_grace, Qt::PreciseTimer);
        QVERIFY(!h.server->stop());
        QVERIFY2(grace.hasExpired(), "the stop gave up before its grace ran out");
        QCOMPARE(h.gate.left_count(), 0);  // and no longer: the request is still inside its handler
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendServerLoopTest)
#include "test_server_loop.moc"
