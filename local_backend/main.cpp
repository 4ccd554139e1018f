// qova-local-backend --port N --data-dir DIR [--seed FILE [--seed-passwords FILE]] [--login-limit N]
//                    [--redeem-limit N]
//
// Serves every remote peer of the application on 127.0.0.1 only. Prints "listening on
// http://127.0.0.1:PORT" once it accepts connections, and stops on SIGINT or SIGTERM, or when the
// process that started it ends: it stops accepting, lets the requests it has received finish for up to
// two seconds and exits with status 0. A port already in use ends it at once with a message and a
// non-zero status, before the data folder is opened. The seed fills a folder that holds no accounts
// yet; until it has, every start given it tries again.
#include "backend.h"
#include "http_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "qova-local-backend: %s\n", message.c_str());
    return 2;
}

bool read_count(const QCommandLineParser& parser, const QString& name, int* out) {
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const int v = parser.value(name).toInt(&ok);
    if (!ok || v < 1)
        return false;
    *out = v;
    return true;
}

// Whether something accepts connections on 127.0.0.1:port. A listener too busy to answer within the
// wait counts as one.
bool someone_listens(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool listens = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        listens = true;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int ready;
        do
            ready = poll(&p, 1, 500);
        while (ready < 0 && errno == EINTR);
        int error = 0;
        socklen_t length = sizeof error;
        if (ready == 0)
            listens = true;  // no answer in time
        else if (ready > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0)
            listens = error == 0;
    }
    close(fd);
    return listens;
}

// The back end lives no longer than the process that started it (a script, a test, the application):
// once that process is gone it stops as on SIGTERM. PR_SET_PDEATHSIG would follow the thread that
// started it instead, so a back end started from a worker thread would stop when that thread ends.
void follow_parent() {
    const pid_t parent = getppid();
    if (parent <= 1)
        return;  // started by init: there is no one to follow
    std::thread([parent] {
#ifdef SYS_pidfd_open
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, parent, 0));
        if (fd >= 0) {
            // Readable once the parent has ended; it may have ended before its descriptor was opened.
            pollfd p{fd, POLLIN, 0};
            while (getppid() == parent && poll(&p, 1, -1) < 0 && errno == EINTR) {
            }
            close(fd);
            kill(getpid(), SIGTERM);
            return;
        }
#endif
        // A child whose parent ends is handed to another process.
        while (getppid() == parent)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        kill(getpid(), SIGTERM);
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    // Every connection is a descriptor: the soft limit (often 1,024) would otherwise cap them long before
    // the hard one.
    backend::raise_open_file_limit();
    // Bodies and pictures of megabytes come and go on many threads: mapped on their own, each goes back
    // to the system when freed instead of staying resident in a thread's heap.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    // Every thread started from here on inherits the mask; the main thread alone waits for the signals.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    follow_parent();

    // Image plugins and the system random generator want an application object; no event loop runs.
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0 picks a free one)."),
                      QStringLiteral("N")});
    parser.addOption(
        {QStringLiteral("data-dir"), QStringLiteral("Folder of the database."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("seed"),
                      QStringLiteral("Seed file applied to a data folder without accounts."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("seed-passwords"),
                      QStringLiteral("Written (owner-only) with the seed's user names and passwords once the "
                                     "seed is in the data folder."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("login-limit"),
                      QStringLiteral("Failed sign-ins of an account (or of one of its devices) before it "
                                     "is slowed down."),
                      QStringLiteral("N")});
    parser.addOption({QStringLiteral("redeem-limit"),
                      QStringLiteral("Failed card redemptions per account in 15 minutes."),
                      QStringLiteral("N")});
    parser.process(app);

    bool port_ok = false;
    const int port = parser.value(QStringLiteral("port")).toInt(&port_ok);
    if (!parser.isSet(QStringLiteral("port")) || !port_ok || port < 0 || port > 65535)
        return fail("--port N (0-65535) is required");
    const QString data_dir = parser.value(QStringLiteral("data-dir"));
    if (data_dir.isEmpty())
        return fail("--data-dir DIR is required");

    backend::Options options;
    options.data_dir = QDir(data_dir).absolutePath().toStdString();
    int login_limit = options.limits.login_failures_per_account;
    int redeem_limit = options.limits.redeem_failures_per_account;
    if (!read_count(parser, QStringLiteral("login-limit"), &login_limit) ||
        !read_count(parser, QStringLiteral("redeem-limit"), &redeem_limit))
        return fail("limits must be whole numbers of at least 1");
    options.limits.login_failures_per_account = login_limit;
    options.limits.redeem_failures_per_account = redeem_limit;
    options.seed_path = parser.value(QStringLiteral("seed")).toStdString();
    options.seed_passwords_path = parser.value(QStringLiteral("seed-passwords")).toStdString();
    if (!options.seed_passwords_path.empty() && options.seed_path.empty())
        return fail("--seed-passwords needs --seed");
    // Tests end the process at a named step of the first start, as a kill -9 there would.
    if (const char* kill_at = std::getenv("QOVA_LOCAL_BACKEND_KILL_AT"))
        options.startup_step = [at = std::string(kill_at)](const char* step) {
            if (at == step)
                std::raise(SIGKILL);
        };

    // The routes are in place before the first connection is accepted.
    backend::LocalBackend service(options);
    backend::HttpServer server;
    service.install(server.routes());
    errno = 0;
    const int bound = server.listen("127.0.0.1", port);
    if (bound <= 0) {
        if (errno == EADDRINUSE) {
            // Closing connections of a socket that did not allow the reuse (a client that happened to
            // get this port as its own) hold it for a minute or so, though nothing listens.
            if (!someone_listens(port))
                return fail("port " + std::to_string(port) +
                            " on 127.0.0.1 is already in use by connections that are still closing, "
                            "and nothing listens there; try again in a minute");
            return fail("port " + std::to_string(port) +
                        " on 127.0.0.1 is already in use (is another back end running?)");
        }
        return fail("cannot listen on 127.0.0.1:" + std::to_string(port) +
                    (errno ? std::string(": ") + std::strerror(errno) : std::string()));
    }

    // The data folder is opened only once the port is ours: a second start on a busy port touches
    // nothing of the back end already running.
    std::string error;
    if (!service.open(&error))
        return fail(error);

    server.start();
    std::printf("listening on http://127.0.0.1:%d\n", bound);
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stop_signals, &sig);
    if (!server.stop()) {
        // A request still running after the grace: end without waiting for it. Its transaction, if
        // any, is rolled back by the database as after a crash.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
    }
    return 0;
}
