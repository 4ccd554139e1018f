// How long the back end process lives: a port left with connections in TIME_WAIT can be taken again,
// and the process follows the life of the process that started it, not of the starting thread.
#include "backend_client.h"
#include "backend_process.h"
#include "raw_socket.h"
#include "test_main.h"
#include "waits.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <csignal>
#include <thread>

extern char** environ;

namespace {

const char kBackend[] = QOVA_BINARY_DIR "/bin/qova-local-backend";

struct Spawned {
    pid_t pid = -1;
    int out = -1;  // the child's standard output
};

Spawned spawn(const std::vector<std::string>& args) {
    Spawned s;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return s;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&s.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        s.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    s.out = fds[0];
    return s;
}

// The first match of `pattern` in what fd prints within the wait; empty when none.
QRegularExpressionMatch read_until(int fd, const QRegularExpression& pattern, QByteArray& printed,
                                   int timeout_ms = qova_test::kWaitMs) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        const QRegularExpressionMatch m = pattern.match(QString::fromUtf8(printed));
        const int left = timeout_ms - static_cast<int>(t.elapsed());
        if (m.hasMatch() || left <= 0)
            return m;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0)
            return m;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return m;
        printed.append(buf, static_cast<int>(n));
    }
}

// Waits for a child (or an orphan handed to this process) to end; its wait status, or -1 when it is
// still running after the wait.
int wait_for_exit(pid_t pid, int timeout_ms) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, timeout_ms);
        ::close(fd);
    }
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid ? status : -1;
}

// Ends a process a failed check left running.
struct Reaper {
    pid_t pid = -1;
    ~Reaper() {
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Whether a connection on the local port of 127.0.0.1 is in TIME_WAIT.
bool time_wait_on(int port) {
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QString local = QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        if (cols.size() > 3 && QString::fromLatin1(cols[1]) == local && cols[3] == "06")
            return true;
    }
    return false;
}

const QRegularExpression kListening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)\\n"));

}  // namespace

class LocalBackendProcessLifeTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

  private slots:
    // The port the run script starts the back end on, and the local preset points the application at,
    // lies below the range the system draws clients' own ports from: no client connection elsewhere
    // can be holding it when the back end starts.
    void default_port_lies_outside_the_ephemeral_range() {
        QFile script(QStringLiteral(QOVA_SOURCE_DIR "/scripts/run.sh"));
        QFile presets(QStringLiteral(QOVA_SOURCE_DIR "/CMakePresets.json"));
        QVERIFY(script.open(QIODevice::ReadOnly) && presets.open(QIODevice::ReadOnly));
        const QRegularExpressionMatch run = QRegularExpression(QStringLiteral("\\nport=(\\d+)\\n"))
                                                .match(QString::fromUtf8(script.readAll()));
        QVERIFY(run.hasMatch());
        const int port = run.captured(1).toInt();
        const QString preset = QString::fromUtf8(presets.readAll());
        QCOMPARE(preset.count(QStringLiteral("http://127.0.0.1:%1").arg(port)), 5);
        QVERIFY(!preset.contains(QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:(?!%1)\\d+").arg(port))));
        QVERIFY(port > 1024 && port < 32768);
        QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
        if (range.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> bounds = range.readAll().simplified().split(' ');
            QVERIFY2(port < bounds.value(0).toInt() || port > bounds.value(1).toInt(),
                     qPrintable(range.fileName()));
        }
    }

    void restart_takes_the_port_its_closed_connections_left() {
        int port = 0;
        {
            BackendProcess first;
            QVERIFY2(first.started(), qPrintable(first.output()));
            port = first.port();
            // The server closes these first, so its ends of them stay in TIME_WAIT on the port.
            for (int i = 0; i < 3; ++i) {
                RawSocket s(port);
                QVERIFY(s.send("GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
                QCOMPARE(s.read_reply(qova_test::kWaitMs).status, 401);
                QVERIFY(s.closed_within(qova_test::kWaitMs));
            }
            QVERIFY(first.stop());
        }
        QVERIFY(time_wait_on(port));
        // The later --port wins over the helper's own "--port 0".
        BackendProcess second(BackendProcess::default_seed(),
                              {QStringLiteral("--port"), QString::number(port)});
        QVERIFY2(second.started(), qPrintable(second.output()));
        QCOMPARE(second.port(), port);
        QCOMPARE(raw_call(port, "GET", "/api/auth/me").status, 401);
    }

    void port_held_by_closing_sockets_of_others_is_named_so() {
        // A socket that did not allow the reuse (like a client's) closes first: its end stays in
        // TIME_WAIT on the port, and no listener is left.
        int port = 0;
        {
            const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof addr;
            QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
            QVERIFY(::listen(listener, 1) == 0);
            QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0);
            port = ntohs(addr.sin_port);
            RawSocket client(port);
            QVERIFY(client.connected());
            ::close(::accept(listener, nullptr, nullptr));
            QVERIFY(client.closed_within(qova_test::kWaitMs));
            ::close(listener);
        }
        QVERIFY(time_wait_on(port));
        QProcess second;
        second.start(QString::fromLatin1(kBackend), {QStringLiteral("--port"), QString::number(port),
                                                     QStringLiteral("--data-dir"), dir.filePath("held")});
        QVERIFY(second.waitForFinished(qova_test::kWaitMs));
        QVERIFY(second.exitCode() != 0);
        const QByteArray error = second.readAllStandardError();
        QVERIFY2(error.contains("still closing") && !error.contains("another back end"), error.constData());
        QVERIFY(!QFileInfo::exists(dir.filePath("held")));  // the data folder is left alone
    }

    void back_end_started_from_a_thread_outlives_the_thread() {
        Spawned child;
        int port = 0;
        std::thread starter([&] {
            child = spawn({kBackend, "--port", "0", "--data-dir", dir.filePath("thread").toStdString()});
            QByteArray printed;
            const QRegularExpressionMatch m = read_until(child.out, kListening, printed);
            port = m.hasMatch() ? m.captured(1).toInt() : 0;
        });
        starter.join();
        const Reaper reaper{child.pid};
        QVERIFY(child.pid > 0);
        QVERIFY(port > 0);
        // The thread that started it has ended; the back end stays, and serves.
        QCOMPARE(wait_for_exit(child.pid, 1500), -1);
        QCOMPARE(raw_call(port, "GET", "/api/auth/me").status, 401);
        ::kill(child.pid, SIGTERM);
        const int status = wait_for_exit(child.pid, qova_test::kWaitMs);
        ::close(child.out);
        QVERIFY(status != -1);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void back_end_ends_with_the_process_that_started_it() {
        // The back end, orphaned, is handed to this process, which can then wait for it.
        QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
        Spawned shell = spawn({"/bin/sh", "-c", "\"$0\" --port 0 --data-dir \"$1\" & echo \"pid $!\"; wait",
                               kBackend, dir.filePath("parent").toStdString()});
        QVERIFY(shell.pid > 0);
        QByteArray printed;
        QVERIFY(read_until(shell.out, kListening, printed).hasMatch());
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("pid (\\d+)\\n")).match(QString::fromUtf8(printed));
        QVERIFY(m.hasMatch());
        const pid_t backend = m.captured(1).toInt();
        const Reaper reaper{backend};
        ::kill(shell.pid, SIGKILL);
        QVERIFY(wait_for_exit(shell.pid, qova_test::kWaitMs) != -1);
        const int status = wait_for_exit(backend, qova_test::kWaitMs);
        ::close(shell.out);
        QVERIFY2(status != -1, "the back end outlived the process that started it");
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendProcessLifeTest)
#include "test_process_life.moc"
