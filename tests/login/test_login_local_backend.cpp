// The sign-in window against the real local back end: a new account registered with the SMS code the
// back end drew and printed, signed in, its password reset with another such code and signed in again.
#include "backend_process.h"
#include "login_fixture.h"
#include "named_child.h"
#include "test_main.h"
#include "ui/login/captcha_widget.h"
#include "ui/login/controls.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <httplib.h>

class LoginLocalBackendTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendProcess> backend;
    // Opened in init, its window's API client is pointed at the back end's URL.
    std::unique_ptr<LoginFixture> f;

    // Sends a code from the scene's button and types the code the back end drew, read where a person
    // running it reads it: on its console.
    void send_code(QPushButton* button, QLineEdit* code_field, const QString& phone) {
        // Counting dialogs first makes the wait end on the new dialog this click produces, not on
        // an earlier one.
        const int before = f->dialogs.calls.size();
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(settle([&] { return f->dialogs.calls.size() > before; }));
        // The send must have succeeded (a dialog titled 成功) before the back end's console is read
        // for the code.
        QCOMPARE(f->dialogs.last().title, QStringLiteral("成功"));
        const QString code = backend->await_code(phone);
        QCOMPARE(code.size(), 6);
        code_field->setText(code);
    }

    // Signs in; the record on success, an empty one after a refusal.
    QVariantMap sign_in(const QString& username, const QString& password) {
        // Each sign-in starts from the login tab, so it works whichever page the test left open.
        LoginWindow* w = f->window.get();
        w->switch_top_tab(QStringLiteral("login"));
        f->fill_sign_in(username, password);
        QSignalSpy spy(w, &LoginWindow::login_success);
        const int before = f->dialogs.calls.size();
        QTest::mouseClick(named<login_ui::AppleButton>(password_page(w), "pwd_login_btn"), Qt::LeftButton);
        // The wait ends on either outcome, the success signal or a new dialog; a timeout also
        // yields an empty map.
        if (!settle([&] { return spy.count() > 0 || f->dialogs.calls.size() > before; }))
            return {};
        // On success, the first argument of the first login_success emission is returned as the
        // account record.
        return spy.isEmpty() ? QVariantMap{} : spy.at(0).at(0).toMap();
    }

    // Wrong passwords for the name from elsewhere on the machine, as anyone could send them; the
    // statuses they got.
    QList<int> guess_from_elsewhere(const QString& name, int count) {
        httplib::Client cli("127.0.0.1", backend->port());
        cli.set_interface("127.0.0.2");
        const std::string body =
            QJsonDocument::fromVariant(QVariantMap{{"username", name}, {"password", "Guess1234"}})
                .toJson()
                .toStdString();
        QList<int> statuses;
        for (int i = 0; i < count; ++i) {
            const auto r = cli.Post("/api/auth/login/password", body, "application/json");
            // A request with no response at all is recorded as status 0, which later fails the
            // 401/429 count.
            statuses << (r ? r->status : 0);
        }
        return statuses;
    }
    // Signs out as the controller does at a window's sign-out.
    void sign_out() {
        f->window->api->logout();
        f->window->clear_after_sign_out();
    }

  private slots:
    void init() {
        // Every test function gets a fresh back end process and fixture, so accounts registered or
        // passwords changed in one test never carry into the next.
        backend = std::make_unique<BackendProcess>();
        // If the process does not start, its captured output becomes the failure message.
        QVERIFY2(backend->started(), qPrintable(backend->output()));
        f = std::make_unique<LoginFixture>();
        f->open();
        // The base URL is set after open, so every request made from here on goes to this test's
        // process.
        f->window->api->base_url = backend->api_url();
    }
    void cleanup() {
        // The fixture and its window are released before the back end process.
        f.reset();
        backend.reset();
    }

    void register_sign_in_reset() {
        LoginWindow* w = f->window.get();
        const QString phone = QStringLiteral("13712345678");
        w->switch_top_tab(QStringLiteral("register"));
        named<login_ui::AppleInput>(register_page(w), "register_username")
            ->setText(QStringLiteral("新设计师"));
        named<login_ui::AppleInput>(register_page(w), "register_phone")->setText(phone);
        named<login_ui::AppleInput>(register_page(w), "register_email")
            ->setText(QStringLiteral("new@example.test"));
        named<login_ui::AppleInput>(register_page(w), "register_password")
            ->setText(QStringLiteral("Newbie123"));
        named<login_ui::AppleInput>(register_page(w), "register_confirm")
            ->setText(QStringLiteral("Newbie123"));
        send_code(named<QPushButton>(register_page(w), "register_send_btn"),
                  named<login_ui::AppleInput>(register_page(w), "register_code_input"), phone);
        QTest::mouseClick(named<login_ui::AppleButton>(register_page(w), "register_btn"), Qt::LeftButton);
        // Two dialogs are expected: the one from sending the code and the one from registering.
        QVERIFY(settle([&] { return f->dialogs.calls.size() == 2; }));
        QCOMPARE(f->dialogs.last().kind, QStringLiteral("information"));
        QCOMPARE(f->dialogs.last().text, QStringLiteral("注册成功，请登录"));
        // A successful registration returns the stack to index 0, the sign-in page.
        QCOMPARE(page_stack(w)->currentIndex(), 0);

        QVariantMap record = sign_in(QStringLiteral("新设计师"), QStringLiteral("Newbie123"));
        QCOMPARE(record.value("type").toString(), QStringLiteral("user"));
        QCOMPARE(record.value("data").toMap().value("username").toString(), QStringLiteral("新设计师"));
        // A successful sign-in leaves a session token on the API client.
        QVERIFY(!w->api->token.isEmpty());

        // The same phone's code, sent anew from the reset page.
        w->switch_top_tab(QStringLiteral("forgot"));
        named<login_ui::AppleInput>(forgot_page(w), "forgot_phone")->setText(phone);
        send_code(named<QPushButton>(forgot_page(w), "forgot_send_btn"),
                  named<login_ui::AppleInput>(forgot_page(w), "forgot_code_input"), phone);
        named<login_ui::AppleInput>(forgot_page(w), "forgot_password")->setText(QStringLiteral("Changed123"));
        named<login_ui::AppleInput>(forgot_page(w), "forgot_confirm")->setText(QStringLiteral("Changed123"));
        const int before = f->dialogs.calls.size();
        QTest::mouseClick(named<login_ui::AppleButton>(forgot_page(w), "forgot_btn"), Qt::LeftButton);
        QVERIFY(settle([&] { return f->dialogs.calls.size() > before; }));
        QCOMPARE(f->dialogs.last().text, QStringLiteral("密码重置成功，请登录"));

        // After the reset the old password is refused: sign_in returns an empty map and a
        // non-empty error appears under 登录失败.
        QVERIFY(sign_in(QStringLiteral("新设计师"), QStringLiteral("Newbie123")).isEmpty());
        QCOMPARE(f->dialogs.last().title, QStringLiteral("登录失败"));
        QVERIFY(!f->dialogs.last().text.isEmpty());
        record = sign_in(QStringLiteral("新设计师"), QStringLiteral("Changed123"));
        QCOMPARE(record.value("type").toString(), QStringLiteral("user"));
    }

    // Signed in once, the window's device is trusted apart: someone else's wrong passwords for the
    // name hold it back no more. Without a credential store it signs in as before and is held back
    // with everyone else.
    void device_signed_in_before_is_not_held_back_by_others_data() {
        // Each row runs the test once, with the fixture's store available and once without it.
        QTest::addColumn<bool>("store");
        QTest::newRow("credential store") << true;
        QTest::newRow("no credential store") << false;
    }
    void device_signed_in_before_is_not_held_back_by_others() {
        QFETCH(bool, store);
        // The fixture's store takes this flag, so its availability alone decides whether the
        // device entry can be kept.
        f->store.available = store;
        const QString password = QLatin1String(BackendProcess::kDesignerPassword);
        QCOMPARE(sign_in("designer", password).value("type").toString(), QStringLiteral("user"));
        // The first sign-in leaves a device entry in the store only when the store is available;
        // otherwise first stays empty.
        const std::optional<QString> first = f->store.device_entry;
        QCOMPARE(first.has_value(), store);
        sign_out();
        QVERIFY(f->window->api->token.isEmpty());
        // Signed in again with the token the store kept: the same device, so the same token.
        QCOMPARE(sign_in("designer", password).value("type").toString(), QStringLiteral("user"));
        QCOMPARE(f->store.device_entry, first);
        sign_out();

        // Every guess must be refused with 401 or 429, and at most five can be 401; for example,
        // five 401s followed by three 429s passes.
        const QList<int> guesses = guess_from_elsewhere("designer", 8);
        QCOMPARE(guesses.count(401) + guesses.count(429), 8);
        QVERIFY(guesses.count(401) <= 5);
        const QVariantMap record = sign_in("designer", password);
        // With the store, the kept device entry lets the right password through despite the
        // guesses, and the entry is still unchanged.
        if (store) {
            QCOMPARE(record.value("type").toString(), QStringLiteral("user"));
            QCOMPARE(f->store.device_entry, first);
            QVERIFY(!first->contains(f->window->api->token));  // the session's token is another
        } else {
            // Without a store the window is held back like the guesser, so sign_in returns an
            // empty map and the back end's too-many-failures message is shown.
            QVERIFY(record.isEmpty());
            QCOMPARE(f->dialogs.last().text, QStringLiteral("登录失败次数过多，请稍后再试"));
        }
    }

    void seeded_accounts_get_their_types() {
        QVariantMap record = sign_in("supplier", BackendProcess::kSupplierPassword);
        QCOMPARE(record.value("type").toString(), QStringLiteral("supplier"));
        record = sign_in("admin", BackendProcess::kAdminPassword);
        QCOMPARE(record.value("type").toString(), QStringLiteral("user"));
        // The admin account signs in with type "user" and is marked only by is_admin.
        QCOMPARE(record.value("is_admin").toBool(), true);
    }

    void a_code_not_drawn_for_the_page_is_refused() {
        LoginWindow* w = f->window.get();
        const QString phone = QStringLiteral("13900000001");  // the seeded designer's
        // A code sent from the sign-in page does not reset the password.
        w->switch_top_tab(QStringLiteral("login"));
        // The sign-in page's SMS mode draws a code for the same phone, but for sign-in rather than
        // for a reset.
        w->switch_login_mode(QStringLiteral("sms"));
        named<login_ui::AppleInput>(sms_page(w), "sms_login_phone")->setText(phone);
        send_code(named<QPushButton>(sms_page(w), "sms_login_send_btn"),
                  named<login_ui::AppleInput>(sms_page(w), "sms_login_code"), phone);
        w->switch_top_tab(QStringLiteral("forgot"));
        named<login_ui::AppleInput>(forgot_page(w), "forgot_phone")->setText(phone);
        // The code drawn for SMS sign-in is copied straight into the reset form.
        named<login_ui::AppleInput>(forgot_page(w), "forgot_code_input")
            ->setText(named<login_ui::AppleInput>(sms_page(w), "sms_login_code")->text());
        named<login_ui::AppleInput>(forgot_page(w), "forgot_password")->setText(QStringLiteral("Changed123"));
        named<login_ui::AppleInput>(forgot_page(w), "forgot_confirm")->setText(QStringLiteral("Changed123"));
        const int before = f->dialogs.calls.size();
        QTest::mouseClick(named<login_ui::AppleButton>(forgot_page(w), "forgot_btn"), Qt::LeftButton);
        QVERIFY(settle([&] { return f->dialogs.calls.size() > before; }));
        QCOMPARE(f->dialogs.last().title, QStringLiteral("提示"));
        QCOMPARE(f->dialogs.last().text, QStringLiteral("验证码错误或已过期"));
        // The window stays on index 2, the reset page, after the refusal.
        QCOMPARE(page_stack(w)->currentIndex(), 2);
        // The refused reset left the seeded password working.
        QVERIFY(sign_in(QStringLiteral("designer"), QLatin1String(BackendProcess::kDesignerPassword))
                    .value("type") == QStringLiteral("user"));
    }

    void registration_refused_by_the_server() {
        LoginWindow* w = f->window.get();
        w->switch_top_tab(QStringLiteral("register"));
        named<login_ui::AppleInput>(register_page(w), "register_username")
            ->setText(QStringLiteral("designer"));  // taken by the seed
        named<login_ui::AppleInput>(register_page(w), "register_phone")
            ->setText(QStringLiteral("13712340000"));
        named<login_ui::AppleInput>(register_page(w), "register_email")
            ->setText(QStringLiteral("other@example.test"));
        named<login_ui::AppleInput>(register_page(w), "register_password")
            ->setText(QStringLiteral("Another123"));
        named<login_ui::AppleInput>(register_page(w), "register_confirm")
            ->setText(QStringLiteral("Another123"));
        send_code(named<QPushButton>(register_page(w), "register_send_btn"),
                  named<login_ui::AppleInput>(register_page(w), "register_code_input"),
                  QStringLiteral("13712340000"));
        QTest::mouseClick(named<login_ui::AppleButton>(register_page(w), "register_btn"), Qt::LeftButton);
        // Two dialogs again: the one from sending the code and the server's refusal.
        QVERIFY(settle([&] { return f->dialogs.calls.size() == 2; }));
        QCOMPARE(f->dialogs.last().title, QStringLiteral("提示"));
        QCOMPARE(f->dialogs.last().text, QStringLiteral("用户名已存在"));
        // The window stays on index 1, the registration page, so the user can change the name.
        QCOMPARE(page_stack(w)->currentIndex(), 1);
    }
};

QOVA_TEST_MAIN(LoginLocalBackendTest)
#include "test_login_local_backend.moc"
