// The SMS verification-code service against a scripted back end: it asks for a code and never makes,
// holds or checks one itself.
#include "loopback_peer.h"

#include "core/api_client.h"
#include "core/sms_service.h"
#include "test_main.h"

#include <QTest>

using Reply = LoopbackPeer::Reply;

// Each case gets a fresh scripted peer and an API client pointed at its /api path, so scripted
// replies and recorded requests never carry over between rows.
class CoreSmsServiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LoopbackPeer> peer;
    std::unique_ptr<APIClient> api;

  private slots:
    void init() {
        peer = std::make_unique<LoopbackPeer>();
        api = std::make_unique<APIClient>(peer->base_url() + "/api");
        // Both limits are set to the peer's answer limit, so a case that gets no reply fails
        // within that time.
        api->connect_timeout_ms = LoopbackPeer::kAnswerTimeoutMs;
        api->read_timeout_ms = LoopbackPeer::kAnswerTimeoutMs;
    }

    void asks_the_back_end_for_a_code_of_the_purpose_data() {
        QTest::addColumn<QString>("purpose");
        QTest::newRow("register") << SMSService::kRegister;
        QTest::newRow("reset") << SMSService::kReset;
        QTest::newRow("login") << SMSService::kLogin;
    }
    void asks_the_back_end_for_a_code_of_the_purpose() {
        QFETCH(QString, purpose);
        peer->reply("POST", "/api/auth/sms/send", Reply::json(QVariantMap{{"message", "发送成功"}}));
        SMSService sms(api.get());
        // The phone number has spaces on both sides, and the request body below expects it
        // trimmed.
        const auto sent = sms.send_verification_code(QStringLiteral(" 13812345678 "), purpose);
        QVERIFY2(sent.first, qPrintable(sent.second));
        // The success text is the back end's message field, passed through unchanged.
        QCOMPARE(sent.second, QStringLiteral("发送成功"));
        QCOMPARE(peer->count(), size_t(1));
        const LoopbackPeer::Request r = peer->last();
        // Phone and purpose only: no code goes out from here.
        QCOMPARE(r.json().toMap(), (QVariantMap{{"phone", "13812345678"}, {"purpose", purpose}}));
        // An empty params map means nothing rides in the URL's query either.
        QVERIFY(r.params.empty());
    }

    void refusals_come_back_as_messages_data() {
        // Two rows, 429 and 400, expect their detail text back verbatim. The 404 row has a
        // non-JSON body, so the service's own fallback message is expected. The down row's message
        // is only a prefix.
        QTest::addColumn<int>("status");  // 0: the back end is down
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("too often") << 429 << QByteArray(R"({"detail":"发送过于频繁，请稍后再试"})")
                                   << "发送过于频繁，请稍后再试";
        QTest::newRow("bad phone") << 400 << QByteArray(R"({"detail":"手机号格式不正确"})")
                                   << "手机号格式不正确";
        QTest::newRow("no such operation") << 404 << QByteArray("not found") << "验证码发送失败";
        QTest::newRow("down") << 0 << QByteArray() << "无法连接服务器：";
    }
    void refusals_come_back_as_messages() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        // For the down row, the client is pointed at a local port with no listener instead of
        // scripting the peer.
        if (status == 0)
            api->base_url = QStringLiteral("http://127.0.0.1:%1/api").arg(LoopbackPeer::closed_port());
        else
            peer->reply("POST", "/api/auth/sms/send",
                        Reply::text(reply.toStdString(), status, "application/json"));
        SMSService sms(api.get());
        const auto failed = sms.send_verification_code(QStringLiteral("13812345678"), SMSService::kReset);
        QVERIFY(!failed.first);
        // Checked with startsWith, because the down row's message continues with the connection
        // error.
        QVERIFY2(failed.second.startsWith(message), qPrintable(failed.second));
    }

    void without_a_client_nothing_is_sent() {
        // Built without a client: the call must fail with some message, and the peer's count shows
        // that no request reached it.
        SMSService sms;
        const auto failed = sms.send_verification_code(QStringLiteral("13812345678"), SMSService::kReset);
        QVERIFY(!failed.first);
        QVERIFY(!failed.second.isEmpty());
        QCOMPARE(peer->count(), size_t(0));
    }

    void one_service_for_the_process() {
        // sms_service() returns the same object on every call, and that object starts with no API
        // client attached.
        QCOMPARE(&sms_service(), &sms_service());
        QVERIFY(!sms_service().api);
    }
};

QOVA_TEST_GUILESS_MAIN(CoreSmsServiceTest)
#include "test_sms_service.moc"
