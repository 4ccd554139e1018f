// The SMS verification-code service against a scripted push peer, with a clock the test moves.
#include "loopback_peer.h"

#include "core/installation_settings.h"
#include "core/sms_service.h"
#include "test_main.h"

#include <QTest>

class CoreSmsServiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LoopbackPeer> peer;
    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0));

    std::unique_ptr<SMSService> service() {
        auto s = std::make_unique<SMSService>(QStringLiteral("TPL0123456789abc"));
        s->clock = [this] { return now; };
        return s;
    }

  private slots:
    void init() {
        peer = std::make_unique<LoopbackPeer>();
        // Files written by earlier builds still carry a sign name of their own; the fixed one is sent.
        installation::override_for_testing(
            {{"sms_push_base_url", peer->base_url() + "/"}, {"sms_sign_name", "Qova AI"}});
        peer->reply("GET", "/send/TPL0123456789abc", LoopbackPeer::Reply::json(QVariantMap{{"code", 0}}));
    }

    void sends_one_get_with_the_fixed_query() {
        auto sms = service();
        const auto sent = sms->send_verification_code(QStringLiteral(" 13812345678 "));
        QVERIFY2(sent.first, qPrintable(sent.second));
        QVERIFY(QRegularExpression("^[0-9]{6}$").match(sent.second).hasMatch());
        QCOMPARE(peer->count(), size_t(1));
        const LoopbackPeer::Request r = peer->last();
        QCOMPARE(r.method, std::string("GET"));
        // name (percent-encoded UTF-8), code, targets, in this order.
        QCOMPARE(QString::fromStdString(r.target), "/send/TPL0123456789abc?name=%E5%B2%9A%E6%A2%AD&code=" +
                                                       sent.second + "&targets=13812345678");
        QVERIFY(QString::fromStdString(r.header("User-Agent")).startsWith("Mozilla/5.0 (Macintosh"));
        QVERIFY(QString::fromStdString(r.header("User-Agent")).endsWith("Chrome/120.0.0.0 Safari/537.36"));
        QVERIFY(sms->verify_code("13812345678", sent.second));
    }

    void code_verifies_until_it_expires() {
        auto sms = service();
        const QString code = sms->send_verification_code("13812345678").second;
        QVERIFY(sms->verify_code("13812345678", code));
        QVERIFY(sms->verify_code("13812345678", code));  // not used up
        QVERIFY(!sms->verify_code("13812345678", "000000x"));
        QVERIFY(!sms->verify_code("13900000000", code));  // held per phone
        now = now.addSecs(300);
        QVERIFY(sms->verify_code("13812345678", code));
        now = now.addSecs(1);
        QVERIFY(!sms->verify_code("13812345678", code));
    }

    void a_new_code_replaces_the_old_one() {
        auto sms = service();
        QString first, second;
        // Two sends can draw the same code; draw until they differ.
        for (int i = 0; i < 20 && first == second; ++i) {
            first = sms->send_verification_code("13812345678").second;
            now = now.addSecs(200);
            second = sms->send_verification_code("13812345678").second;
        }
        QVERIFY(first != second);
        QVERIFY(!sms->verify_code("13812345678", first));
        QVERIFY(sms->verify_code("13812345678", second));
        now = now.addSecs(250);  // 450 s after the first, 250 s after the second
        QVERIFY(sms->verify_code("13812345678", second));
    }

    void codes_compare_as_text() {
        auto sms = service();
        sms->store_code("13812345678", "012345");
        QVERIFY(sms->verify_code("13812345678", "012345"));
        QVERIFY(!sms->verify_code("13812345678", "12345"));
        QVERIFY(!sms->verify_code("13812345678", "012345 "));
    }

    void failures_store_nothing_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("201") << 201 << "HTTP错误: 201";
        QTest::newRow("500") << 500 << "HTTP错误: 500";
        QTest::newRow("404") << 404 << "HTTP错误: 404";
    }
    void failures_store_nothing() {
        QFETCH(int, status);
        QFETCH(QString, message);
        auto sms = service();
        const QString earlier = sms->send_verification_code("13812345678").second;
        peer->reply("GET", "/send/TPL0123456789abc", LoopbackPeer::Reply::json(QVariantMap{}, status));
        const auto failed = sms->send_verification_code("13812345678");
        QVERIFY(!failed.first);
        QCOMPARE(failed.second, message);
        // The code sent before stays the valid one.
        QVERIFY(sms->verify_code("13812345678", earlier));
        QVERIFY(!sms->send_verification_code("13900000000").first);
        QVERIFY(!sms->verification_codes.contains("13900000000"));
    }

    void unreachable_service_is_a_failure() {
        installation::override_for_testing(
            {{"sms_push_base_url", QStringLiteral("http://127.0.0.1:%1").arg(LoopbackPeer::closed_port())}});
        auto sms = service();
        const auto failed = sms->send_verification_code("13812345678");
        QVERIFY(!failed.first);
        QVERIFY(!failed.second.isEmpty());
        QVERIFY(sms->verification_codes.isEmpty());
    }

    void generated_codes_are_digits() {
        SMSService sms;
        QCOMPARE(sms.generate_code().size(), 6);
        QCOMPARE(sms.generate_code(4).size(), 4);
        QVERIFY(sms.generate_code(0).isEmpty());
        QSet<QString> seen;
        for (int i = 0; i < 50; ++i) {
            const QString c = sms.generate_code();
            QVERIFY(QRegularExpression("^[0-9]{6}$").match(c).hasMatch());
            seen.insert(c);
        }
        QVERIFY(seen.size() > 40);
    }

    void one_service_for_the_process() {
        QCOMPARE(&sms_service(), &sms_service());
        QVERIFY(sms_service().template_id.isEmpty());
        QCOMPARE(sms_service().code_expire_seconds, 300);
    }
};

QOVA_TEST_GUILESS_MAIN(CoreSmsServiceTest)
#include "test_sms_service.moc"
