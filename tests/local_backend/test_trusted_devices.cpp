// Nobody keeps an owner out. On loopback every client is 127.0.0.1 and any local user may take any 127.x
// address, so neither an address nor an account-wide count tells the owner from a stranger; a device
// the owner signed in from does: attempts that bring its token are counted on that device alone. The
// attacks here are those that kept owners out before, run against a clock the test moves.
#include "backend_client.h"
#include "in_process_backend.h"
#include "storage.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QTest>

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

namespace {

const QString kOwnerPhone = QStringLiteral("13900000001");
const QString kOwnerRole = APIClient::role_text(false);
const QString kHeldBackText = QStringLiteral("登录失败次数过多，请稍后再试");

std::string body_text(const QVariantMap& body) {
    return QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact).toStdString();
}

// Starts every thread's work at once.
class SameStart {
  public:
    explicit SameStart(int runners) : waiting_(runners) {}
    void arrive() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (--waiting_ == 0)
            go_.notify_all();
        else
            go_.wait(lock, [this] { return waiting_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable go_;
    int waiting_;
};

}  // namespace

class LocalBackendTrustedDevicesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<InProcessBackend> b;

    RawReply post(const std::string& from, const std::string& path, const QVariantMap& body,
                  const std::string& token = {}) {
        return raw_call(b->port(), "POST", path, body_text(body), token, "application/json", from);
    }
    RawReply get(const std::string& path, const std::string& token) {
        return raw_call(b->port(), "GET", path, {}, token);
    }
    RawReply sign_in(const std::string& from, const QString& login, const QString& password,
                     const QString& device = {}) {
        QVariantMap body{{"username", login}, {"password", password}};
        if (!device.isEmpty())
            body.insert("device_token", device);
        return post(from, "/api/auth/login/password", body);
    }
    static QString device_of(const RawReply& r) { return r.json.toMap().value("device_token").toString(); }
    static std::string token_of(const RawReply& r) {
        return r.json.toMap().value("token").toString().toStdString();
    }
    int send_code(const std::string& from, const QString& phone, const QString& device = {}) {
        QVariantMap body{{"phone", phone}, {"purpose", "reset"}};
        if (!device.isEmpty())
            body.insert("device_token", device);
        return post(from, "/api/auth/sms/send", body).status;
    }
    RawReply reset(const std::string& from, const QString& password, const QString& code,
                   const QString& device = {}) {
        QVariantMap body{
            {"role", kOwnerRole}, {"phone", kOwnerPhone}, {"new_password", password}, {"code", code}};
        if (!device.isEmpty())
            body.insert("device_token", device);
        return post(from, "/api/auth/password/reset", body);
    }
    qint64 event_rows() {
        return b->service().storage().read([](SQLite::Database& db) {
            return db.execAndGet("SELECT COUNT(*) FROM security_events").getInt64();
        });
    }
    QVariantMap overview(const std::string& admin) {
        return get("/api/admin/security/overview?minutes=60", admin).json.toMap().value("data").toMap();
    }

    // Wrong passwords from elsewhere until alice's own count holds her back.
    void slow_down_alice(const std::string& from) {
        for (int i = 0; i < 5; ++i)
            QVERIFY(sign_in(from, "alice", "Wrong1234").status != 200);
        QCOMPARE(sign_in(from, "alice", "Wrong1234").status, 429);
    }

  private slots:
    void init() {
        b = std::make_unique<InProcessBackend>();  // the limits as shipped
        QVERIFY2(b->started(), b->error.c_str());
    }
    void cleanup() { b.reset(); }

    // From the application's own address: one wrong password at the owner's name and 19 at made-up
    // names; one wrong code for the owner's phone and 19 for made-up phones. The owner, from that
    // address and without a device token, signs in and resets at once.
    void after_twenty_requests_from_the_owners_address_the_owner_gets_in_at_once() {
        const std::string here = "127.0.0.1";
        QCOMPARE(sign_in(here, "alice", "Wrong1234").status, 401);
        for (int i = 0; i < 19; ++i)
            QCOMPARE(sign_in(here, QStringLiteral("made_up%1").arg(i), "Wrong1234").status, 401);
        QCOMPARE(sign_in(here, "alice", InProcessBackend::kDesignerPassword).status, 200);

        QCOMPARE(reset(here, "Fresh1234", "000000").status, 400);
        for (int i = 0; i < 19; ++i)
            QCOMPARE(post(here, "/api/auth/password/reset",
                          {{"role", kOwnerRole},
                           {"phone", QStringLiteral("137000000%1").arg(i, 2, 10, QLatin1Char('0'))},
                           {"new_password", "Fresh1234"},
                           {"code", "000000"}})
                         .status,
                     400);
        const RawReply owner = reset(here, "Fresh1234", b->send_code(kOwnerPhone, "reset", here));
        QCOMPARE(owner.status, 200);
        QCOMPARE(device_of(owner).size(), 64);
        QCOMPARE(sign_in(here, "alice", "Fresh1234").status, 200);
    }

