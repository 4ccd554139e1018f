// Registration and password reset prove the phone with the code the push route delivered to it: a
// phone number alone must not create an account or set someone's password.
#include "backend_client.h"
#include "in_process_backend.h"
#include "test_main.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const QString kRefused = QStringLiteral("验证码错误或已过期");
const QString kDesignerRole = APIClient::role_text(false);

}  // namespace

class LocalBackendPhoneCodesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<InProcessBackend> b;

    std::unique_ptr<APIClient> client() { return std::make_unique<APIClient>(b->api_url()); }
    void deliver(const QString& phone, const QString& code) {
        QCOMPARE(deliver_code(b->port(), phone, code), 200);
    }
    bool signs_in(const QString& name, const QString& password) {
        return client()->login_password(name, password).ok;
    }
    // A designer "owner" with its own phone, for the resets to aim at.
    void register_owner(const QString& phone) {
        deliver(phone, QStringLiteral("900001"));
        const ApiResult r = client()->register_account(kDesignerRole, "owner", phone, "owner@x.test",
                                                       "Owner1234", QStringLiteral("900001"));
        QVERIFY2(r.ok, qPrintable(r.message()));
    }

  private slots:
    void init() {
        // Failures per phone are held back by their own limit; here each code meets as many as it may.
        backend::Limits limits;
        limits.signup_failures_per_phone = 100;
        b = std::make_unique<InProcessBackend>(limits);
        QVERIFY2(b->started(), b->error.c_str());
    }
    void cleanup() { b.reset(); }

    void only_a_live_code_of_the_phone_goes_through_data() {
        QTest::addColumn<QString>("op");            // "register" or "reset"
        QTest::addColumn<QString>("delivered_to");  // the phone the code went to, "" for none
        QTest::addColumn<QString>("delivered");     // the code delivered
        QTest::addColumn<QString>("later");         // a second code delivered to that phone after it
        QTest::addColumn<int>("wait");              // seconds from the delivery to the request
        QTest::addColumn<bool>("used_before");      // a request already went through with it
        QTest::addColumn<QVariant>("sent");         // the code sent; invalid: no code member at all
        QTest::addColumn<bool>("accepted");
        struct Case {
            const char* name;
            const char* delivered_to;
            const char* delivered;
            const char* later;
            int wait;
            bool used_before;
            QVariant sent;
            bool accepted;
        };
        const char* own = "13711110000";
        const char* other = "13722220000";
        const Case cases[] = {
            {"nothing delivered", "", "", "", 0, false, "123456", false},
            {"no code sent", own, "123456", "", 0, false, QVariant(), false},
            {"empty code", own, "123456", "", 0, false, "", false},
            {"wrong code", own, "123456", "", 0, false, "123457", false},
            {"another phone's code", other, "123456", "", 0, false, "123456", false},
            {"replaced by a later code", own, "123456", "654321", 0, false, "123456", false},
            {"expired", own, "123456", "", 301, false, "123456", false},
            {"used", own, "123456", "", 0, true, "123456", false},
            {"last second of its life", own, "123456", "", 300, false, "123456", true},
            {"leading zero, blanks around", own, "012345", "", 0, false, " 012345 ", true},
        };
        for (const char* op : {"register", "reset"})
            for (const Case& c : cases)
                QTest::addRow("%s, %s", op, c.name) << op << c.delivered_to << c.delivered << c.later
                                                    << c.wait << c.used_before << c.sent << c.accepted;
    }
    void only_a_live_code_of_the_phone_goes_through() {
        QFETCH(QString, op);
        QFETCH(QString, delivered_to);
        QFETCH(QString, delivered);
        QFETCH(QString, later);
        QFETCH(int, wait);
        QFETCH(bool, used_before);
        QFETCH(QVariant, sent);
        QFETCH(bool, accepted);
        const QString phone = QStringLiteral("13711110000");
        const bool reset = op == QLatin1String("reset");
        if (reset)
            register_owner(phone);
        auto anonymous = client();
        auto owner = client();
        if (reset)
            QVERIFY(owner->login_password("owner", "Owner1234").ok);
        if (!delivered_to.isEmpty())
            deliver(delivered_to, delivered);
        if (!later.isEmpty())
            deliver(delivered_to, later);
        if (used_before) {
            // Through once: a first account, or a first new password.
            const ApiResult first = reset ? anonymous->reset_password(kDesignerRole, phone, "First1234", sent)
                                          : anonymous->register_account(kDesignerRole, "first", phone,
                                                                        "first@x.test", "First1234", sent);
            QVERIFY2(first.ok, qPrintable(first.message()));
            QVERIFY(owner->login_password(reset ? "owner" : "first", "First1234").ok);
        }
        b->advance(wait);

        // Sent raw, so that a request without the member can be made too. A supplier may hold the same
        // phone as a designer, so after a first registration only the used code stands in the way.
        QVariantMap body{{"role", reset ? kDesignerRole : APIClient::role_text(true)}, {"phone", phone}};
        body.insert(reset ? "new_password" : "password", "Taken1234");
        if (!reset) {
            body.insert("username", "taker");
            body.insert("email", "taker@x.test");
        }
        if (sent.isValid())
            body.insert("code", sent);
        const RawReply r =
            raw_call(b->port(), "POST", reset ? "/api/auth/password/reset" : "/api/auth/register",
                     QJsonDocument::fromVariant(body).toJson().toStdString());
        QCOMPARE(r.status, accepted ? 200 : 400);
        if (!accepted)
            QCOMPARE(r.detail(), kRefused);
        // Refused: nothing changed; the account is not there, or its password and sign-in stay.
        QCOMPARE(signs_in(reset ? "owner" : "taker", "Taken1234"), accepted);
        if (reset && !accepted) {
            QVERIFY(signs_in("owner", used_before ? "First1234" : "Owner1234"));
            // The sign-in before it still stands (asked on a connection that closes, so the server
            // stops at once at the end of the test).
            QCOMPARE(raw_call(b->port(), "GET", "/api/auth/me", {}, owner->token.toStdString()).status, 200);
        }
    }

    void fifth_wrong_code_voids_the_code_data() {
        QTest::addColumn<int>("wrong");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("four wrong") << 4 << true;
        QTest::newRow("five wrong") << 5 << false;
    }
    void fifth_wrong_code_voids_the_code() {
        QFETCH(int, wrong);
        QFETCH(bool, accepted);
        const QString phone = QStringLiteral("13733330000");
        register_owner(phone);
        deliver(phone, QStringLiteral("222222"));
        auto anonymous = client();
        for (int i = 0; i < wrong; ++i) {
            // From registration and reset alike: both count against the phone's one code.
            const QString guess = QStringLiteral("10000%1").arg(i);
            const ApiResult r = i % 2 ? anonymous->reset_password(kDesignerRole, phone, "Guess1234", guess)
                                      : anonymous->register_account(APIClient::role_text(true), "guesser",
                                                                    phone, "g@x.test", "Guess1234", guess);
            QCOMPARE(r.message(), kRefused);
        }
        const ApiResult r =
            anonymous->reset_password(kDesignerRole, phone, "Right1234", QStringLiteral("222222"));
        QCOMPARE(r.ok, accepted);
        QCOMPARE(signs_in("owner", "Right1234"), accepted);
        QCOMPARE(signs_in("owner", "Owner1234"), !accepted);
        // Void is that code only: a new one works.
        deliver(phone, QStringLiteral("333333"));
        QVERIFY(anonymous->reset_password(kDesignerRole, phone, "Again1234", QStringLiteral("333333")).ok);
        QVERIFY(signs_in("owner", "Again1234"));
    }

    void one_code_goes_through_once_under_concurrent_requests() {
        const QString phone = QStringLiteral("13744440000");
        register_owner(phone);
        const auto password = [](int round, int i) {
            return QStringLiteral("Race%1a").arg(1000 + round * 10 + i);
        };
        // A race is not lost every time: a few rounds, each from an address of its own.
        for (int round = 1; round <= 5; ++round) {
            const QString code = QStringLiteral("44444%1").arg(round);
            deliver(phone, code);
            // Eight resets with the same code at once, each with its own password.
            std::atomic<int> ready{0}, accepted{0}, refused{0}, winner{-1};
            std::vector<std::thread> threads;
            for (int i = 0; i < 8; ++i)
                threads.emplace_back([&, i] {
                    const QVariantMap body{{"role", kDesignerRole},
                                           {"phone", phone},
                                           {"new_password", password(round, i)},
                                           {"code", code}};
                    const std::string from = "127.0.0." + std::to_string(10 + round);
                    ++ready;
                    while (ready < 8)
                        std::this_thread::yield();
                    const RawReply r = raw_call(b->port(), "POST", "/api/auth/password/reset",
                                                QJsonDocument::fromVariant(body).toJson().toStdString(), {},
                                                "application/json", from);
                    if (r.status == 200) {
                        ++accepted;
                        winner = i;
                    } else if (r.status == 400 && r.detail() == kRefused) {
                        ++refused;
                    }
                });
            for (auto& t : threads)
                t.join();
            QCOMPARE(accepted.load(), 1);
            QCOMPARE(refused.load(), 7);
            QVERIFY(signs_in("owner", password(round, winner)));
            QVERIFY(!signs_in("owner", password(round, (winner + 1) % 8)));
        }
    }

    void book_of_codes_stays_bounded() {
        backend::PhoneCodes book;
        const qint64 t = 1700000000;
        book.remember("oldest", "111111", t - 1);
        for (size_t i = 1; i < backend::kMaxHeldCodes; ++i)
            book.remember("phone" + std::to_string(i), "222222", t);
        book.remember("newest", "333333", t);
        // The oldest made room; every other code still proves its phone.
        QVERIFY(!book.check("oldest", "111111", t));
        QVERIFY(book.check("newest", "333333", t));
        QVERIFY(book.check("phone1", "222222", t));
        QVERIFY(book.check("phone" + std::to_string(backend::kMaxHeldCodes - 1), "222222", t));
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendPhoneCodesTest)
#include "test_phone_codes.moc"
