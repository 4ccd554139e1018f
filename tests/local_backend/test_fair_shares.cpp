// Attacks that cost their sender little against the real local back end, each beside the same normal
// call without it: what a client announces reserves nothing, and one kind of work cannot starve another.
#include "backend_client.h"
#include "backend_process.h"
#include "call_times.h"
#include "raw_socket.h"
#include "test_main.h"

#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

// Only a bound on a loop's waits, far beyond any answer's time.
constexpr int kReplyWaitMs = 30000;
const std::string kRelayPath = "/v1beta/models/gemini-3.1-flash-image-preview:generateContent";

std::string sign_in(int port, const std::string& user, const std::string& password) {
    const RawReply r = raw_call(port, "POST", "/api/auth/login/password",
                                R"({"username": ")" + user + R"(", "password": ")" + password + R"("})");
    return r.json.toMap().value(QStringLiteral("token")).toString().toStdString();
}

}  // namespace

class LocalBackendFairSharesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendProcess> backend;
    std::string admin_token;

    int timed_setting(CallTimes& times) {
        const std::string bytes =
            request_bytes("POST", "/api/auth/settings", admin_token, R"({"key": "probe", "value": "v"})");
        return times.time([&] { return status_of(backend->port(), bytes, kReplyWaitMs); });
    }

  private slots:
    void initTestCase() {
        backend = std::make_unique<BackendProcess>();
        QVERIFY2(backend->started(), qPrintable(backend->output()));
        admin_token = sign_in(backend->port(), "admin", BackendProcess::kAdminPassword);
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
            const std::string head = "POST " + kRelayPath +
                                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                     "Expect: 100-continue\r\nContent-Length: " +
                                     std::to_string(256 * 1024 * 1024 / 6) + "\r\n\r\n";
            QVERIFY(silent.back()->send(head));
            // The interim reply: the header has been read and its route chosen.
            QCOMPARE(silent.back()->read_reply(kReplyWaitMs).status, 100);
        }
        for (int i = 0; i < 20; ++i)
            QCOMPARE(timed_setting(beside), 200);
        qInfo("beside six silent declarations: %s", qPrintable(beside.beside(alone)));
        QVERIFY2(!beside.held_up_beside(alone), qPrintable(beside.beside(alone)));
        // Told so when the grace is over, long before any time their declared length would allow.
        for (auto& s : silent) {
            QCOMPARE(s->read_reply(kReplyWaitMs).status, 408);
            QVERIFY(s->closed_within(kReplyWaitMs));
        }
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendFairSharesTest)
#include "test_fair_shares.moc"