    // An attacker tries the designer's and the administrator's names every 2 s from ever new addresses
    // for two hours. Without a device each window went to the attacker's first try; from the device
    // they signed in from before, the owners get in at every try, and the attacker's guesses stay
    // bounded.
    void owners_with_a_device_get_in_at_every_try_under_polling() {
        const std::string owner = "127.0.0.1";
        const QString alice_device = device_of(sign_in(owner, "alice", InProcessBackend::kDesignerPassword));
        const QString admin_device = device_of(sign_in(owner, "admin", InProcessBackend::kAdminPassword));
        QCOMPARE(alice_device.size(), 64);
        QVERIFY(admin_device != alice_device);

        int compared = 0, tries = 0, owners_in = 0, anonymous_in = 0, anonymous_tries = 0;
        for (int second = 0; second < 2 * 3600; second += 2) {
            const std::string attacker = "127.0." + std::to_string(1 + (second / 2) / 250 % 250) + "." +
                                         std::to_string(2 + (second / 2) % 250);
            for (const char* name : {"alice", "admin"}) {
                const int status = sign_in(attacker, name, QStringLiteral("Guess%1").arg(second)).status;
                QVERIFY(status == 401 || status == 429);
                compared += status == 401;
            }
            // The designer every 5 minutes, the administrator every 10; once in a while someone
            // without the device tries the designer's right password too.
            if (second % 300 == 150) {
                ++tries;
                owners_in +=
                    sign_in(owner, "alice", InProcessBackend::kDesignerPassword, alice_device).status == 200;
            }
            if (second % 600 == 300) {
                ++tries;
                owners_in +=
                    sign_in(owner, "admin", InProcessBackend::kAdminPassword, admin_device).status == 200;
                ++anonymous_tries;
                anonymous_in += sign_in(owner, "alice", InProcessBackend::kDesignerPassword).status == 200;
            }
            b->advance(2);
        }
        qInfo(
            "polling every 2 s for 2 h: owners with their device in %d of %d tries; without it %d of %d; "
            "%d guesses compared in 7200 attempts at the two names",
            owners_in, tries, anonymous_in, anonymous_tries, compared);
        QCOMPARE(tries, 36);
        QCOMPARE(owners_in, tries);
        // The slow-down still holds: 5 at once, then one per window of 30 s doubling up to 15 minutes.
        QVERIFY(compared <= 2 * 18);
    }

    // Others' sends use up the phone's hour and their wrong codes go at its pending code; the device
    // holder still gets a code and resets with it, and the reset's new device is the one trusted.
    void others_sends_and_wrong_codes_leave_a_device_holders_reset_working() {
        const std::string owner = "127.0.0.1";
        const QString device = device_of(sign_in(owner, "alice", InProcessBackend::kDesignerPassword));
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(send_code("127.0.7." + std::to_string(i + 1), kOwnerPhone), 200);
            b->advance(61);
        }
        QCOMPARE(send_code(owner, kOwnerPhone), 429);  // without the device: the phone's hour is used up
        const QString code = b->send_code(kOwnerPhone, "reset", owner, device);
        QCOMPARE(code.size(), 6);
        for (int i = 0; i < 5; ++i) {
            const QString guess = QStringLiteral("00000%1").arg(i);
            if (guess != code)
                QCOMPARE(reset("127.0.7.9", "Taken1234", guess).status, 400);
        }
        const RawReply done = reset(owner, "Fresh1234", code, device);
        QCOMPARE(done.status, 200);
        const QString renewed = device_of(done);
        QCOMPARE(renewed.size(), 64);
        QVERIFY(renewed != device);

