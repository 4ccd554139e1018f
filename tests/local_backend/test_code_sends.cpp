// Verification codes are drawn by the back end alone, and sent within bounds: per phone, per address
// and overall. A flood neither pushes out the code someone is about to type nor fills the console.
#include "backend_client.h"
#include "in_process_backend.h"
#include "test_main.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const QString kTooOften = QStringLiteral("发送过于频繁，请稍后再试");
const QString kDesignerRole = APIClient::role_text(false);
const QString kAlicePhone = QStringLiteral("13900000001");

std::string send_body(const QString& phone, const QString& purpose) {
    return QJsonDocument::fromVariant(QVariantMap{{"phone", phone}, {"purpose", purpose}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

}  // namespace

class LocalBackendCodeSendsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<InProcessBackend> b;

    ApiResult reset_alice(const QString& password, const QVariant& code) {
        return APIClient(b->api_url()).reset_password(kDesignerRole, kAlicePhone, password, code);
    }
    bool alice_signs_in(const QString& password) {
        return APIClient(b->api_url()).login_password("alice", password).ok;
    }
    // Sends from one address over one kept-alive connection; how many the back end accepted.
    int flood(const std::string& from, int count, const std::function<QString(int)>& phone,
              const QString& purpose = QStringLiteral("register")) {
        httplib::Client cli("127.0.0.1", b->port());
        cli.set_interface(from);
        int accepted = 0;
        for (int i = 0; i < count; ++i) {
            const auto r = cli.Post("/api/auth/sms/send", send_body(phone(i), purpose), "application/json");
            if (r && r->status == 200)
                ++accepted;
            else if (!r || r->status != 429 ||
                     QJsonDocument::fromJson(QByteArray::fromStdString(r->body))["detail"].toString() !=
                         kTooOften)
                qWarning("unexpected reply to send %d", i);
        }
        return accepted;
    }

  private slots:
    void init() {
        b = std::make_unique<InProcessBackend>();  // the limits as shipped
        QVERIFY2(b->started(), b->error.c_str());
    }
    void cleanup() { b.reset(); }

    void a_code_the_caller_names_never_works() {
        // The push path is not served; naming a code there makes nothing valid.
        const RawReply push =
            raw_call(b->port(), "GET", "/send/T0123456789ABCDE?name=x&code=424242&targets=13900000001");
        QCOMPARE(push.status, 404);
        // Nor does a code member in the send request: the back end draws its own.
        const QVariantMap named{{"phone", kAlicePhone}, {"purpose", "reset"}, {"code", "424242"}};
        QCOMPARE(raw_call(b->port(), "POST", "/api/auth/sms/send",
                          QJsonDocument::fromVariant(named).toJson().toStdString())
                     .status,
                 200);
        QCOMPARE(b->deliveries(), 1);
        const ApiResult r = reset_alice("Taken1234", "424242");
        if (r.ok)
            QSKIP("the code drawn happened to be 424242");
        QCOMPARE(r.message(), QStringLiteral("验证码错误或已过期"));
        QVERIFY(!alice_signs_in("Taken1234"));
        QVERIFY(alice_signs_in(InProcessBackend::kDesignerPassword));
    }

    void send_request_is_checked_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        QTest::newRow("register") << QByteArray(R"({"phone":"13900000001","purpose":"register"})") << 200
                                  << "";
        QTest::newRow("reset, blanks around")
            << QByteArray(R"({"phone":" 13900000001 ","purpose":"reset"})") << 200 << "";
        QTest::newRow("login") << QByteArray(R"({"phone":"13900000001","purpose":"login"})") << 200 << "";
        QTest::newRow("other purpose")
            << QByteArray(R"({"phone":"13900000001","purpose":"pay"})") << 400 << "验证码用途无效";
        QTest::newRow("no purpose") << QByteArray(R"({"phone":"13900000001"})") << 400 << "缺少验证码用途";
        QTest::newRow("bad phone") << QByteArray(R"({"phone":"12345","purpose":"reset"})") << 400
                                   << "手机号格式不正确";
        QTest::newRow("phone a number")
            << QByteArray(R"({"phone":13900000001,"purpose":"reset"})") << 400 << "手机号格式错误";
    }
    void send_request_is_checked() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, detail);
        const RawReply r = raw_call(b->port(), "POST", "/api/auth/sms/send", body.toStdString());
        QCOMPARE(r.status, status);
        if (status == 200)
            QCOMPARE(r.json.toMap().value("message").toString(), QStringLiteral("发送成功"));
        else
            QCOMPARE(r.detail(), detail);
        QCOMPARE(b->deliveries(), status == 200 ? 1 : 0);
    }

    void sends_to_one_phone_are_bounded() {
        // 300 at once: one code per phone and purpose a minute.
        QCOMPARE(flood("127.0.0.2", 300, [](int) { return kAlicePhone; }), 1);
        // 300 over an hour, by turns for the three purposes and from addresses of their own: five an hour.
        int accepted = 0;
        for (int i = 0; i < 300; ++i) {
            const QString purpose = QStringList{"register", "reset", "login"}.at(i % 3);
            if (request_code(b->port(), kAlicePhone, purpose, "127.0.4." + std::to_string(1 + i % 200)) ==
                200)
                ++accepted;
            b->advance(12);
        }
        qInfo("300 sends for one phone over an hour: %d accepted, %d delivered in all", accepted,
              b->deliveries());
        QCOMPARE(accepted, 4);  // with the one above, five in its first hour
        QCOMPARE(b->deliveries(), 5);
    }

    void bounds_per_address_and_overall() {
        int n = 0;
        const auto next_phone = [&n](int) {
            return QStringLiteral("137%1").arg(n++, 8, 10, QLatin1Char('0'));
        };
        // One address: 20 an hour, whatever the phones.
        QCOMPARE(flood("127.0.0.2", 25, next_phone), 20);
        // All addresses together: 30 a minute, 200 an hour.
        int in_hour = 20;
        for (int minute = 0; minute < 10; ++minute) {
            int accepted = 0;
            for (int a = 1; a <= 40; ++a)
                accepted += flood("127.0.5." + std::to_string(a), 1, next_phone);
            QCOMPARE(accepted, std::min(minute == 0 ? 10 : 30, 200 - in_hour));
            in_hour += accepted;
            b->advance(60);
        }
        QCOMPARE(b->deliveries(), 200);
        b->advance(60 * 60);
        QCOMPARE(flood("127.0.0.2", 1, next_phone), 1);
    }

    void flood_of_made_up_phones_leaves_a_pending_code_valid_data() {
        QTest::addColumn<int>("addresses");
        QTest::newRow("one address") << 1;
        QTest::newRow("sixty addresses") << 60;
    }
    void flood_of_made_up_phones_leaves_a_pending_code_valid() {
        QFETCH(int, addresses);
        const QString code = b->send_code(kAlicePhone, "reset");
        QVERIFY(!code.isEmpty());
        // 10,400 made-up phones within four seconds, split over the addresses.
        std::atomic<int> accepted{0};
        std::vector<std::thread> senders;
        for (int a = 0; a < addresses; ++a)
            senders.emplace_back([&, a] {
                const int count = 10400 / addresses + (a < 10400 % addresses ? 1 : 0);
                accepted += flood("127.0.6." + std::to_string(a + 1), count, [a](int i) {
                    return QStringLiteral("135%1").arg(a * 1000000 + i, 8, 10, QLatin1Char('0'));
                });
            });
        for (auto& t : senders)
            t.join();
        b->advance(4);
        qInfo("10,400 made-up phones from %d address(es): %d accepted, %d codes delivered, %d pending",
              addresses, accepted.load(), b->deliveries(), int(b->service().phone_codes().pending(b->now())));
        QVERIFY(accepted.load() <= (addresses == 1 ? 20 : 30));
        // One delivery (one console line) per accepted send, the real one's included, and nothing else.
        QCOMPARE(b->deliveries(), accepted.load() + 1);
        const ApiResult r = reset_alice("Flooded1234", code);
        QVERIFY2(r.ok, qPrintable(r.message()));
        QVERIFY(alice_signs_in("Flooded1234"));
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendCodeSendsTest)
#include "test_code_sends.moc"
