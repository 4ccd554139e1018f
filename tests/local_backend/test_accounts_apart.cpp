// One account's failures hold back that account alone, from whatever address they come. Every local
// client reaches the back end from loopback, where any 127.x address is there for the taking, so a door
// closed per address would stop nobody and close it for everyone; these attacks come from many
// addresses and the victims from another.
#include "backend_client.h"
#include "in_process_backend.h"
#include "test_main.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::string json_text(const QVariantMap& body) {
    return QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

class LocalBackendAccountsApartTest : public QObject {
    Q_OBJECT

    std::unique_ptr<InProcessBackend> b;

    RawReply post(const std::string& from, const std::string& path, const QVariantMap& body,
                  const std::string& token = {}) {
        return raw_call(b->port(), "POST", path, json_text(body), token, "application/json", from);
    }
    RawReply get(const std::string& path, const std::string& token) {
        return raw_call(b->port(), "GET", path, {}, token);
    }
    RawReply sign_in(const std::string& from, const QString& login, const QString& password) {
        return post(from, "/api/auth/login/password", {{"username", login}, {"password", password}});
    }
    std::string token_of(const std::string& from, const QString& name, const QString& password) {
        return sign_in(from, name, password).json.toMap().value("token").toString().toStdString();
    }
    // The board's figures of the last hour, as the administrator's console reads them.
    QVariantMap overview(const std::string& admin) {
        return get("/api/admin/security/overview?minutes=60", admin).json.toMap().value("data").toMap();
    }
    int failures_listed_for(const std::string& admin, const QString& ip) {
        for (const QVariant& item : get("/api/admin/security/top-ips?minutes=60&limit=10", admin)
                                        .json.toMap()
                                        .value("items")
                                        .toList())
            if (item.toMap().value("ip").toString() == ip)
                return item.toMap().value("cnt").toInt();
        return 0;
    }

  private slots:
    void init() {
        b = std::make_unique<InProcessBackend>();  // the limits as shipped
        QVERIFY2(b->started(), b->error.c_str());
    }
    void cleanup() { b.reset(); }

    // Every local user can take any 127.x address: whatever guards an account must count per account.
    void guesses_from_many_addresses_are_bounded_per_account_data() {
        QTest::addColumn<QString>("typed");  // what the guesses put in the name field
        QTest::newRow("by name") << "admin";
        QTest::newRow("by phone") << InProcessBackend::kAdminPhone;
        QTest::newRow("name and phone by turns") << "";
    }
    void guesses_from_many_addresses_are_bounded_per_account() {
        QFETCH(QString, typed);
        // 60 addresses, 5 guesses each, within one minute: a round of one guess from every address, ten
        // at a time, every 12 s.
        std::atomic<int> evaluated{0}, held_back{0}, other{0};
        for (int round = 0; round < 5; ++round) {
            for (int wave = 0; wave < 6; ++wave) {
                std::vector<std::thread> guessers;
                for (int a = wave * 10 + 1; a <= wave * 10 + 10; ++a)
                    guessers.emplace_back([&, a, round] {
                        const QString login = !typed.isEmpty() ? typed
                                              : a % 2          ? QStringLiteral("admin")
                                                               : QLatin1String(InProcessBackend::kAdminPhone);
                        const RawReply r = sign_in("127.0.1." + std::to_string(a), login,
                                                   QStringLiteral("Guess%1x").arg(round * 100 + a));
                        if (r.status == 401)
                            ++evaluated;
                        else if (r.status == 429 &&
                                 r.detail() == QStringLiteral("登录失败次数过多，请稍后再试"))
                            ++held_back;
                        else
                            ++other;
                    });
                for (auto& t : guessers)
                    t.join();
            }
            b->advance(12);
        }
        qInfo("60 addresses x 5 guesses in 60 s: %d evaluated, %d held back", evaluated.load(),
              held_back.load());
        QCOMPARE(other.load(), 0);
        QCOMPARE(evaluated.load() + held_back.load(), 300);
        QVERIFY(evaluated.load() <= 10);
        // Inside the window even the right password is not compared, so a right guess shows nothing.
        QCOMPARE(sign_in("127.0.2.1", "admin", InProcessBackend::kAdminPassword).status, 429);
    }

