// One account's failures hold back that account alone. Every local client reaches the back end from
// loopback, so a door closed per address would close it for everyone; 127.0.0.x are distinct
// addresses there, which lets these attacks come from one address and the victims from another.
#include "backend_client.h"
#include "in_process_backend.h"
#include "test_main.h"

#include <QTest>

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

    void wrong_passwords_hold_a_name_back_only_where_they_came_from_data() {
        QTest::addColumn<QString>("typed");  // what the guesses put in the name field
        QTest::newRow("by name") << "admin";
        QTest::newRow("by phone") << InProcessBackend::kAdminPhone;
    }
    void wrong_passwords_hold_a_name_back_only_where_they_came_from() {
        QFETCH(QString, typed);
        const QString password = QLatin1String(InProcessBackend::kAdminPassword);
        const std::string attacker = "127.0.0.2", admin_at = "127.0.0.3";
        for (int i = 0; i < 5; ++i)
            QCOMPARE(sign_in(attacker, typed, "Wrong1234").status, 401);
        // Held back where the guesses came from, even with the right password...
        const RawReply held = sign_in(attacker, "admin", password);
        QCOMPARE(held.status, 429);
        QCOMPARE(held.detail(), QStringLiteral("登录失败次数过多，请15分钟后再试"));
        // ...and open everywhere else, a moment later.
        b->advance(1);
        const RawReply own = sign_in(admin_at, "admin", password);
        QCOMPARE(own.status, 200);
        // The owner's sign-in gives the guesser no fresh tries.
        QCOMPARE(sign_in(attacker, "admin", password).status, 429);

        // The board counts every failure and names the address they came from.
        const std::string admin = own.json.toMap().value("token").toString().toStdString();
        QCOMPARE(overview(admin).value("login_failed").toInt(), 7);
        QCOMPARE(failures_listed_for(admin, QString::fromStdString(attacker)), 7);
        QCOMPARE(failures_listed_for(admin, QString::fromStdString(admin_at)), 0);

        // Fifteen minutes after the last refusal the name opens there too.
        b->advance(15 * 60 + 1);
        QCOMPARE(sign_in(attacker, "admin", password).status, 200);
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
        QCOMPARE(deliver_code(b->port(), phone, QStringLiteral("271828")), 200);
        const RawReply registered = post(here, "/api/auth/register",
                                         {{"role", role},
                                          {"username", "newcomer"},
                                          {"phone", phone},
                                          {"email", "newcomer@x.test"},
                                          {"password", "Newbie1234"},
                                          {"code", "271828"}});
        QCOMPARE(registered.status, 200);
        QCOMPARE(sign_in(here, "newcomer", "Newbie1234").status, 200);

        // The busy address is stopped at the phones it already failed with, and only there.
        QCOMPARE(reset(here, QStringLiteral("13700000000")).status, 429);
        QCOMPARE(reset(elsewhere, QStringLiteral("13700000000")).status, 400);
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendAccountsApartTest)
#include "test_accounts_apart.moc"