        // The reset ended the old device's trust with the old password; the new one is trusted.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(sign_in("127.0.7.10", "alice", "Wrong1234").status, 401);
        QCOMPARE(sign_in(owner, "alice", "Fresh1234", device).status, 429);
        QCOMPARE(sign_in(owner, "alice", "Fresh1234", renewed).status, 200);
    }

    // A device's own failures slow that device alone; the token lives 90 days from its last use and
    // ends with a password change made elsewhere.
    void device_is_counted_alone_renewed_at_use_and_revoked_by_a_change_elsewhere() {
        const std::string here = "127.0.0.1";
        const QString pw = QLatin1String(InProcessBackend::kDesignerPassword);
        const QString device = device_of(sign_in(here, "alice", pw));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(sign_in(here, "alice", "Wrong1234", device).status, 401);
        QCOMPARE(sign_in(here, "alice", pw, device).status, 429);
        QCOMPARE(sign_in(here, "alice", pw).status, 200);  // the account's own count is untouched
        b->advance(30);
        QCOMPARE(sign_in(here, "alice", pw, device).status, 200);
        // Another account's token is no device of this one.
        const QString bobs = device_of(sign_in(here, "bob", pw));
        slow_down_alice("127.0.9.1");
        QCOMPARE(sign_in(here, "alice", pw, bobs).status, 429);
        QCOMPARE(sign_in(here, "alice", pw, device).status, 200);

        // Used on day 80, it still serves on day 160; unused for 90 days it is gone.
        b->advance(80LL * 24 * 3600);
        slow_down_alice("127.0.9.2");
        QCOMPARE(sign_in(here, "alice", pw, device).status, 200);
        b->advance(80LL * 24 * 3600);
        slow_down_alice("127.0.9.3");
        const RawReply kept = sign_in(here, "alice", pw, device);
        QCOMPARE(kept.status, 200);
        b->advance(90LL * 24 * 3600);
        slow_down_alice("127.0.9.4");
        QCOMPARE(sign_in(here, "alice", pw, device).status, 429);
        b->advance(15 * 60);

        // A password change keeps the device it was made from and ends the others.
        const RawReply first = sign_in(here, "alice", pw);
        const RawReply second = sign_in(here, "alice", pw);
        QCOMPARE(second.status, 200);
        QCOMPARE(post(here, "/api/auth/password/change",
                      {{"old_password", pw}, {"new_password", "Changed1234"}}, token_of(first))
                     .status,
                 200);
        slow_down_alice("127.0.9.5");
        QCOMPARE(sign_in(here, "alice", "Changed1234", device_of(second)).status, 429);
        QCOMPARE(sign_in(here, "alice", "Changed1234", device_of(first)).status, 200);
    }

    // Held-back attempts compare nothing and cost no row each; the board counts them as before.
    void held_back_flood_adds_a_few_rows_and_the_board_counts_it() {
        const std::string admin = token_of(sign_in("127.0.0.1", "admin", InProcessBackend::kAdminPassword));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(sign_in("127.0.0.2", "alice", "Wrong1234").status, 401);
        const qint64 rows_before = event_rows();
        const int failed_before = overview(admin).value("login_failed").toInt();

        // 20,000 attempts from four clients over kept-alive connections, the clock moving a second
        // every 2,000; the rate of the last fifth against the first.
        constexpr int kClients = 4, kEach = 5000, kFifth = kEach / 5;
        const std::string body = body_text({{"username", "alice"}, {"password", "Guess1234"}});
        std::atomic<int> held_back{0};
        std::vector<double> first_ms(kClients), last_ms(kClients);
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&, c] {
                httplib::Client cli("127.0.0.1", b->port());
                cli.set_interface("127.0.0.3");
                cli.set_keep_alive(true);
                cli.set_tcp_nodelay(true);
                QElapsedTimer fifth;
                fifth.start();
                for (int i = 0; i < kEach; ++i) {
                    const auto r = cli.Post("/api/auth/login/password", body, "application/json");
                    held_back += r && r->status == 429;
                    if (c == 0 && i % 500 == 499)
                        b->advance(1);
                    if (i == kFifth - 1)
                        first_ms[c] = fifth.nsecsElapsed() / 1e6;
                    if (i == kEach - kFifth - 1)
                        fifth.restart();
                }
                last_ms[c] = fifth.nsecsElapsed() / 1e6;
            });
        for (auto& t : clients)
            t.join();
        const qint64 added = event_rows() - rows_before;
        double first = 0, last = 0;
        for (int c = 0; c < kClients; ++c) {
            first += first_ms[c];
            last += last_ms[c];
        }
        qInfo("20,000 held-back attempts: %lld rows added; first fifth %.0f/s, last fifth %.0f/s", added,
              kClients * kFifth / (first / kClients / 1000), kClients * kFifth / (last / kClients / 1000));
        QCOMPARE(held_back.load(), kClients * kEach);
        QVERIFY(added <= 12);
        // No slower for the rows behind it: the last fifth within three times the first's time.
        QVERIFY(last <= 3 * std::max(first, 50.0));

        QCOMPARE(overview(admin).value("login_failed").toInt(), failed_before + kClients * kEach);
        const QVariantList events = get("/api/admin/security/events?minutes=60&limit=100", admin)
                                        .json.toMap()
                                        .value("items")
                                        .toList();
        QCOMPARE(events.size(), 100);
        QCOMPARE(events[0].toMap().value("reason").toString(), QStringLiteral("失败次数过多，已拒绝"));
        bool listed = false;
        for (const QVariant& ip : get("/api/admin/security/top-ips?minutes=60&limit=10", admin)
                                      .json.toMap()
                                      .value("items")
                                      .toList())
            listed |=
                ip.toMap().value("ip") == "127.0.0.3" && ip.toMap().value("cnt").toInt() == kClients * kEach;
        QVERIFY(listed);
    }

    void security_events_are_trimmed_by_age() {
        QCOMPARE(sign_in("127.0.0.1", "ghost", "Wrong1234").status, 401);
        const qint64 rows = event_rows();
        b->advance(31LL * 24 * 3600);
        QCOMPARE(sign_in("127.0.0.1", "ghost", "Wrong1234").status, 401);
        QCOMPARE(event_rows(), rows);  // the old one went as the new one came
    }

    void sixteen_right_sign_ins_at_once_all_pass_and_guesses_at_once_stay_bounded_data() {
        QTest::addColumn<bool>("right");
        QTest::newRow("16 right passwords") << true;
        QTest::newRow("60 addresses x 5 guesses") << false;
    }
    void sixteen_right_sign_ins_at_once_all_pass_and_guesses_at_once_stay_bounded() {
        QFETCH(bool, right);
        // A password costs a few milliseconds here, so the attempts overlap as they do in use.
        b = std::make_unique<InProcessBackend>(backend::Limits{},
                                               [](backend::Options& o) { o.bcrypt_cost = 8; });
        QVERIFY2(b->started(), b->error.c_str());
        const int runners = right ? 16 : 60;
        const int each = right ? 1 : 5;
        // busy: refused at once by the sign-in lane when a burst overfills it, before any comparison.
        std::atomic<int> ok{0}, compared{0}, held_back{0}, busy{0}, other{0};
        SameStart line(runners);
        std::vector<std::thread> threads;
        for (int r = 0; r < runners; ++r)
            threads.emplace_back([&, r] {
                line.arrive();
                for (int i = 0; i < each; ++i) {
                    const RawReply reply = sign_in("127.0.8." + std::to_string(r + 1), "alice",
                                                   right ? QLatin1String(InProcessBackend::kDesignerPassword)
                                                         : QStringLiteral("Guess%1x").arg(r * 10 + i));
                    if (reply.status == 200)
                        ++ok;
                    else if (reply.status == 401)
                        ++compared;
                    else if (reply.status == 429 && reply.detail() == kHeldBackText)
                        ++held_back;
                    else if (reply.status == 503 &&
                             reply.detail() == QStringLiteral("服务器繁忙，请稍后重试"))
                        ++busy;
                    else
                        ++other;
                }
            });
        for (auto& t : threads)
            t.join();
        qInfo("%d at once x %d: %d signed in, %d guesses compared, %d held back, %d refused as busy", runners,
              each, ok.load(), compared.load(), held_back.load(), busy.load());
        QCOMPARE(other.load(), 0);
        if (right) {
            QCOMPARE(ok.load(), 16);
        } else {
            QCOMPARE(ok.load(), 0);
            QCOMPARE(compared.load() + held_back.load() + busy.load(), 300);
            QVERIFY(compared.load() <= 10);
        }
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendTrustedDevicesTest)
#include "test_trusted_devices.moc"
