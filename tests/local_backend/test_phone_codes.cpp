// Registration and password reset prove the phone with the code the back end drew for it and for that
// purpose: a phone number alone, or a code the caller picked, must not create an account or set
// someone's password.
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
    QString send(const QString& phone, const QString& purpose) {
        const QString code = b->send_code(phone, purpose);
        if (code.isEmpty())
            qWarning("no code was sent to %s", qPrintable(phone));
        return code;
    }
    bool signs_in(const QString& name, const QString& password) {
        return client()->login_password(name, password).ok;
    }
    // A designer "owner" with its own phone, for the resets to aim at.
    void register_owner(const QString& phone) {
        const ApiResult r = client()->register_account(kDesignerRole, "owner", phone, "owner@x.test",
                                                       "Owner1234", send(phone, "register"));
        QVERIFY2(r.ok, qPrintable(r.message()));
    }

  private slots:
    void init() {
        // Sends are bounded by their own tests; here each phone gets as many codes as a case needs.
        backend::Limits limits;
        limits.sms.per_phone_per_hour = 100;
        b = std::make_unique<InProcessBackend>(limits);
        QVERIFY2(b->started(), b->error.c_str());
    }
    void cleanup() { b.reset(); }

    void only_a_live_code_of_the_phone_and_purpose_goes_through_data() {
        QTest::addColumn<QString>("op");        // "register" or "reset"
        QTest::addColumn<QString>("sent_to");   // "own", "other" phone, "" for no code drawn
        QTest::addColumn<QString>("sent_for");  // purpose the code was drawn for, "" for op's own
        QTest::addColumn<bool>("later");        // a second code drawn for the pair after it
        QTest::addColumn<int>("wait");          // seconds from the drawing to the request
        QTest::addColumn<bool>("used_before");  // a request already went through with it
        QTest::addColumn<QString>("sent");      // "code", "none" (no member), "", "wrong", "padded"
        QTest::addColumn<bool>("accepted");
        struct Case {
            const char* name;
            const char* sent_to;
            const char* sent_for;
            bool later;
            int wait;
            bool used_before;
            const char* sent;
            bool accepted;
        };
        const Case cases[] = {
            {"nothing drawn, any code", "", "", false, 0, false, "wrong", false},
            {"no code sent", "own", "", false, 0, false, "none", false},
            {"empty code", "own", "", false, 0, false, "", false},
            {"wrong code", "own", "", false, 0, false, "wrong", false},
            {"another phone's code", "other", "", false, 0, false, "code", false},
            {"a code drawn to sign in", "own", "login", false, 0, false, "code", false},
            {"replaced by a later code", "own", "", true, 0, false, "code", false},
            {"expired", "own", "", false, 301, false, "code", false},
            {"used", "own", "", false, 0, true, "code", false},
            {"last second of its life", "own", "", false, 300, false, "code", true},
            {"blanks around", "own", "", false, 0, false, "padded", true},
        };
        for (const char* op : {"register", "reset"}) {
            for (const Case& c : cases)
                QTest::addRow("%s, %s", op, c.name) << op << c.sent_to << c.sent_for << c.later << c.wait
                                                    << c.used_before << c.sent << c.accepted;
            // The other form's code.
            const char* other = qstrcmp(op, "reset") == 0 ? "register" : "reset";
            QTest::addRow("%s, a code drawn for %s", op, other)
                << op << "own" << other << false << 0 << false << "code" << false;
        }
    }
    void only_a_live_code_of_the_phone_and_purpose_goes_through() {
        QFETCH(QString, op);
        QFETCH(QString, sent_to);
        QFETCH(QString, sent_for);
        QFETCH(bool, later);
        QFETCH(int, wait);
        QFETCH(bool, used_before);
        QFETCH(QString, sent);
        QFETCH(bool, accepted);
        const QString phone = QStringLiteral("13711110000");
        const bool reset = op == QLatin1String("reset");
        if (reset)
            register_owner(phone);
        auto anonymous = client();
        auto owner = client();
        if (reset)
            QVERIFY(owner->login_password("owner", "Owner1234").ok);
        QString code;
        if (!sent_to.isEmpty())
            code = send(sent_to == QLatin1String("own") ? phone : QStringLiteral("13722220000"),
                        sent_for.isEmpty() ? op : sent_for);
        if (later) {
            b->advance(60);
            const QString second = send(phone, op);
            QVERIFY(!second.isEmpty());
            if (second == code)
                QSKIP("the second code drawn happened to equal the first");
        }
        if (used_before) {
            // Through once: a first account, or a first new password.
            const ApiResult first = reset ? anonymous->reset_password(kDesignerRole, phone, "First1234", code)
                                          : anonymous->register_account(kDesignerRole, "first", phone,
                                                                        "first@x.test", "First1234", code);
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
        const QString wrong =
            code == QLatin1String("123456") ? QStringLiteral("654321") : QStringLiteral("123456");
        if (sent == QLatin1String("code"))
            body.insert("code", code);
        else if (sent == QLatin1String("wrong"))
            body.insert("code", wrong);
        else if (sent == QLatin1String("padded"))
            body.insert("code", " " + code + " ");
        else if (sent != QLatin1String("none"))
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
        const QString code = send(phone, "reset");
        auto anonymous = client();
        // Wrong codes at registration count against the registration code only.
        const QString other_code = send(phone, "register");
        for (int i = 0; i < 5; ++i) {
            const QString guess = QStringLiteral("10000%1").arg(i);
            if (guess != other_code)
                QCOMPARE(anonymous
                             ->register_account(APIClient::role_text(true), "guesser", phone, "g@x.test",
                                                "Guess1234", guess)
                             .message(),
                         kRefused);
        }
        for (int i = 0; i < wrong; ++i) {
            const QString guess = QStringLiteral("20000%1").arg(i);
            if (guess != code)
                QCOMPARE(anonymous->reset_password(kDesignerRole, phone, "Guess1234", guess).message(),
                         kRefused);
        }
        const ApiResult r = anonymous->reset_password(kDesignerRole, phone, "Right1234", code);
        QCOMPARE(r.ok, accepted);
        QCOMPARE(signs_in("owner", "Right1234"), accepted);
        QCOMPARE(signs_in("owner", "Owner1234"), !accepted);
        // Void is that code only, and its owner is not held back: the next code drawn works.
        b->advance(60);
        const QString next = send(phone, "reset");
        QVERIFY(!next.isEmpty());
        QVERIFY(anonymous->reset_password(kDesignerRole, phone, "Again1234", next).ok);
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
            b->advance(60);
            const QString code = send(phone, "reset");
            QVERIFY(!code.isEmpty());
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

    void full_table_refuses_new_codes_and_keeps_the_pending_ones() {
        backend::PhoneCodes book;
        backend::SendLimits unbounded;
        unbounded.per_phone_per_hour = unbounded.per_address_per_hour = unbounded.global_per_minute =
            unbounded.global_per_hour = 1 << 20;
        const qint64 t = 1700000000;
        const auto first = book.issue("13700000000", "reset", "127.0.0.1", t, unbounded);
        QVERIFY(first);
        for (size_t i = 1; i < backend::kMaxPendingCodes; ++i)
            QVERIFY(book.issue(std::to_string(13800000000 + i), "reset", "127.0.0.1", t, unbounded));
        QCOMPARE(book.pending(t), backend::kMaxPendingCodes);
        // Full: a new pair is refused; nothing pending was pushed out.
        QVERIFY(!book.issue("13900000000", "reset", "127.0.0.1", t, unbounded));
        QVERIFY(book.check("13700000000", "reset", *first, t));
        // A pair already pending gets its new code in place.
        const auto again = book.issue("13700000000", "reset", "127.0.0.1", t + 60, unbounded);
        QVERIFY(again);
        QCOMPARE(book.pending(t + 60), backend::kMaxPendingCodes);
        // Time alone frees the table.
        QVERIFY(book.issue("13900000000", "reset", "127.0.0.1", t + backend::kCodeLifetimeSeconds + 1,
                           unbounded));
        QVERIFY(book.check("13700000000", "reset", *again, t + backend::kCodeLifetimeSeconds + 1));
        QCOMPARE(book.pending(t + backend::kCodeLifetimeSeconds + 1), size_t(2));
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendPhoneCodesTest)
#include "test_phone_codes.moc"
