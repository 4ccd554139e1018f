// qova-local-backend --port N --data-dir DIR [--seed FILE [--seed-passwords FILE]] [--login-limit N]
//                    [--redeem-limit N]
//
// Serves every remote peer of the application on 127.0.0.1 only. Prints "listening on
// http://127.0.0.1:PORT" once it accepts connections, and stops on SIGINT or SIGTERM. A port already in
// use ends it at once with a message and a non-zero status, before the data folder is opened. The seed
// fills a folder that holds no accounts yet; until it has, every start given it tries again.
#include "backend.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <httplib.h>

#include <pthread.h>
#include <sys/socket.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#ifdef __linux__
#include <sys/prctl.h>
#endif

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

}  // namespace

int main(int argc, char** argv) {
#ifdef __linux__
    // The back end lives no longer than whoever started it (a script, a test).
    prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
    // Every thread started from here on inherits the mask; the main thread alone waits for the signals.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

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
                      QStringLiteral("Failed sign-ins per account in 15 minutes (per address: four times)."),
                      QStringLiteral("N")});
    parser.addOption(
        {QStringLiteral("redeem-limit"),
         QStringLiteral("Failed card redemptions per account in 15 minutes (per address: three times)."),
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
    options.limits.login_failures_per_address = login_limit * 4;
    options.limits.redeem_failures_per_account = redeem_limit;
    options.limits.redeem_failures_per_address = redeem_limit * 3;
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

    // Routes and connection settings go on before the bind: the listening socket takes some of them.
    backend::LocalBackend service(options);
    httplib::Server server;
    service.install(server);
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    server.set_keep_alive_max_count(100);
    // The library's default also sets SO_REUSEPORT, which lets a second server share a busy port and
    // split the connections between two databases. SO_REUSEADDR alone still refuses a live listener.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    errno = 0;
    const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                                : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        if (errno == EADDRINUSE)
            return fail("port " + std::to_string(port) +
                        " on 127.0.0.1 is already in use (is another back end running?)");
        return fail("cannot listen on 127.0.0.1:" + std::to_string(port) +
                    (errno ? std::string(": ") + std::strerror(errno) : std::string()));
    }

    // The data folder is opened only once the port is ours: a second start on a busy port touches
    // nothing of the back end already running.
    std::string error;
    if (!service.open(&error))
        return fail(error);

    std::atomic<bool> ended{false};
    std::thread listener([&] {
        server.listen_after_bind();
        ended = true;
    });
    while (!server.is_running() && !ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (ended) {
        listener.join();
        return fail("cannot accept connections on 127.0.0.1:" + std::to_string(bound));
    }
    std::printf("listening on http://127.0.0.1:%d\n", bound);
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stop_signals, &sig);
    server.stop();
    listener.join();
    return 0;
}
