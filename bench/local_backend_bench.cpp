// bench_local_backend BASELINE [BACK_END] [--rounds N] [--seconds S]
//
// Signed-in GET /api/auth/me requests per second at 1, 8, 64 and 256 keep-alive connections, for two
// local back end programs started side by side on loopback: A (the baseline, for example a build of an
// earlier commit) and B (by default the qova-local-backend beside this program). Each round measures
// A, then B, so drift in the machine's load falls on both; the table gives min / median / max of each
// and of the ratio B / A, round by round.
#include "paired.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// The single account that sign_in logs in with; each back end gets its own copy as seed.json in
// its folder.
const char kSeed[] = R"({"accounts": [
  {"role": "designer", "username": "bench", "password": "Bench1234", "phone": "13900000009",
   "email": "bench@x.test", "balance": 10}]})";

// One back end program on a port of its own, with a folder of its own, signed in once.
class Backend {
  public:
    // Writes the seed, starts the program, reads its output for the listening port, then signs in.
    // If any step fails, port_ or token_ stays empty, so ready() is false and the caller must
    // check it before use.
    Backend(const QString& program, const QString& folder) {
        const QString seed = QDir(folder).filePath(QStringLiteral("seed.json"));
        QFile f(seed);
        // If the seed cannot be written, the program is never started and port_ stays 0.
        if (!f.open(QIODevice::WriteOnly) || f.write(kSeed) < 0)
            return;
        f.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program,
                       {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"),
                        QDir(folder).filePath(QStringLiteral("data")), QStringLiteral("--seed"), seed});
        // Port 0 lets the program pick a free port, which is read back from this line. The
        // trailing \n stops a number split across two reads from matching early: "...:41" arriving
        // before "523\n" would otherwise capture 41.
        static const QRegularExpression line(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)\\n"));
        QByteArray printed;
        // Output is accumulated because the line may arrive in pieces. Channels are merged, so
        // stderr text is searched too. The loop gives up after 20 s with no new output, or when
        // the process ends.
        while (process_.waitForReadyRead(20000)) {
            printed += process_.readAll();
            const QRegularExpressionMatch m = line.match(QString::fromUtf8(printed));
            if (m.hasMatch()) {
                port_ = m.captured(1).toInt();
                break;
            }
        }
        if (port_ > 0)
            token_ = sign_in();
    }
    // Asks the process to stop and only kills it if it is still running after 10 s.
    ~Backend() {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
    }

    // Ready means signed in, not just started.
    bool ready() const { return !token_.empty(); }
    int port() const { return port_; }
    const std::string& token() const { return token_; }

  private:
    // One blocking request on a fresh socket. Any connect, write or read error gives an empty
    // token.
    std::string sign_in() {
        asio::io_context io;
        tcp::socket socket(io);
        beast::error_code ec;
        socket.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port_)}, ec);
        http::request<http::string_body> req{http::verb::post, "/api/auth/login/password", 11};
        req.set(http::field::host, "127.0.0.1");
        req.set(http::field::content_type, "application/json");
        req.body() = R"({"username": "bench", "password": "Bench1234"})";
        req.prepare_payload();
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        // Each comma expression runs the call and then tests its error code. The ||
        // short-circuits, so nothing more runs after the first failure.
        if (ec || (http::write(socket, req, ec), ec) || (http::read(socket, buffer, res, ec), ec))
            return {};
        // Only a 64-character lowercase hex token is accepted; any other reply leaves the back end
        // not ready.
        static const QRegularExpression token(QStringLiteral("\"token\"\\s*:\\s*\"([0-9a-f]{64})\""));
        const QRegularExpressionMatch m = token.match(QString::fromStdString(res.body()));
        return m.hasMatch() ? m.captured(1).toStdString() : std::string();
    }

    QProcess process_;
    int port_ = 0;
    std::string token_;
};

// A keep-alive client that sends the request again as soon as its reply is read, and connects anew
// when the server closes the connection.
class Caller : public std::enable_shared_from_this<Caller> {
  public:
    // The counter and stop flag are owned by requests_per_second, which joins every loop thread
    // before they go out of scope.
    Caller(asio::io_context& io, tcp::endpoint to, const std::string& token, std::atomic<long long>& answered,
           const std::atomic<bool>& stop)
        : socket_(io), to_(to), answered_(answered), stop_(stop) {
        request_ = {http::verb::get, "/api/auth/me", 11};
        request_.set(http::field::host, "127.0.0.1");
        request_.set(http::field::authorization, "Bearer " + token);
    }

    void connect() {
        if (stop_)
            return;
        beast::error_code ignored;
        socket_.close(ignored);
        // Each pending handler holds a shared_ptr to the Caller, so the Caller lives exactly as
        // long as some operation on it is outstanding. Failed connects retry at once until stop is
        // set.
        socket_.async_connect(to_, [self = shared_from_this()](beast::error_code ec) {
            if (ec)
                return self->connect();
            self->socket_.set_option(tcp::no_delay(true), ec);
            // Bytes left from a previous connection would otherwise be parsed as the start of the
            // next reply.
            self->buffer_.clear();
            self->send();
        });
    }

