// Attacks that cost their sender little against the real local back end, each beside the same normal
// call without it: what a client announces reserves nothing, and one kind of work cannot starve another.
#include "backend_client.h"
#include "backend_process.h"
#include "call_times.h"
#include "crafted_pictures.h"
#include "crafted_png.h"
#include "process_memory.h"
#include "raw_socket.h"
#include "sanitizers.h"
#include "test_main.h"
#include "waits.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTest>

#include <poll.h>
#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Only a bound on a loop's waits, far beyond any answer's time.
constexpr int kFloodWaitMs = qova_test::kWaitMs;
const std::string kRelayRoute = "/v1beta/models/gemini-3.1-flash-image-preview:generateContent";

std::string signed_in_token(int port, const std::string& user, const std::string& password) {
    const RawReply r = raw_call(port, "POST", "/api/auth/login/password",
                                R"({"username": ")" + user + R"(", "password": ")" + password + R"("})");
    return r.json.toMap().value(QStringLiteral("token")).toString().toStdString();
}

// Threads that each send one of the requests on a fresh connection, again and again, until told to
// stop; every reply's status and time is kept.
struct Flood {
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::mutex mutex;
    CallTimes times;
    std::vector<int> statuses;
    std::vector<std::thread> threads;

    Flood(int port, int count, std::function<std::string(int)> request) {
        for (int t = 0; t < count; ++t)
            threads.emplace_back([this, port, t, request] {
                for (int i = 0; !stop && i < 100000; ++i) {
                    const std::string bytes = request(t * 100000 + i);
                    QElapsedTimer timer;
                    timer.start();
                    ++sent;
                    const int status = status_of(port, bytes, kFloodWaitMs);
                    std::lock_guard<std::mutex> lock(mutex);
                    times.add(timer.nsecsElapsed());
                    statuses.push_back(status);
                }
            });
    }
    // Until every thread has sent its first request.
    void wait_started(int count) {
        QElapsedTimer t;
        t.start();
        while (sent < count && t.elapsed() < kFloodWaitMs)
            std::this_thread::yield();
    }
    void end() {
        stop = true;
        for (auto& t : threads)
            t.join();
        threads.clear();
    }
    ~Flood() { end(); }
};

std::string flood_body_text(const QVariantMap& body) {
    return QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact).toStdString();
}

std::string relay_request_with(const QByteArray& picture) {
    return request_bytes(
        "POST", kRelayRoute, BackendProcess::kRelayKey,
        R"({"contents":[{"role":"user","parts":[{"text":"x"},{"inlineData":{"mimeType":"image/png","data":")" +
            picture.toBase64().toStdString() + R"("}}]}],"generationConfig":{"imageSize":"1K"}})");
}

// A header block that never ends: a request line and a field of `pad` bytes so far.
std::string unfinished_header(size_t pad) {
    return "GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(pad, 'a');
}

std::string made_up_sign_in(int n) {
    return request_bytes("POST", "/api/auth/login/password", {},
                         R"({"username": "nobody)" + std::to_string(n) + R"(", "password": "Wrong1234"})");
}

}  // namespace

class LocalBackendFairSharesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendProcess> backend;
    std::string admin_token;

    int timed_setting(CallTimes& times) {
        const std::string bytes =
            request_bytes("POST", "/api/auth/settings", admin_token, R"({"key": "probe", "value": "v"})");
        return times.time([&] { return status_of(backend->port(), bytes, kFloodWaitMs); });
    }

    // The calls beside an attack judged against the same calls alone, and the back end's peak memory
    // since `before_kib` against the bound every attack here keeps.
    void verify_held_within(const CallTimes& alone, const CallTimes& beside, qint64 before_kib,
                            const QString& what) {
        const qint64 grown_mib = (peak_kib(backend->pid()) - before_kib) / 1024;
        qInfo("%s: %s; peak memory grew by %lld MiB", qPrintable(what), qPrintable(beside.beside(alone)),
              grown_mib);
        QVERIFY2(!beside.held_up_beside(alone), qPrintable(beside.beside(alone)));
#if !QOVA_ASAN  // its quarantine keeps freed memory resident
        QVERIFY2(grown_mib < 150, qPrintable(QStringLiteral("grew by %1 MiB").arg(grown_mib)));
#endif
    }

  private slots:
    void initTestCase() {
        backend = std::make_unique<BackendProcess>();
        QVERIFY2(backend->started(), qPrintable(backend->output()));
        admin_token = signed_in_token(backend->port(), "admin", BackendProcess::kAdminPassword);
        QVERIFY(!admin_token.empty());
    }

    // Six headers that declare 256 MiB of relay bodies between them and send none of it: other bodies
    // are still read, and the six end once their grace has passed without a byte.
    void declared_lengths_reserve_nothing() {
        CallTimes alone, beside;
        for (int i = 0; i < 20; ++i)
            QCOMPARE(timed_setting(alone), 200);
        std::vector<std::unique_ptr<RawSocket>> silent;
        for (int i = 0; i < 6; ++i) {
            silent.push_back(std::make_unique<RawSocket>(backend->port()));
            const std::string head = "POST " + kRelayRoute +
                                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                     "Expect: 100-continue\r\nContent-Length: " +
                                     std::to_string(256 * 1024 * 1024 / 6) + "\r\n\r\n";
            QVERIFY(silent.back()->send(head));
            // The interim reply: the header has been read and its route chosen.
            QCOMPARE(silent.back()->read_reply(kFloodWaitMs).status, 100);
        }
        for (int i = 0; i < 20; ++i)
            QCOMPARE(timed_setting(beside), 200);
        qInfo("beside six silent declarations: %s", qPrintable(beside.beside(alone)));
        QVERIFY2(!beside.held_up_beside(alone), qPrintable(beside.beside(alone)));
        // Told so when the grace is over, long before any time their declared length would allow.
        for (auto& s : silent) {
            QCOMPARE(s->read_reply(kFloodWaitMs).status, 408);
            QVERIFY(s->closed_within(kFloodWaitMs));
        }
    }

    // Registers a new designer with a code drawn for its phone, timed; the status.
    int timed_registration(int n, CallTimes& times) {
        const QString phone = QStringLiteral("1380000%1").arg(n, 4, 10, QLatin1Char('0'));
        if (request_code(backend->port(), phone, QStringLiteral("register")) != 200)
            return 0;
        const QString code = backend->await_code(phone);
        const std::string body = flood_body_text({{"role", APIClient::role_text(false)},
                                                  {"username", QStringLiteral("newcomer%1").arg(n)},
                                                  {"phone", phone},
                                                  {"email", QStringLiteral("n%1@x.test").arg(n)},
                                                  {"password", "Newbie1234"},
                                                  {"code", code}});
        return times.time([&] {
            return status_of(backend->port(), request_bytes("POST", "/api/auth/register", {}, body));
        });
    }

    int timed_text_call(CallTimes& times) {
        const std::string bytes = request_bytes(
            "POST", "/compatible-mode/v1/chat/completions", BackendProcess::kTextKey,
            R"({"model": "qwen3.5-plus", "messages": [{"role": "user", "content": "红色连衣裙"}]})");
        return times.time([&] { return status_of(backend->port(), bytes, kFloodWaitMs); });
    }

    // A flood of sign-ins with made-up names, each a password hash to compute: registration and the
    // text-model path go on beside it, and the sign-ins beyond the lane's short queue are refused at
    // once with the busy text rather than after waiting their turn.
    void a_sign_in_flood_starves_nothing_else() {
        CallTimes text_alone, text_beside, register_alone, register_beside, sign_in_alone;
        for (int i = 0; i < 20; ++i)
            QCOMPARE(timed_text_call(text_alone), 200);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(timed_registration(i, register_alone), 200);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(sign_in_alone.time([&] { return status_of(backend->port(), made_up_sign_in(i)); }), 401);

        Flood flood(backend->port(), 64, made_up_sign_in);
        flood.wait_started(64);
        for (int i = 0; i < 20; ++i)
            QCOMPARE(timed_text_call(text_beside), 200);
        for (int i = 3; i < 6; ++i)
            QCOMPARE(timed_registration(i, register_beside), 200);
        flood.end();

        qInfo("text-model path beside the flood: %s", qPrintable(text_beside.beside(text_alone)));
        qInfo("registration beside the flood: %s", qPrintable(register_beside.beside(register_alone)));
        qInfo("the flood's own sign-ins: %s", qPrintable(flood.times.beside(sign_in_alone)));
        QVERIFY2(!text_beside.held_up_beside(text_alone), qPrintable(text_beside.beside(text_alone)));
        QVERIFY2(!register_beside.held_up_beside(register_alone),
                 qPrintable(register_beside.beside(register_alone)));
        // Every sign-in of the flood was answered: checked, or refused as busy.
        int refused = 0;
        for (int status : flood.statuses) {
            QVERIFY2(status == 401 || status == 503, qPrintable(QString::number(status)));
            refused += status == 503;
        }
        QVERIFY2(refused > 0, "the flood never filled the sign-in queue");
        QVERIFY2(!flood.times.held_up_beside(sign_in_alone), qPrintable(flood.times.beside(sign_in_alone)));
        const RawReply busy = raw_call(backend->port(), "GET", "/api/auth/me", {}, admin_token);
        QCOMPARE(busy.status, 200);
    }

    // Readers of a long ledger: its rows are put together on the workers, so another account's quick
    // call is not queued behind them on the event loops.
    void long_listings_leave_the_event_loops_alone() {
        const RawReply designer = raw_call(backend->port(), "POST", "/api/auth/login/password",
                                           R"({"username": "designer", "password": "Design1234"})");
        const std::string token =
            designer.json.toMap().value(QStringLiteral("token")).toString().toStdString();
        const qint64 id = designer.json.toMap()
                              .value(QStringLiteral("data"))
                              .toMap()
                              .value(QStringLiteral("id"))
                              .toLongLong();
        QVERIFY(!token.empty());
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(raw_call(backend->port(), "POST", "/api/admin/users/" + std::to_string(id) + "/topup",
                              R"({"amount": 1})", admin_token)
                         .status,
                     200);
        const std::string me = request_bytes("GET", "/api/auth/me", admin_token);
        CallTimes alone, beside;
        for (int i = 0; i < 40; ++i)
            QCOMPARE(alone.time([&] { return status_of(backend->port(), me); }), 200);
        Flood readers(backend->port(), 32, [&token](int) {
            return request_bytes("GET", "/api/transactions/my?limit=1000", token);
        });
        readers.wait_started(32);
        for (int i = 0; i < 40; ++i)
            QCOMPARE(beside.time([&] { return status_of(backend->port(), me); }), 200);
        readers.end();
        qInfo("beside 32 readers of a 1,000-row ledger: %s", qPrintable(beside.beside(alone)));
        for (int status : readers.statuses)
            QCOMPARE(status, 200);
        QVERIFY2(!beside.held_up_beside(alone, 10, std::chrono::milliseconds(50)),
                 qPrintable(beside.beside(alone)));
    }

    // Pictures whose bytes are few and whose decoding would be costly, eight requests at a time again and
    // again: each is decoded within bounds (its text chunks skipped unread, four bytes a pixel whatever
    // its depth, the pictures of all within one memory budget), and a small picture request beside them
    // goes on.
    void costly_pictures_are_bounded_while_they_decode_data() {
        QTest::addColumn<QByteArray>("picture");
        const QByteArray small = crafted::encoded(crafted::plain(16, 16), "png");
        QTest::newRow("zTXt chunks of 100 MB each") << crafted::with_text_chunks(small, "zTXt", 100 << 20, 2);
        QTest::newRow("iTXt chunks of 100 MB each") << crafted::with_text_chunks(small, "iTXt", 100 << 20, 2);
        QTest::newRow("16-bit 24 MP") << crafted::png16(6000, 4000);
        QTest::newRow("16-bit 24 MP interlaced") << crafted::png16(6000, 4000, true);
    }
    void costly_pictures_are_bounded_while_they_decode() {
        QFETCH(QByteArray, picture);
        const std::string small = relay_request_with(crafted::encoded(crafted::plain(256, 256), "png"));
        CallTimes alone, beside;
        for (int i = 0; i < 5; ++i)
            QCOMPARE(alone.time([&] { return status_of(backend->port(), small); }), 200);
        if (!reset_peak(backend->pid()))
            QSKIP("the peak resident size cannot be read here");
        const qint64 before = peak_kib(backend->pid());
        const std::string heavy = relay_request_with(picture);
        {
            Flood flood(backend->port(), 8, [&heavy](int) { return heavy; });
            flood.wait_started(8);
            for (int i = 0; i < 5; ++i)
                QCOMPARE(beside.time([&] { return status_of(backend->port(), small); }), 200);
            flood.end();
            QString statuses;
            for (int status : flood.statuses) {
                statuses += QString::number(status) + QLatin1Char(' ');
                QVERIFY2(status == 200 || status == 503, qPrintable(statuses));
            }
            qInfo("the costly requests: %s (%s)", qPrintable(flood.times.text()),
                  qPrintable(statuses.left(200)));
        }
        verify_held_within(alone, beside, before, QStringLiteral("a small picture request beside them"));
    }

    // Thousands of connections each inside a header block of 31 KB that never ends: the buffers of all
    // connections stay within one budget, the longest waiting going first, and normal calls go on.
    void unfinished_headers_stay_within_the_buffer_budget() {
        constexpr int kCrowd = 6000;
        if (raise_open_file_limit(kCrowd + 400) < kCrowd + 400)
            QSKIP("the open-file limit is too low for this many connections");
        const std::string me = request_bytes("GET", "/api/auth/me", admin_token);
        CallTimes alone, beside;
        for (int i = 0; i < 40; ++i)
            QCOMPARE(alone.time([&] { return status_of(backend->port(), me); }), 200);
        if (!reset_peak(backend->pid()))
            QSKIP("the peak resident size cannot be read here");
        const qint64 before = peak_kib(backend->pid());
        const std::string head = unfinished_header(31 * 1024);
        std::vector<std::unique_ptr<RawSocket>> crowd;
        for (int i = 0; i < kCrowd; ++i) {
            crowd.push_back(std::make_unique<RawSocket>(backend->port()));
            crowd.back()->send(head);  // refused once closed to make room: the crowd goes on
        }
        for (int i = 0; i < 40; ++i)
            QCOMPARE(beside.time([&] { return status_of(backend->port(), me); }), 200);
        verify_held_within(alone, beside, before, QStringLiteral("beside %1 unfinished headers").arg(kCrowd));
    }

    // Under a limit of 1,024 descriptors, a crowd larger than that inside unfinished headers, opened
    // again as soon as any of it is closed: the longest waiting make room, so normal calls still answer.
    void a_reopened_crowd_under_the_usual_descriptor_limit() {
        constexpr int kCrowd = 1100;
        if (raise_open_file_limit(kCrowd + 400) < kCrowd + 400)
            QSKIP("the open-file limit is too low for this many connections");
        BackendProcess limited;
        QVERIFY2(limited.started(), qPrintable(limited.output()));
        const std::string token = signed_in_token(limited.port(), "admin", BackendProcess::kAdminPassword);
        QVERIFY(!token.empty());
        const rlimit usual{1024, 1024};
        if (::prlimit(static_cast<pid_t>(limited.pid()), RLIMIT_NOFILE, &usual, nullptr) != 0)
            QSKIP("the back end's open-file limit cannot be lowered here");

        std::atomic<bool> stop{false};
        std::atomic<int> opened{0};
        std::thread crowd([&] {
            const std::string head = unfinished_header(100);
            std::vector<std::unique_ptr<RawSocket>> sockets(kCrowd);
            for (int round = 0; !stop && round < 100000; ++round) {
                for (auto& s : sockets) {
                    if (stop)
                        break;
                    // Closed by the back end (or never connected): opened again.
                    if (!s || !s->connected() || !s->silent()) {
                        s = std::make_unique<RawSocket>(limited.port());
                        s->send(head);
                        ++opened;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        QElapsedTimer warm_up;
        warm_up.start();
        while (opened < kCrowd && warm_up.elapsed() < kFloodWaitMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int answered = 0;
        QString statuses;
        const std::string me = request_bytes("GET", "/api/auth/me", token);
        for (int i = 0; i < 40; ++i) {
            const int status = status_of(limited.port(), me);
            answered += status == 200;
            statuses += QString::number(status) + QLatin1Char(' ');
        }
        stop = true;
        crowd.join();
        qInfo("beside a crowd of %d re-opened %d times under 1,024 descriptors: %d of 40 calls answered (%s)",
              kCrowd, opened.load(), answered, qPrintable(statuses));
        QVERIFY2(answered >= 36, qPrintable(statuses));
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendFairSharesTest)
#include "test_fair_shares.moc"
