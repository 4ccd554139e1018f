// The credential store against the platform's own: run once on a private secret service (available)
// and once with no session bus at all (absent), where only the user name may be remembered.
#include "login_fixture.h"
#include "named_child.h"
#include "test_main.h"
#include "ui/login/captcha_widget.h"
#include "ui/login/controls.h"
#include "ui/login/remembered_login.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>

using login_ui::CredentialStore;
using login_ui::KeychainCredentialStore;
using Reply = LoopbackPeer::Reply;

class LoginKeychainTest : public QObject {
    Q_OBJECT

    bool available = qgetenv("LOGIN_KEYCHAIN_EXPECT") == "available";

    // Each test gets its own store object built here under a service name separate from the
    // application's, with timeout_ms raised to 20000; round_trip and
    // remembered_login_across_starts therefore share whatever entries sit in the keyring, not the
    // object.
    static KeychainCredentialStore store_under_test() {
        // A service name of the tests' own, so a real keyring never sees the application's entry.
        KeychainCredentialStore store(QStringLiteral("QovaAI-tests"), QStringLiteral("remember_login"));
        store.timeout_ms = 20000;
        return store;
    }

  private slots:
    void initTestCase() {
        // `available` is false for any value other than "available", so without this check an
        // unset or misspelt variable would quietly run every test as the absent case.
        QVERIFY2(available || qgetenv("LOGIN_KEYCHAIN_EXPECT") == "absent",
                 "LOGIN_KEYCHAIN_EXPECT is not set");
    }

    void round_trip() {
        KeychainCredentialStore store = store_under_test();
        // With no session bus, every read reports unavailable and every write returns false, even
        // a write of the empty token list "[]".
        if (!available) {
            QCOMPARE(store.read_password().status, CredentialStore::Status::unavailable);
            QVERIFY(!store.write_password("Secret12"));
            QVERIFY(!store.write_device_tokens("[]"));
            QCOMPARE(store.read_device_tokens().status, CredentialStore::Status::unavailable);
            return;
        }
        // Removing first clears anything an earlier run left behind, so the not_found check below
        // starts from a known state.
        QVERIFY(store.remove_password());
        QCOMPARE(store.read_password().status, CredentialStore::Status::not_found);
        // The space and the non-ASCII character check that the password comes back exactly as
        // written.
        QVERIFY(store.write_password(QStringLiteral("Secret12 林")));
        CredentialStore::ReadResult read = store.read_password();
        QCOMPARE(read.status, CredentialStore::Status::ok);
        QCOMPARE(read.password, QStringLiteral("Secret12 林"));
        // A second write replaces the first rather than failing or keeping the older value.
        QVERIFY(store.write_password(QStringLiteral("Newer34")));
        QCOMPARE(store.read_password().password, QStringLiteral("Newer34"));
        QVERIFY(store.remove_password());
        QCOMPARE(store.read_password().status, CredentialStore::Status::not_found);
        QVERIFY(store.remove_password());  // nothing left to remove is fine

        // The device tokens have an entry of their own, which the password's removal leaves.
        QVERIFY(store.write_device_tokens(QStringLiteral("[{\"token\":\"t\"}]")));
        // The password is written and removed after the tokens so that its removal is the last
        // change; the token text is then read back through the same ReadResult field, `password`.
        QVERIFY(store.write_password(QStringLiteral("Secret12")));
        QVERIFY(store.remove_password());
        QCOMPARE(store.read_device_tokens().password, QStringLiteral("[{\"token\":\"t\"}]"));
    }

    // Sign in with the checkbox ticked, then start again: the password comes back from the store, or,
    // without one, only the user name does.
    void remembered_login_across_starts() {
        KeychainCredentialStore store = store_under_test();
        LoginFixture f;
        // From here the login window reads and writes this store instead of the default one.
        login_ui::set_credential_store(&store);
        // The loopback peer answers the sign-in request with a plain user record, so no back end
        // is needed.
        f.peer.reply("POST", "/auth/login/password", Reply::json(QVariantMap{{"type", "user"}}));
        f.write_file("configs/remember_login.json",
                     R"({"remember": true, "username": "lin", "password": "Old12345"})");
        LoginWindow* w = f.open();
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_password")->text(),
                 QStringLiteral("Old12345"));
        // The new password replaces the old one, and the captcha field is filled with the widget's
        // own code so that only the credentials decide the outcome.
        named<login_ui::AppleInput>(password_page(w), "pwd_login_password")->setText("Secret12");
        named<login_ui::AppleInput>(password_page(w), "pwd_login_captcha_input")
            ->setText(named<login_ui::CaptchaWidget>(password_page(w), "pwd_login_captcha")->captcha_code);
        QSignalSpy spy(w, &LoginWindow::login_success);
        QTest::mouseClick(named<login_ui::AppleButton>(password_page(w), "pwd_login_btn"), Qt::LeftButton);
        QVERIFY(settle([&] { return spy.count() == 1; }));
        // A successful sign-in raises no dialog at all.
        QCOMPARE(f.dialogs.calls.size(), 0);

        // After saving, the file keeps the tick and the name but an empty password in both cases:
        // the password lives only in the store, or nowhere when there is none.
        const auto saved = login_ui::read_remembered_login();
        QVERIFY(saved.has_value());
        QVERIFY(saved->remember);
        QCOMPARE(saved->username, QStringLiteral("lin"));
        QCOMPARE(saved->password, QString());

        // Destroying the window and opening a new one makes it read the file and the store afresh,
        // as a new start of the program would.
        f.window.reset();
        w = f.open();
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_username")->text(),
                 QStringLiteral("lin"));
        // The password comes back only when the store is available; otherwise the field stays
        // empty while the name and the tick are still restored.
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_password")->text(),
                 available ? QStringLiteral("Secret12") : QString());
        QVERIFY(named<QCheckBox>(password_page(w), "remember_login_check")->isChecked());

        // Unticked: the entry goes away.
        named<QCheckBox>(password_page(w), "remember_login_check")->setChecked(false);
        named<login_ui::AppleInput>(password_page(w), "pwd_login_captcha_input")
            ->setText(named<login_ui::CaptchaWidget>(password_page(w), "pwd_login_captcha")->captcha_code);
        named<login_ui::AppleInput>(password_page(w), "pwd_login_password")->setText("Secret12");
        QSignalSpy again(w, &LoginWindow::login_success);
        QTest::mouseClick(named<login_ui::AppleButton>(password_page(w), "pwd_login_btn"), Qt::LeftButton);
        QVERIFY(settle([&] { return again.count() == 1; }));
        // Signing in unticked removes the store's entry, leaving not_found; with no store, it
        // stays unavailable instead.
        QCOMPARE(store.read_password().status,
                 available ? CredentialStore::Status::not_found : CredentialStore::Status::unavailable);
    }
};

QOVA_TEST_MAIN(LoginKeychainTest)
#include "test_login_keychain.moc"