  private:
    void send() {
        if (stop_)
            return;
        http::async_write(socket_, request_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec)
                return self->connect();
            // A fresh response object per read, so fields and body of the previous reply do not
            // carry over.
            self->reply_.emplace();
            http::async_read(self->socket_, self->buffer_, *self->reply_,
                             [self](beast::error_code ec, size_t) { self->on_reply(ec); });
        });
    }
    void on_reply(beast::error_code ec) {
        if (ec)
            return connect();
        // Only 200 replies are counted; other statuses keep the loop going without adding to the
        // rate.
        if (reply_->result_int() == 200)
            ++answered_;
        // A reply that ends keep-alive makes the caller reconnect before sending again.
        if (reply_->keep_alive())
            send();
        else
            connect();
    }

    tcp::socket socket_;
    tcp::endpoint to_;
    std::atomic<long long>& answered_;
    const std::atomic<bool>& stop_;
    http::request<http::empty_body> request_;
    beast::flat_buffer buffer_;
    std::optional<http::response<http::string_body>> reply_;
};

// Requests answered per second by `connections` callers, counted over `seconds` after a short warm-up.
// The callers are spread over a few threads, each with an event loop of its own, so the client side
// shares no lock.
double requests_per_second(const Backend& backend, int connections, double seconds) {
    // At most four loops, with callers dealt round-robin. For example, 64 connections put 16 on
    // each loop, and 1 connection uses one loop.
    const int threads = std::min(connections, 4);
    std::vector<std::unique_ptr<asio::io_context>> loops;
    std::atomic<long long> answered{0};
    std::atomic<bool> stop{false};
    const tcp::endpoint to(asio::ip::address_v4::loopback(), static_cast<unsigned short>(backend.port()));
    for (int i = 0; i < threads; ++i)
        loops.push_back(std::make_unique<asio::io_context>(1));
    for (int i = 0; i < connections; ++i)
        std::make_shared<Caller>(*loops[i % threads], to, backend.token(), answered, stop)->connect();
    std::vector<std::thread> running;
    for (auto& loop : loops)
        running.emplace_back([&loop] { loop->run(); });
    // 300 ms warm-up whose answers are excluded by sampling the counter afterwards.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long long from = answered;
    // The measured time, not the requested one, is the divisor, so oversleeping does not inflate
    // the rate. For example, 30000 answers in a measured 1503 ms give about 19960/s.
    const double ms = bench::elapsed_ms([&] {
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(seconds * 1e6)));
    });
    const long long counted = answered - from;
    // stop is only checked at connect and send, so loop->stop is what makes run() return. Replies
    // after the second sample are never counted.
    stop = true;
    for (auto& loop : loops)
        loop->stop();
    for (auto& t : running)
        t.join();
    return counted / (ms / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int rounds = 5;
    double seconds = 1.5;
    // A flag with no value after it is left in place as a positional argument.
    for (int i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds") || args[i] == QLatin1String("--seconds")) {
            if (args[i] == QLatin1String("--rounds"))
                rounds = std::max(1, args[i + 1].toInt());
            else
                seconds = std::max(0.1, args[i + 1].toDouble());
            // Removes the flag, then its value (now at i), and steps i back so the next item is
            // not skipped. ["a","--rounds","3","b"] becomes ["a","b"].
            args.removeAt(i);
            args.removeAt(i--);
        }
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: bench_local_backend BASELINE [BACK_END] [--rounds N] [--seconds S]\n");
        return 2;
    }
    // The default B is qova-local-backend in this program's own folder.
    const QString baseline = QFileInfo(args[0]).absoluteFilePath();
    const QString engine = args.size() > 1 ? QFileInfo(args[1]).absoluteFilePath()
                                           : QDir(app.applicationDirPath()).filePath("qova-local-backend");
    // Declared before the Backends, so each back end is terminated before its folder is deleted.
    QTemporaryDir dir_a, dir_b;
    Backend a(baseline, dir_a.path()), b(engine, dir_b.path());
    if (!a.ready() || !b.ready()) {
        // Names the baseline whenever A failed, even if B failed too.
        std::fprintf(stderr, "bench_local_backend: %s did not start or sign in\n",
                     qPrintable(a.ready() ? engine : baseline));
        return 1;
    }
    std::printf("GET /api/auth/me, signed in, requests/s; %d rounds of A then B, %.1f s each\n", rounds,
                seconds);
    std::printf("A: %s\nB: %s\n", qPrintable(baseline), qPrintable(engine));
    std::printf("%-12s %-28s %-28s %s\n", "connections", "A min / median / max", "B min / median / max",
                "B/A min / median / max");
    for (int connections : {1, 8, 64, 256}) {
        std::vector<double> ra, rb, ratio;
        for (int r = 0; r < rounds; ++r) {
            ra.push_back(requests_per_second(a, connections, seconds));
            rb.push_back(requests_per_second(b, connections, seconds));
            // The ratio is 0 when A answered nothing, instead of dividing by zero.
            ratio.push_back(ra.back() > 0 ? rb.back() / ra.back() : 0);
        }
        const bench::Spread sa = bench::spread(ra), sb = bench::spread(rb), sr = bench::spread(ratio);
        std::printf("%-12d %7.0f / %7.0f / %7.0f    %7.0f / %7.0f / %7.0f    %5.2f / %5.2f / %5.2f\n",
                    connections, sa.min, sa.median, sa.max, sb.min, sb.median, sb.max, sr.min, sr.median,
                    sr.max);
        // Flushed so each row appears as soon as it is finished, even when output is piped.
        std::fflush(stdout);
    }
    return 0;
}