    void owner_signs_in_once_the_window_passes() {
        const QString password = QLatin1String(InProcessBackend::kAdminPassword);
        const std::string attacker = "127.0.0.2", owner = "127.0.0.1";
        for (int i = 0; i < 5; ++i)
            QCOMPARE(sign_in(attacker, "admin", "Wrong1234").status, 401);
        // The window is the same at every address, the owner's own included...
        QCOMPARE(sign_in(owner, "admin", password).status, 429);
        // ...and short: the owner who waits it out signs in, where the guesses came from too.
        b->advance(29);
        QCOMPARE(sign_in(owner, "admin", password).status, 429);
        b->advance(1);
        const RawReply own = sign_in(owner, "admin", password);
        QCOMPARE(own.status, 200);
        // A success starts the count afresh: four more failures hold nobody back.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(sign_in(attacker, "admin", "Wrong1234").status, 401);
        QCOMPARE(sign_in(attacker, "admin", password).status, 200);

        // The board counts every failure, the held-back attempts too, and names where they came from.
        const std::string admin = own.json.toMap().value("token").toString().toStdString();
        QCOMPARE(overview(admin).value("login_failed").toInt(), 11);
        QCOMPARE(failures_listed_for(admin, QString::fromStdString(attacker)), 9);
        QCOMPARE(failures_listed_for(admin, QString::fromStdString(owner)), 2);
    }

    void reset_password_signs_in_at_once() {
        for (int i = 0; i < 12; ++i)
            sign_in("127.0.0.2", "alice", "Wrong1234");
        QCOMPARE(sign_in("127.0.0.1", "alice", InProcessBackend::kDesignerPassword).status, 429);
        const QString code = b->send_code("13900000001", "reset");
        QCOMPARE(post("127.0.0.1", "/api/auth/password/reset",
                      {{"role", APIClient::role_text(false)},
                       {"phone", "13900000001"},
                       {"new_password", "Fresh1234"},
                       {"code", code}})
                     .status,
                 200);
        QCOMPARE(sign_in("127.0.0.1", "alice", "Fresh1234").status, 200);
    }

    void window_doubles_up_to_a_quarter_hour() {
        for (int i = 0; i < 5; ++i)
            QCOMPARE(sign_in("127.0.0.2", "alice", "Wrong1234").status, 401);
        // After the fifth failure 30 s, then twice as long after each further one, at most 15 minutes.
        for (const int window : {30, 60, 120, 240, 480, 900, 900}) {
            b->advance(window - 1);
            QCOMPARE(sign_in("127.0.0.3", "alice", "Wrong1234").status, 429);
            b->advance(1);
            QCOMPARE(sign_in("127.0.0.4", "alice", "Wrong1234").status, 401);
        }
        // Another account is not slowed down by it.
        QCOMPARE(sign_in("127.0.0.2", "bob", InProcessBackend::kDesignerPassword).status, 200);
        b->advance(900);
        QCOMPARE(sign_in("127.0.0.1", "alice", InProcessBackend::kDesignerPassword).status, 200);
        QCOMPARE(sign_in("127.0.0.2", "alice", "Wrong1234").status, 401);
    }

