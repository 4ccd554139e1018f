// Rules that depend on time, run in-process with a clock the test moves: token lifetime, the sign-in
// and registration limits, code lifetimes and the security board's window.
#include "backend.h"
#include "backend_client.h"
#include "http_server.h"
#include "routes.h"
#include "waits.h"

#include "core/api_client.h"
#include "test_main.h"

#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const char kSeed[] = R"({"accounts": [
  {"role": "admin", "username": "admin", "password": "Admin1234", "phone": "13900000000", "email": "a@x.test"},
  {"role": "designer", "username": "designer", "password": "Design1234", "phone": "13900000001",
   "email": "d@x.test", "balance": 10}]})";

// Serves the back end's routes on 127.0.0.1, port 0, for as long as the server returned lives.
std::unique_ptr<backend::HttpServer> serve(backend::LocalBackend& service, int* port) {
    auto server = std::make_unique<backend::HttpServer>();
    service.install(server->routes());
    *port = server->listen("127.0.0.1", 0);
    server->start();
    return server;
}

}  // namespace

class LocalBackendTimeWindowsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::atomic<qint64> clock{1700000000};
    std::unique_ptr<backend::LocalBackend> service;
    std::unique_ptr<backend::HttpServer> server;
    int port = 0;

    backend::Options options;

    std::mutex delivered_mutex;
    std::map<std::string, std::string> delivered;  // phone -> the last code drawn for it

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(port); }
    // A code drawn for the phone, as its owner reads it; empty when the back end refused to send.
    QString code_for(const QString& phone, const QString& purpose) {
        {
            std::lock_guard<std::mutex> lock(delivered_mutex);
            delivered.erase(phone.toStdString());
        }
        if (request_code(port, phone, purpose) != 200)
            return QString();
        std::lock_guard<std::mutex> lock(delivered_mutex);
        return QString::fromStdString(delivered[phone.toStdString()]);
    }
    void advance(qint64 seconds) { clock += seconds; }

    // Signed in now: the token lifetime here is shorter than a hold's.
    std::unique_ptr<APIClient> designer() {
        auto client = std::make_unique<APIClient>(url());
        if (!client->login_password("designer", "Design1234").ok)
            qWarning("designer sign-in failed");
        return client;
    }
    static double balance(APIClient& client) {
        return client.get_me().map().value("data").toMap().value("balance").toDouble();
    }
    static int rows_saying(APIClient& client, const QString& description) {
        int n = 0;
        for (const QVariant& item : client.get_my_transactions(1000).items())
            n += item.toMap().value("description").toString() == description ? 1 : 0;
        return n;
    }

  private slots:
    void initTestCase() {
        options.data_dir = dir.filePath("data").toStdString();
        options.clock = [this] { return clock.load(); };
        options.limits.login_failures_per_account = 3;
        options.deliver_code = [this](const std::string& phone, const std::string& code) {
            std::lock_guard<std::mutex> lock(delivered_mutex);
            delivered[phone] = code;
        };
        options.token_lifetime_seconds = 3600;
        options.bcrypt_cost = 4;  // the cheapest cost: hashing is not under test here
        service = std::make_unique<backend::LocalBackend>(options);
        std::string error;
        QVERIFY2(service->open(&error), error.c_str());
        QFile seed(dir.filePath("seed.json"));
        QVERIFY(seed.open(QIODevice::WriteOnly));
        seed.write(kSeed);
        seed.close();
        QVERIFY2(service->apply_seed(seed.fileName().toStdString(), &error), error.c_str());
        server = serve(*service, &port);
        QVERIFY(port > 0);
    }

    void cleanupTestCase() { server.reset(); }

    void token_ends_with_its_lifetime() {
        APIClient client(url());
        QVERIFY(client.login_password("designer", "Design1234").ok);
        advance(3599);
        QVERIFY(client.get_me().ok);
        advance(1);
        QVERIFY(!client.get_me().ok);
        QCOMPARE(client.last_status_code, 401);
        QVERIFY(client.token.isEmpty());
    }

    void sign_in_window_opens_for_one_attempt_at_a_time() {
        APIClient client(url());
        for (int i = 0; i < 3; ++i)
            QVERIFY(!client.login_password("admin", "Wrong1234").ok);
        QVERIFY(!client.login_password("admin", "Admin1234").ok);
        QCOMPARE(client.last_status_code, 429);
        QCOMPARE(client.login_password("admin", "Admin1234").message(),
                 QStringLiteral("登录失败次数过多，请稍后再试"));
        advance(29);
        QVERIFY(!client.login_password("admin", "Admin1234").ok);  // the refusals do not move it
        advance(1);
        QVERIFY(client.login_password("admin", "Admin1234").ok);
        // A successful sign-in starts the count afresh.
        for (int i = 0; i < 2; ++i)
            QVERIFY(!client.login_password("admin", "Wrong1234").ok);
        QVERIFY(client.login_password("admin", "Admin1234").ok);
        advance(60 * 60);
    }

    void security_board_counts_its_window() {
        APIClient client(url());
        QVERIFY(client.login_password("admin", "Admin1234").ok);
        advance(3600);
        QVERIFY(client.login_password("admin", "Admin1234").ok);
        client.login_password("nobody", "Wrong1234");  // now
        advance(30 * 60);
        client.login_password("nobody", "Wrong1234");  // 30 minutes later
        advance(5 * 60);
        QCOMPARE(client.admin_security_overview(60).map().value("data").toMap().value("login_failed").toInt(),
                 2);
        QCOMPARE(client.admin_security_overview(10).map().value("data").toMap().value("login_failed").toInt(),
                 1);
        // Zero minutes still means the last minute, and reports what was asked.
        const QVariantMap zero = client.admin_security_overview(0).map().value("data").toMap();
        QCOMPARE(zero.value("login_failed").toInt(), 0);
        QCOMPARE(zero.value("minutes").toInt(), 0);
        QCOMPARE(client.admin_security_events(60, 0).items().size(),
                 3);  // the first sign-in lies 95 minutes back
        QCOMPARE(client.admin_security_top_ips(60, 0).items().value(0).toMap().value("cnt").toInt(), 2);
    }

    // Wrong codes void a code, and never hold back its owner, who asks for the next one.
    void wrong_codes_hold_back_no_owner() {
        APIClient client(url());
        const QString role = APIClient::role_text(false);
        const QString phone = QStringLiteral("13800000077");
        QVERIFY(
            client.register_account(role, "p1", phone, "p1@x.test", "Good1234", code_for(phone, "register"))
                .ok);
        const QString code = code_for(phone, "reset");
        QVERIFY(!code.isEmpty());
        // Refused by the rule, not counted; then a success, not counted either.
        QVERIFY(!client.reset_password(role, phone, "Weak", code).ok);
        QVERIFY(client.reset_password(role, phone, "Better1234", code).ok);
        advance(60);
        const QString guessed = code_for(phone, "reset");
        for (int i = 0; i < 5; ++i)
            if (QStringLiteral("00000%1").arg(i) != guessed)
                QVERIFY(
                    !client.reset_password(role, phone, "Third1234", QStringLiteral("00000%1").arg(i)).ok);
        QCOMPARE(client.reset_password(role, phone, "Third1234", guessed).message(),
                 QStringLiteral("验证码错误或已过期"));
        // Someone else's five wrong codes: the owner's next code works at once.
        advance(60);
        const ApiResult owner = client.reset_password(role, phone, "Third1234", code_for(phone, "reset"));
        QVERIFY2(owner.ok, qPrintable(owner.message()));
        QVERIFY(client.login_password("p1", "Third1234").ok);
        advance(60 * 60);
    }

    // Every local client shares loopback: an address that failed often stops no phone, not even the
    // ones it failed with.
    void busy_address_is_stopped_at_no_phone() {
        APIClient client(url());
        const QString role = APIClient::role_text(false);
        for (int i = 0; i < 25; ++i)
            QVERIFY(!client
                         .reset_password(role,
                                         QStringLiteral("137000000%1").arg(i % 10, 2, 10, QLatin1Char('0')),
                                         "Taken1234", "000000")
                         .ok);
        QCOMPARE(client.last_status_code, 400);
        const QString phone = QStringLiteral("13800000066");
        QVERIFY(
            client.register_account(role, "p2", phone, "p2@x.test", "Good1234", code_for(phone, "register"))
                .ok);
        QVERIFY(!client.reset_password(role, "13700000000", "Taken1234", "000000").ok);
        QCOMPARE(client.last_status_code, 400);
        advance(60 * 60);
    }

    void phone_signs_in_like_the_user_name() {
        advance(60 * 60);
        APIClient client(url());
        // The account a sign-in reached, "" when it was refused.
        const auto signed_in_as = [&](const QString& login, const QString& password) {
            const ApiResult r = client.login_password(login, password);
            return r.ok ? r.map().value("data").toMap().value("username").toString() : QString();
        };
        QCOMPARE(signed_in_as("13900000001", "Design1234"), QStringLiteral("designer"));
        QCOMPARE(signed_in_as("13900000001", "Wrong1234"), QString());
        QCOMPARE(client.last_status_code, 401);
        QCOMPARE(signed_in_as("13911111111", "Design1234"), QString());  // nobody's phone
        QCOMPARE(client.last_status_code, 401);

        // A user name that reads like someone's phone does not shut that person out.
        const QString role = APIClient::role_text(false);
        QVERIFY(client
                    .register_account(role, "13900000000", "13800000055", "sq@x.test", "Squat1234",
                                      code_for("13800000055", "register"))
                    .ok);
        QCOMPARE(signed_in_as("13900000000", "Admin1234"), QStringLiteral("admin"));
        QCOMPARE(signed_in_as("13900000000", "Squat1234"), QStringLiteral("13900000000"));

        // Name and phone share one account's count.
        advance(60 * 60);
        QCOMPARE(signed_in_as("designer", "Wrong1234"), QString());
        QCOMPARE(signed_in_as("13900000001", "Wrong1234"), QString());
        QCOMPARE(signed_in_as("designer", "Wrong1234"), QString());
        QCOMPARE(signed_in_as("13900000001", "Design1234"), QString());
        QCOMPARE(client.last_status_code, 429);
        advance(30);
        QCOMPARE(signed_in_as("13900000001", "Design1234"), QStringLiteral("designer"));
        advance(60 * 60);
    }

    // Every local client signs in from 127.0.0.1: guesses at made-up names lock out no account, and
    // no name is refused for the address's failures at others.
    void busy_address_locks_no_name() {
        advance(60 * 60);
        APIClient client(url());
        for (int i = 0; i < 20; ++i)
            QVERIFY(!client.login_password(QStringLiteral("ghost%1").arg(i), "Wrong1234").ok);
        const ApiResult admin = client.login_password("admin", "Admin1234");
        QVERIFY2(admin.ok, qPrintable(admin.message()));
        QVERIFY(!client.login_password("ghost0", "Wrong1234").ok);
        QCOMPARE(client.last_status_code, 401);
        QVERIFY(!client.login_password("designer", "Wrong1234").ok);
        QCOMPARE(client.last_status_code, 401);
        QVERIFY(client.login_password("designer", "Design1234").ok);
        advance(60 * 60);
    }

    void pending_hold_is_refunded_once_its_longest_run_is_over() {
        auto client = designer();
        const double start = balance(*client);
        const ApiResult hold = client->billing_precharge(QStringLiteral("面料替换"), 2);
        QVERIFY(hold.ok);
        const qint64 id = hold.map().value("billing_id").toLongLong();
        // Four 4K images with every attempt timing out (4 x (3 x (45 s + 600 s) + 3 s + 6 s)) and 10 minutes.
        advance(8376 - 1);
        client = designer();
        QCOMPARE(balance(*client), start - 2);
        advance(1);
        client = designer();
        QCOMPARE(balance(*client), start);
        const QString refund = QStringLiteral("退款：面料替换（超时自动退款）");
        QCOMPARE(rows_saying(*client, refund), 1);

        // A settle arriving late is refused; a refund arriving late changes nothing.
        QVERIFY(!client->billing_finalize(id, true, QStringLiteral("生成成功")).ok);
        QCOMPARE(client->last_status_code, 409);
        QVERIFY(client->billing_finalize(id, false, QStringLiteral("未生成成功")).ok);
        QCOMPARE(balance(*client), start);
        QCOMPARE(rows_saying(*client, refund), 1);
    }

    void hold_overrunning_while_the_back_end_is_down_is_refunded_once_at_restart() {
        auto client = designer();
        const double start = balance(*client);
        QVERIFY(client->billing_precharge(QStringLiteral("印花替换"), 1.5).ok);
        advance(8376);
        // The same data folder opened again, as a restart does, refunds it...
        backend::LocalBackend restarted(options);
        std::string error;
        QVERIFY2(restarted.open(&error), error.c_str());
        // ...and the back end that kept running finds nothing left to refund.
        client = designer();
        QCOMPARE(balance(*client), start);
        QCOMPARE(rows_saying(*client, QStringLiteral("退款：印花替换（超时自动退款）")), 1);
        backend::LocalBackend once_more(options);
        QVERIFY2(once_more.open(&error), error.c_str());
        QCOMPARE(balance(*client), start);
        QCOMPARE(rows_saying(*client, QStringLiteral("退款：印花替换（超时自动退款）")), 1);
    }

    void two_back_ends_on_one_folder_never_fail_a_hold() {
        // A second back end on the same data folder, as two start scripts at once would make.
        backend::LocalBackend other(options);
        std::string error;
        QVERIFY2(other.open(&error), error.c_str());
        int other_port = 0;
        const auto other_server = serve(other, &other_port);
        QVERIFY(other_port > 0);

        auto client = designer();
        const double start = balance(*client);
        const std::string auth = "Bearer " + client->token.toStdString();
        std::atomic<int> failures{0};
        std::atomic<int> counter{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < 8; ++w)
            workers.emplace_back([&, w] {
                httplib::Client cli("127.0.0.1", w % 2 ? other_port : port);
                const httplib::Headers headers{{"Authorization", auth}};
                for (int i = 0; i < 10; ++i) {
                    const std::string body = "{\"scene\":\"并发\",\"amount\":0.05,\"request_id\":\"c" +
                                             std::to_string(counter++) + "\"}";
                    auto held = cli.Post("/api/billing/precharge", headers, body, "application/json");
                    if (!held || held->status != 200) {
                        ++failures;
                        continue;
                    }
                    const auto id = nlohmann::json::parse(held->body)["billing_id"].get<qint64>();
                    auto refunded = cli.Post("/api/billing/finalize", headers,
                                             "{\"billing_id\":" + std::to_string(id) + ",\"success\":false}",
                                             "application/json");
                    if (!refunded || refunded->status != 200)
                        ++failures;
                }
            });
        for (auto& t : workers)
            t.join();
        other_server->stop();
        QCOMPARE(failures.load(), 0);
        QCOMPARE(balance(*client), start);
    }

    // Every signed-in call first refunds the holds that fell due. With two back ends on one folder,
    // that refund must wait for the other's write lock like any other write, never fail the call.
    void holds_falling_due_never_fail_calls_on_two_back_ends() {
        QTemporaryDir folder;
        std::atomic<qint64> time{1700000000};
        backend::Options shared;
        shared.data_dir = folder.filePath("data").toStdString();
        shared.clock = [&time] { return time.load(); };
        shared.token_lifetime_seconds = 1000LL * backend::kHoldLifetimeSeconds;
        shared.bcrypt_cost = 4;
        QFile seed(folder.filePath("seed.json"));
        QVERIFY(seed.open(QIODevice::WriteOnly));
        seed.write(kSeed);
        seed.close();

        struct Running {
            backend::LocalBackend service;
            std::unique_ptr<backend::HttpServer> server;
            int port = 0;
            explicit Running(const backend::Options& o) : service(o) {}
        };
        std::vector<std::unique_ptr<Running>> ends;
        for (int i = 0; i < 2; ++i) {
            auto end = std::make_unique<Running>(shared);
            std::string error;
            QVERIFY2(end->service.open(&error), error.c_str());
            if (i == 0)
                QVERIFY2(end->service.apply_seed(seed.fileName().toStdString(), &error), error.c_str());
            end->server = serve(end->service, &end->port);
            QVERIFY(end->port > 0);
            ends.push_back(std::move(end));
        }

        APIClient client(QStringLiteral("http://127.0.0.1:%1/api").arg(ends[0]->port));
        QVERIFY(client.login_password("designer", "Design1234").ok);
        const double start = balance(client);
        const std::string auth = "Bearer " + client.token.toStdString();

        // Each hold moves the clock a twentieth of a hold's lifetime on, so from the twentieth hold on
        // one falls due at nearly every call, on either back end.
        constexpr int kWorkers = 8;
        constexpr int kCallsPerWorker = 250;
        std::atomic<int> server_errors{0};
        std::atomic<int> unanswered{0};
        std::atomic<int> counter{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w)
            workers.emplace_back([&, w] {
                httplib::Client cli("127.0.0.1", ends[w % 2]->port);
                cli.set_read_timeout(std::chrono::milliseconds(qova_test::kWaitMs));
                cli.set_write_timeout(std::chrono::milliseconds(qova_test::kWaitMs));
                const httplib::Headers headers{{"Authorization", auth}};
                for (int i = 0; i < kCallsPerWorker; ++i) {
                    if (i % 2 == 0)
                        time += backend::kHoldLifetimeSeconds / 20;
                    const httplib::Result r =
                        i % 2 == 0 ? cli.Post("/api/billing/precharge", headers,
                                              "{\"scene\":\"到期\",\"amount\":0.01,\"request_id\":\"due" +
                                                  std::to_string(counter++) + "\"}",
                                              "application/json")
                                   : cli.Get("/api/auth/me", headers);
                    if (!r)
                        ++unanswered;
                    else if (r->status >= 500)
                        ++server_errors;
                }
            });
        for (auto& t : workers)
            t.join();
        QCOMPARE(unanswered.load(), 0);
        QCOMPARE(server_errors.load(), 0);
        // Every hold was refunded exactly once.
        time += backend::kHoldLifetimeSeconds;
        QCOMPARE(balance(client), start);
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendTimeWindowsTest)
#include "test_time_windows.moc"
