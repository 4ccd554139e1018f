// Sessions the back end has verified are not read from the store again on every call: each way a
// session can end refuses it on the very next call, on every event loop, and whatever changes an
// account shows in the next get_me, whichever back end on the folder wrote it.
#include "backend_client.h"
#include "in_process_backend.h"
#include "storage.h"
#include "wire.h"

#include "core/api_client.h"
#include "test_main.h"

#include <QCryptographicHash>
#include <QTest>

#include <algorithm>
#include <thread>

namespace {

std::string json_body(const QVariantMap& body) {
    return QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact).toStdString();
}

// Enough calls, each on a connection of its own, that every event loop serves some of them.
int calls_over_every_loop() {
    // Returns twice the reported hardware thread count, with a floor of 4 because
    // hardware_concurrency may report 0; so 0 or 2 threads give 8 calls, and 6 threads give 12.
    return 2 * static_cast<int>(std::max(4u, std::thread::hardware_concurrency()));
}

// A second back end on the same folder, served on a port of its own.
class SecondBackend {
  public:
    // Copies the first back end's options so both open the same folder, but clears seed_path so
    // the second one opens without a seed. If open fails, error is set and port_ stays 0; callers
    // check port() > 0. Listening on port 0 takes any free port.
    explicit SecondBackend(InProcessBackend& first) {
        backend::Options options = first.service().options();
        options.seed_path.clear();
        service_ = std::make_unique<backend::LocalBackend>(options);
        if (!service_->open(&error))
            return;
        service_->install(server_.routes());
        port_ = server_.listen("127.0.0.1", 0);
        if (port_ > 0)
            server_.start();
    }
    // Stops serving before the members go: service_ is destroyed last, so no request reaches a
    // destroyed service.
    ~SecondBackend() { server_.stop(); }
    int port() const { return port_; }
    backend::LocalBackend& service() { return *service_; }
    std::string error;

  private:
    std::unique_ptr<backend::LocalBackend> service_;
    backend::HttpServer server_;
    int port_ = 0;
};

}  // namespace

class LocalBackendVerifiedSessionsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<InProcessBackend> b;

    // Sends no sender address, unlike the trusted-device tests; these calls all come from the
    // default local client.
    RawReply post(int port, const std::string& path, const QVariantMap& body, const std::string& token = {}) {
        return raw_call(port, "POST", path, json_body(body), token);
    }
    RawReply me(const std::string& token) { return raw_call(b->port(), "GET", "/api/auth/me", {}, token); }
    // Returns an empty string when the reply has no token, because a missing value converts to an
    // empty QString; callers test for that.
    std::string sign_in(const QString& name, const QString& password = InProcessBackend::kDesignerPassword) {
        return post(b->port(), "/api/auth/login/password", {{"username", name}, {"password", password}})
            .json.toMap()
            .value("token")
            .toString()
            .toStdString();
    }
    // The statuses of get_me over every loop, in order.
    QVector<int> statuses(const std::string& token) {
        QVector<int> out;
        for (int i = 0; i < calls_over_every_loop(); ++i)
            out << me(token).status;
        return out;
    }
    // Same length as statuses(), so QCOMPARE checks both the count of calls and each status.
    static QVector<int> all(int status) { return QVector<int>(calls_over_every_loop(), status); }
    // Writes straight to the store through the given service, not through an endpoint. Any change
    // therefore reaches the serving back end only through what it reads back.
    void set_in_store(backend::LocalBackend& service, const std::string& sql) {
        service.storage().run([&](backend::Connection& db) { db.exec(sql); });
    }

  private slots:
    void init() {
        b = std::make_unique<InProcessBackend>();
        QVERIFY2(b->started(), b->error.c_str());
    }
    void cleanup() { b.reset(); }

    void a_session_ended_is_refused_on_the_next_call_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("signed out") << "signed out";
        QTest::newRow("password changed in another session") << "password changed";
        QTest::newRow("password reset") << "password reset";
        QTest::newRow("token expired") << "expired";
        QTest::newRow("account deactivated") << "deactivated";
        QTest::newRow("signed out through another back end on the folder") << "signed out elsewhere";
        QTest::newRow("sessions revoked by another back end on the folder") << "revoked elsewhere";
    }
    // token is the session that ends. other is a second session of the same account. bystander
    // belongs to another account and must keep working.
    void a_session_ended_is_refused_on_the_next_call() {
        QFETCH(QString, ending);
        const std::string token = sign_in("alice");
        const std::string other = sign_in("alice");
        const std::string bystander = sign_in("bob");
        QVERIFY(!token.empty() && !other.empty() && !bystander.empty());
        // Every loop has verified the session before it ends.
        QCOMPARE(statuses(token), all(200));

        // Built only for the rows ending in "elsewhere", after every loop has already verified the
        // token on the first back end.
        std::unique_ptr<SecondBackend> second;
        if (ending.endsWith("elsewhere")) {
            second = std::make_unique<SecondBackend>(*b);
            QVERIFY2(second->port() > 0, second->error.c_str());
        }
        if (ending == "signed out") {
            QCOMPARE(post(b->port(), "/api/auth/logout", {}, token).status, 200);
        } else if (ending == "password changed") {
            QCOMPARE(
                post(b->port(), "/api/auth/password/change",
                     {{"old_password", InProcessBackend::kDesignerPassword}, {"new_password", "Other1234"}},
                     other)
                    .status,
                200);
            QCOMPARE(statuses(other), all(200));  // the session that changed it goes on
        } else if (ending == "password reset") {
            // Takes the code from the back end's test hook rather than through the SMS endpoint.
            const QString code = b->send_code("13900000001", "reset");
            QVERIFY(!code.isEmpty());
            QCOMPARE(post(b->port(), "/api/auth/password/reset",
                          {{"role", APIClient::role_text(false)},
                           {"phone", "13900000001"},
                           {"new_password", "Other1234"},
                           {"code", code}})
                         .status,
                     200);
        } else if (ending == "expired") {
            // Moves the clock by exactly the token lifetime, so the expected 401 holds right at
            // the boundary.
            b->advance(b->service().options().token_lifetime_seconds);
        } else if (ending == "deactivated") {
            set_in_store(b->service(), "UPDATE accounts SET is_active = 0 WHERE username = 'alice'");
        } else if (ending == "signed out elsewhere") {
            QCOMPARE(post(second->port(), "/api/auth/logout", {}, token).status, 200);
        } else {
            // Deletes alice's token rows through the second back end's store, leaving no sign of
            // the change on the first.
            set_in_store(second->service(),
                         "DELETE FROM tokens WHERE account_id = "
                         "(SELECT id FROM accounts WHERE username = 'alice')");
        }
        // Each of the calls must fail; a loop still serving the ended session from what it
        // verified earlier would return 200 here.
        QCOMPARE(statuses(token), all(401));
        QCOMPARE(me(token).json.toMap().value("detail").toString(), QStringLiteral("登录已失效，请重新登录"));
        // bob signed in at the same moment as alice, so after the lifetime advance his token has
        // expired too; the check is skipped for that row.
        if (ending != "expired")
            QCOMPARE(statuses(bystander), all(200));
    }

    // What the account's record holds is what the next call sends, however often it was sent before.
    void get_me_follows_every_write_data() {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("written here") << false;
        QTest::newRow("written by another back end on the folder") << true;
    }
    void get_me_follows_every_write() {
        QFETCH(bool, elsewhere);
        const std::string token = sign_in("alice");
        for (int i = 0; i < calls_over_every_loop(); ++i)
            QCOMPARE(me(token).json.toMap().value("data").toMap().value("balance").toDouble(), 10.0);
        std::unique_ptr<SecondBackend> second;
        if (elsewhere) {
            second = std::make_unique<SecondBackend>(*b);
            QVERIFY2(second->port() > 0, second->error.c_str());
        }
        // Updates two fields at once so that a reply mixing old and new values also fails.
        set_in_store(elsewhere ? second->service() : b->service(),
                     "UPDATE accounts SET balance = 42.5, company_name = 'Fabrics' WHERE username = 'alice'");
        for (int i = 0; i < calls_over_every_loop(); ++i) {
            const QVariantMap data = me(token).json.toMap().value("data").toMap();
            QCOMPARE(data.value("balance").toDouble(), 42.5);
            QCOMPARE(data.value("company_name").toString(), QStringLiteral("Fabrics"));
        }
    }

    // Folders written before keep the same hashes: lower-case hex of the token's SHA-256.
    void a_token_is_kept_by_its_sha256() {
        // Pins sha256_hex to the standard SHA-256 test vector for "abc", lower-case hex.
        QCOMPARE(QByteArray::fromStdString(backend::sha256_hex("abc")),
                 QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        const std::string token = sign_in("alice");
        const QByteArray expected =
            QCryptographicHash::hash(QByteArray::fromStdString(token), QCryptographicHash::Sha256).toHex();
        // Exactly one row must hold the Qt-computed hash of the issued token, and that token must
        // still verify.
        const qint64 rows = b->service().storage().read([&](backend::Connection& db) {
            backend::Prepared q(db, "SELECT COUNT(*) FROM tokens WHERE token_hash = ?");
            backend::bind_values(q, expected.toStdString());
            q.executeStep();
            return q.getColumn(0).getInt64();
        });
        QCOMPARE(rows, qint64(1));
        QCOMPARE(me(token).status, 200);
    }

    // The reply kept for a session is, byte for byte, the record written out as every JSON reply is.
    void get_me_sends_the_record_as_written_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::newRow("designer") << "alice" << InProcessBackend::kDesignerPassword;
        QTest::newRow("administrator") << "admin" << InProcessBackend::kAdminPassword;
    }
    void get_me_sends_the_record_as_written() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        // 0.1 + 0.2 is not exactly 0.3 as a double, and the text holds CJK, double quotes, a
        // backslash and a real tab. Each tests how numbers are formatted and strings escaped. SQL
        // leaves the backslash as stored.
        set_in_store(b->service(),
                     "UPDATE accounts SET balance = 0.1 + 0.2, company_name = '杭州\"织造\"\\厂', "
                     "contact_info = 'tab\there' WHERE username = '" +
                         name.toStdString() + "'");
        const std::string token = sign_in(name, password);
        // The reply carries the id as a string; it is converted to a number to look the account
        // up.
        const QString id = me(token).json.toMap().value("data").toMap().value("id").toString();
        const auto account = b->service().find_account(id.toLongLong());
        QVERIFY(account);
        // Built from the account read after sign-in and written by the shared json_text, so any
        // difference in formatting or field order fails the byte comparison.
        backend::json expected;
        expected["type"] = account->type();
        expected["data"] = account->record();
        for (int i = 0; i < calls_over_every_loop(); ++i)
            QCOMPARE(QByteArray::fromStdString(me(token).body),
                     QByteArray::fromStdString(backend::json_text(expected)));
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendVerifiedSessionsTest)
#include "test_verified_sessions.moc"