    // A user name that reads like someone's phone makes that phone's sign-in reach two accounts; the
    // guesses still count against the account they were compared with.
    void phone_shared_with_a_user_name_is_no_way_around_the_count() {
        const QString phone = QStringLiteral("13900000001");  // alice's
        const QString code = b->send_code("13611112222", "register");
        QCOMPARE(post("127.0.0.2", "/api/auth/register",
                      {{"role", APIClient::role_text(false)},
                       {"username", phone},
                       {"phone", "13611112222"},
                       {"email", "squat@x.test"},
                       {"password", "Squat1234"},
                       {"code", code}})
                     .status,
                 200);
        int evaluated = 0;
        for (int i = 0; i < 20; ++i) {
            const int status = sign_in("127.0.3." + std::to_string(i + 1), phone, "Guess1234").status;
            QVERIFY(status == 401 || status == 429);
            evaluated += status == 401;
        }
        QCOMPARE(evaluated, 5);
        // alice's password is not compared while she is held back, not even by way of the phone.
        QCOMPARE(sign_in("127.0.0.3", phone, InProcessBackend::kDesignerPassword).status, 429);
        QCOMPARE(sign_in("127.0.0.3", "alice", InProcessBackend::kDesignerPassword).status, 429);
        b->advance(30);
        const RawReply alice = sign_in("127.0.0.3", phone, InProcessBackend::kDesignerPassword);
        QCOMPARE(alice.status, 200);
        QCOMPARE(alice.json.toMap().value("data").toMap().value("username").toString(),
                 QStringLiteral("alice"));
    }

    void failed_redemptions_hold_back_only_the_failing_account() {
        const std::string here = "127.0.0.1";
        const std::string admin = token_of(here, "admin", InProcessBackend::kAdminPassword);
        QCOMPARE(post(here, "/api/admin/cards/generate", {{"amount", 50}, {"count", 2}}, admin).status, 200);
        QStringList cards;
        for (const QVariant& c :
             get("/api/admin/cards?amount=50.0", admin).json.toMap().value("items").toList())
            cards << c.toMap().value("card_code").toString();
        QCOMPARE(cards.size(), 2);
        const std::string alice = token_of(here, "alice", InProcessBackend::kDesignerPassword);
        const std::string bob = token_of(here, "bob", InProcessBackend::kDesignerPassword);

        // More failures than the old count per address allowed, all by one account.
        for (int i = 0; i < 31; ++i) {
            const int status =
                post(here, "/api/recharge/redeem", {{"card_code", "QOVA-500-000000000000"}}, alice).status;
            QCOMPARE(status, i < 10 ? 400 : 429);
        }
        QCOMPARE(post(here, "/api/recharge/redeem", {{"card_code", cards[0]}}, alice).status, 429);

        // Another account on the same address redeems its valid card.
        const RawReply redeemed = post(here, "/api/recharge/redeem", {{"card_code", cards[1]}}, bob);
        QCOMPARE(redeemed.status, 200);
        QCOMPARE(redeemed.json.toMap().value("amount").toDouble(), 50.0);
        QCOMPARE(overview(admin).value("redeem_failed").toInt(), 32);
        QCOMPARE(failures_listed_for(admin, QString::fromStdString(here)), 32);
    }

    void resets_for_made_up_phones_block_no_new_phone() {
        const std::string here = "127.0.0.1", elsewhere = "127.0.0.2";
        const QString role = APIClient::role_text(false);
        const auto reset = [&](const std::string& from, const QString& phone) {
            return post(
                from, "/api/auth/password/reset",
                {{"role", role}, {"phone", phone}, {"new_password", "Taken1234"}, {"code", "000000"}});
        };
        // More than the old count of attempts per address allowed.
        for (int i = 0; i < 25; ++i)
            QCOMPARE(reset(here, QStringLiteral("137000000%1").arg(i, 2, 10, QLatin1Char('0'))).status, 400);

        // A new phone registers from the same address.
        const QString phone = QStringLiteral("13612345678");
        const QString code = b->send_code(phone, "register", here);
        const RawReply registered = post(here, "/api/auth/register",
                                         {{"role", role},
                                          {"username", "newcomer"},
                                          {"phone", phone},
                                          {"email", "newcomer@x.test"},
                                          {"password", "Newbie1234"},
                                          {"code", code}});
        QCOMPARE(registered.status, 200);
        QCOMPARE(sign_in(here, "newcomer", "Newbie1234").status, 200);

        // The busy address is stopped nowhere, not even at the phones it already failed with.
        QCOMPARE(reset(here, QStringLiteral("13700000000")).status, 400);
        QCOMPARE(reset(elsewhere, QStringLiteral("13700000000")).status, 400);
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendAccountsApartTest)
#include "test_accounts_apart.moc"
