// Every secret the back end compares is counted per account: the old password of a change counts with
// the sign-ins, so a session alone is no way to guess the password; card codes tried at once are held
// to the limit as those tried one after another are. The owner, with its device, still gets in.
#include "backend_client.h"
#include "in_process_backend.h"

#include "test_main.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::string counted_json(const QVariantMap& body) {
    return QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact).toStdString();
}

const char* const kWrongSecret = "Wrong1234";
const char* const kChangedSecret = "Other1234";

}  // namespace

class LocalBackendCountedSecretsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<InProcessBackend> b;

    RawReply post(const std::string& path, const QVariantMap& body, const std::string& token = {}) {
        return raw_call(b->port(), "POST", path, counted_json(body), token);
    }
    RawReply sign_in(const QString& password, const QString& device = {}) {
        QVariantMap body{{"username", "alice"}, {"password", password}};
        if (!device.isEmpty())
            body.insert("device_token", device);
        return post("/api/auth/login/password", body);
    }
    RawReply change(const std::string& token, const QString& old_password) {
        return post("/api/auth/password/change",
                    {{"old_password", old_password}, {"new_password", kChangedSecret}}, token);
    }
    // Runs `call` on `count` threads at once; the statuses in no order.
    static std::vector<int> at_once(int count, const std::function<int()>& call) {
        std::vector<int> statuses(static_cast<size_t>(count));
        std::vector<std::thread> threads;
        std::atomic<int> ready{0};
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&, i] {
                ++ready;
                while (ready.load() < count)
                    std::this_thread::yield();
                statuses[static_cast<size_t>(i)] = call();
            });
        for (auto& t : threads)
            t.join();
        return statuses;
    }

  private slots:
    void init() {
        b = std::make_unique<InProcessBackend>();
        QVERIFY2(b->started(), b->error.c_str());
    }
    void cleanup() { b.reset(); }

    // 60 wrong old passwords over 30 s of the clock, from a session that was taken: a handful compared,
    // the rest held back without a comparison, the right one among them too. The owner's device signs
    // in throughout; once the window has passed, the owner changes the password.
    void wrong_old_passwords_count_with_the_sign_ins() {
        const RawReply owner = sign_in(InProcessBackend::kDesignerPassword);
        QCOMPARE(owner.status, 200);
        const QString device = owner.json.toMap().value("device_token").toString();
        const std::string taken =
            sign_in(InProcessBackend::kDesignerPassword).json.toMap().value("token").toString().toStdString();
        int compared = 0, held_back = 0;
        for (int i = 0; i < 60; ++i) {
            if (i % 2 == 1)
                b->advance(1);
            const RawReply r = change(taken, kWrongSecret);
            if (r.status == 400) {
                QCOMPARE(r.detail(), QStringLiteral("当前密码错误"));
                ++compared;
            } else {
                QCOMPARE(r.status, 429);
                QCOMPARE(r.detail(), QStringLiteral("当前密码错误次数过多，请稍后再试"));
                ++held_back;
            }
        }
        qInfo("60 wrong old passwords over 30 s: %d compared, %d held back", compared, held_back);
        QVERIFY2(compared <= 10, qPrintable(QString::number(compared)));
        QCOMPARE(compared + held_back, 60);
        // Inside the window the right one tells nothing either.
        QCOMPARE(change(taken, InProcessBackend::kDesignerPassword).status, 429);
        // The name's sign-ins share the count; the owner's device has its own.
        QCOMPARE(sign_in(InProcessBackend::kDesignerPassword).status, 429);
        QCOMPARE(sign_in(InProcessBackend::kDesignerPassword, device).status, 200);

        b->advance(b->service().options().limits.login_delay_max_seconds);
        const std::string own = owner.json.toMap().value("token").toString().toStdString();
        QCOMPARE(change(own, InProcessBackend::kDesignerPassword).status, 200);
        QCOMPARE(sign_in(kChangedSecret).status, 200);
        QCOMPARE(change(taken, kChangedSecret).status, 401);  // the other sessions ended with the change
    }

    // Many at once are held to what one after another would be: no more compared than failures are
    // still allowed.
    void wrong_old_passwords_at_once_are_counted_too() {
        const std::string taken =
            sign_in(InProcessBackend::kDesignerPassword).json.toMap().value("token").toString().toStdString();
        const std::vector<int> statuses = at_once(24, [&] { return change(taken, kWrongSecret).status; });
        const auto compared = std::count(statuses.begin(), statuses.end(), 400);
        QVERIFY2(compared >= 1 && compared <= b->service().options().limits.login_failures_per_account,
                 qPrintable(QString::number(compared)));
        // The rest held back, or refused by the busy lane before anything was compared.
        for (int status : statuses)
            QVERIFY2(status == 400 || status == 429 || status == 503, qPrintable(QString::number(status)));
    }

    void wrong_card_codes_at_once_stop_at_the_limit() {
        const std::string token =
            sign_in(InProcessBackend::kDesignerPassword).json.toMap().value("token").toString().toStdString();
        std::atomic<int> n{0};
        const std::vector<int> statuses = at_once(30, [&] {
            const std::string code = "QOVA-500-" + QString::number(n++).rightJustified(12, '0').toStdString();
            return post("/api/recharge/redeem", {{"card_code", QString::fromStdString(code)}}, token).status;
        });
        const auto compared = std::count(statuses.begin(), statuses.end(), 400);
        QVERIFY2(compared >= 1 && compared <= b->service().options().limits.redeem_failures_per_account,
                 qPrintable(QString::number(compared)));
        QCOMPARE(std::count(statuses.begin(), statuses.end(), 429), 30 - compared);
        // Held back after the window too, until it has passed; then a code is compared again.
        QCOMPARE(post("/api/recharge/redeem", {{"card_code", "QOVA-500-AAAAAAAAAAAA"}}, token).status, 429);
        b->advance(b->service().options().limits.failure_window_seconds + 1);
        QCOMPARE(post("/api/recharge/redeem", {{"card_code", "QOVA-500-AAAAAAAAAAAA"}}, token).status, 400);
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendCountedSecretsTest)
#include "test_counted_secrets.moc"
