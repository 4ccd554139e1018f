/*
 * Drives the whole login window through LoginFixture, and init gives every test function and data
 * row a fresh fixture. The loopback peer is told how to answer the login path, f->open builds the
 * window, and named lookups reach its inputs, buttons, captcha and stage. Results are read back
 * from the fixture's recorded dialogs, the peer's request log, the credential store fake and files
 * in the runtime folder. The tests pin input checks, reply handling, the remembered-login file and
 * store, clearing after sign-out, Enter handling, and that secrets reach no log or file.
 */
#include "login_fixture.h"
#include "named_child.h"
#include "test_main.h"
#include "ui/login/captcha_widget.h"
#include "ui/login/cartoon_stage.h"
#include "ui/login/controls.h"
#include "ui/login/remembered_login.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

using Reply = LoopbackPeer::Reply;
using login_ui::SceneState;

namespace {

// Used both to set the peer's replies and to count sign-in requests.
const char kLoginPath[] = "/auth/login/password";

// Filled by record_message only while the secrets test has it installed. That test clears it
// before use.
QStringList g_messages;
void record_message(QtMsgType, const QMessageLogContext&, const QString& text) {
    g_messages << text;
}

// The captcha code with its first character swapped for another of the alphabet.
QString wrong_code(const QString& code) {
    // The first character moves to the next alphabet entry, and the modulo wraps the last entry
    // around to the first.
    const QString& alphabet = login_ui::CaptchaWidget::alphabet;
    QString wrong = code;
    wrong[0] = alphabet.at((alphabet.indexOf(code.at(0)) + 1) % alphabet.size());
    return wrong;
}

}  // namespace

class LoginWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LoginFixture> f;

    // Presses the sign-in button on the password page of the fixture's current window.
    void click_sign_in() {
        QTest::mouseClick(named<login_ui::AppleButton>(password_page(f->window), "pwd_login_btn"),
                          Qt::LeftButton);
    }
    // Only requests to the login path count, so other traffic from the window does not disturb the
    // checks.
    size_t login_requests() const {
        size_t n = 0;
        for (const auto& r : f->peer.requests())
            n += r.path == kLoginPath ? 1 : 0;
        return n;
    }

  private slots:
    // A new fixture per function and per data row, so replies, dialogs, the store and files never
    // carry over between cases.
    void init() { f = std::make_unique<LoginFixture>(); }
    void cleanup() { f.reset(); }

    void starts_on_the_password_page() {
        LoginWindow* w = f->open();
        QCOMPARE(w->objectName(), QStringLiteral("login_window"));
        QCOMPARE(w->windowTitle(), QStringLiteral("岚梭"));
        // Page 0 of the outer stack is the login page, and mode 0 is the password form.
        QCOMPARE(page_stack(w)->currentIndex(), 0);
        QCOMPARE(named<QStackedWidget>(login_page(w), "mode_stack")->currentIndex(), 0);
        QVERIFY(top_tab(w, "login")->isChecked() && !top_tab(w, "register")->isChecked() &&
                !top_tab(w, "forgot")->isChecked());
        QVERIFY(named<login_ui::TabButton>(login_page(w), "mode_tab_password")->isChecked() &&
                !named<login_ui::TabButton>(login_page(w), "mode_tab_sms")->isChecked());
        QVERIFY(!named<QCheckBox>(password_page(w), "remember_login_check")->isChecked());
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_password")->echoMode(),
                 QLineEdit::Password);
        // The captcha input takes at most 4 characters, matching the 4-character code checked
        // below.
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_captcha_input")->maxLength(), 4);
        const QString code =
            named<login_ui::CaptchaWidget>(password_page(w), "pwd_login_captcha")->captcha_code;
        QCOMPARE(code.size(), 4);
        for (QChar c : code)
            QVERIFY(login_ui::CaptchaWidget::alphabet.contains(c));
        QCOMPARE(sign_in_stage(w)->scene_state(), SceneState::idle);
        QCOMPARE(w->palette().color(QPalette::Button), QColor("#6750A4"));
        QCOMPARE(w->palette().color(QPalette::BrightText), QColor("#B3261E"));
    }

    // The captcha column also accepts "spaced": the right code with a space on each side.
    // Blank-only fields count as empty. The "empty field, wrong captcha" row shows that the
    // emptiness check runs before the captcha check. The lower and spaced rows show that the code
    // is compared ignoring case and surrounding spaces.
    void validation_data() {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("captcha");  // "right", "lower", "wrong" or a literal entry
        QTest::addColumn<QString>("message");  // empty: the request goes out

        QTest::newRow("empty user name") << "  "
                                         << "Secret1"
                                         << "right"
                                         << "请填写所有信息";
        QTest::newRow("empty password") << "lin"
                                        << "   "
                                        << "right"
                                        << "请填写所有信息";
        QTest::newRow("empty captcha") << "lin"
                                       << "Secret1"
                                       << " "
                                       << "请填写所有信息";
        QTest::newRow("empty field, wrong captcha") << ""
                                                    << "Secret1"
                                                    << "wrong"
                                                    << "请填写所有信息";
        QTest::newRow("wrong captcha") << "lin"
                                       << "Secret1"
                                       << "wrong"
                                       << "验证码错误";
        QTest::newRow("captcha in lower case") << "lin"
                                               << "Secret1"
                                               << "lower"
                                               << "";
        QTest::newRow("captcha with spaces") << "lin"
                                             << "Secret1"
                                             << "spaced"
                                             << "";
    }

    void validation() {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, captcha);
        QFETCH(QString, message);
        // The reply is set before the window opens, so the rows that pass validation get an
        // answer.
        f->peer.reply("POST", kLoginPath, Reply::json(QVariantMap{{"type", "user"}, {"token", "t"}}));
        LoginWindow* w = f->open();
        const QString code =
            named<login_ui::CaptchaWidget>(password_page(w), "pwd_login_captcha")->captcha_code;
        QString entry = captcha;
        if (captcha == QLatin1String("right"))
            entry = code;
        else if (captcha == QLatin1String("lower"))
            entry = code.toLower();
        else if (captcha == QLatin1String("wrong"))
            entry = wrong_code(code);
        else if (captcha == QLatin1String("spaced")) {
            named<login_ui::AppleInput>(password_page(w), "pwd_login_captcha_input")
                ->setMaxLength(6);  // a pasted entry may carry spaces
            entry = QStringLiteral(" ") + code + QStringLiteral(" ");
        }
        f->fill_sign_in(username, password, entry);
        // The spy is created before the click so that an early emission is not missed.
        QSignalSpy spy(w, &LoginWindow::login_success);
        click_sign_in();

        // Success path: while the request is pending, the button shows loading text and is
        // disabled, and the stage is in the password state. Then exactly one login_success arrives
        // and no dialog appears.
        if (message.isEmpty()) {
            QVERIFY(named<login_ui::AppleButton>(password_page(w), "pwd_login_btn")->is_loading());
            QCOMPARE(named<login_ui::AppleButton>(password_page(w), "pwd_login_btn")->text(),
                     QStringLiteral("登录中..."));
            QVERIFY(!named<login_ui::AppleButton>(password_page(w), "pwd_login_btn")->isEnabled());
            QCOMPARE(sign_in_stage(w)->scene_state(), SceneState::password);
            QVERIFY(settle([&] { return spy.count() == 1; }));
            QCOMPARE(f->dialogs.calls.size(), 0);
            return;
        }
        QCOMPARE(f->dialogs.calls.size(), 1);
        QCOMPARE(f->dialogs.last().kind, QStringLiteral("warning"));
        QCOMPARE(f->dialogs.last().title, QStringLiteral("提示"));
        QCOMPARE(f->dialogs.last().text, message);
        QCOMPARE(sign_in_stage(w)->scene_state(), SceneState::error);
        QVERIFY(!named<login_ui::AppleButton>(password_page(w), "pwd_login_btn")->is_loading());
        // Processing events gives any queued request a chance to go out, so a count of zero really
        // means nothing was sent.
        QCoreApplication::processEvents();
        QCOMPARE(login_requests(), size_t(0));
        QCOMPARE(spy.count(), 0);
        // Only a wrong captcha renews the code and clears the entry; name and password stay.
        const bool wrong = message == QStringLiteral("验证码错误");
        // The code is renewed exactly when the row expects the wrong-captcha message.
        QCOMPARE(named<login_ui::CaptchaWidget>(password_page(w), "pwd_login_captcha")->captcha_code != code,
                 wrong);
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_captcha_input")->text(),
                 wrong ? QString() : entry);
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_username")->text(), username);
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_password")->text(), password);
    }

    // The reply uses type admin and access_token. The window must normalise it: type "user",
    // is_admin true, token taken from access_token, and the user object under data. The api object
    // keeps the token. The sent name and password are trimmed, while the fields keep their spaces.
    void success_emits_the_normalised_record_once() {
        f->peer.reply("POST", kLoginPath,
                      Reply::json(QVariantMap{{"type", "admin"},
                                              {"access_token", "tok-1"},
                                              {"user", QVariantMap{{"id", 3}, {"username", "lin"}}}}));
        LoginWindow* w = f->open();
        f->fill_sign_in("  lin ", " Secret1  ");
        const QString code =
            named<login_ui::CaptchaWidget>(password_page(w), "pwd_login_captcha")->captcha_code;
        QSignalSpy spy(w, &LoginWindow::login_success);
        click_sign_in();
        QVERIFY(settle([&] { return spy.count() > 0; }));
        // The extra event pass lets a second emission show up before the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 1);

        const QVariantMap record = spy.at(0).at(0).toMap();
        QCOMPARE(record.value("type").toString(), QStringLiteral("user"));
        QCOMPARE(record.value("is_admin").toBool(), true);
        QCOMPARE(record.value("token").toString(), QStringLiteral("tok-1"));
        QCOMPARE(record.value("data").toMap().value("username").toString(), QStringLiteral("lin"));
        QCOMPARE(w->api->token, QStringLiteral("tok-1"));

        const QVariantMap sent = f->peer.last().json().toMap();
        QCOMPARE(sent.value("username").toString(), QStringLiteral("lin"));
        QCOMPARE(sent.value("password").toString(), QStringLiteral("Secret1"));

        // Nothing else of the window changes.
        QCOMPARE(f->dialogs.calls.size(), 0);
        QCOMPARE(named<login_ui::CaptchaWidget>(password_page(w), "pwd_login_captcha")->captcha_code, code);
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_username")->text(),
                 QStringLiteral("  lin "));
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_captcha_input")->text(), code);
        QVERIFY(named<login_ui::AppleButton>(password_page(w), "pwd_login_btn")->isEnabled());
        QCOMPARE(named<login_ui::AppleButton>(password_page(w), "pwd_login_btn")->text(),
                 QStringLiteral("登 录"));
        QCOMPARE(sign_in_stage(w)->scene_state(), SceneState::success);
    }

    // Rows pin the refusal text. A non-empty detail is shown as it is, and an empty detail gets
    // the retry message. A missing detail, or a body that is not JSON, shows only the bare failure
    // text.
    void refusal_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("detail") << 401 << QByteArray(R"({"detail":"用户名或密码错误"})")
                                << "用户名或密码错误";
        QTest::newRow("empty detail") << 400 << QByteArray(R"({"detail":""})") << "登录失败，请稍后重试";
        QTest::newRow("no detail") << 403 << QByteArray(R"({"error":"x"})") << "登录失败";
        QTest::newRow("plain text") << 500 << QByteArray("Internal Server Error") << "登录失败";
    }

    void refusal() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        // Every body is labelled as JSON, including the plain-text one, so the window must cope
        // with content that does not parse.
        f->peer.reply("POST", kLoginPath, Reply::text(body.toStdString(), status, "application/json"));
        LoginWindow* w = f->open();
        f->fill_sign_in("lin", "Secret1");
        const QString code =
            named<login_ui::CaptchaWidget>(password_page(w), "pwd_login_captcha")->captcha_code;
        QSignalSpy spy(w, &LoginWindow::login_success);
        click_sign_in();
        QVERIFY(settle([&] { return f->dialogs.calls.size() > 0; }));
        QCOMPARE(f->dialogs.calls.size(), 1);
        QCOMPARE(f->dialogs.last().title, QStringLiteral("登录失败"));
        QCOMPARE(f->dialogs.last().text, shown);
        QCOMPARE(spy.count(), 0);
        // Unlike a wrong captcha, a refusal by the server keeps both the code and the typed entry.
        QCOMPARE(named<login_ui::CaptchaWidget>(password_page(w), "pwd_login_captcha")->captcha_code, code);
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_captcha_input")->text(), code);
        QCOMPARE(sign_in_stage(w)->scene_state(), SceneState::error);
        QVERIFY(named<login_ui::AppleButton>(password_page(w), "pwd_login_btn")->isEnabled());
        // A refused sign-in writes no remembered-login file.
        QVERIFY(!QFile::exists(f->runtime.path("configs/remember_login.json")));
    }

    void back_end_down() {
        LoginWindow* w = f->open();
        // Pointing base_url at a closed port makes the connection fail before any reply arrives.
        w->api->base_url = QStringLiteral("http://127.0.0.1:%1").arg(LoopbackPeer::closed_port());
        f->fill_sign_in("lin", "Secret1");
        QSignalSpy spy(w, &LoginWindow::login_success);
        click_sign_in();
        QVERIFY(settle([&] { return f->dialogs.calls.size() > 0; }));
        QCoreApplication::processEvents();
        QCOMPARE(f->dialogs.calls.size(), 1);
        QCOMPARE(f->dialogs.last().title, QStringLiteral("登录失败"));
        // The dialog text is a fixed prefix followed by the connection error.
        QVERIFY(f->dialogs.last().text.startsWith(QStringLiteral("无法连接服务器：")));
        QCOMPARE(spy.count(), 0);
        QVERIFY(named<login_ui::AppleButton>(password_page(w), "pwd_login_btn")->isEnabled());
        // After the failure the button is fully restored: spinner hidden, original text back,
        // enabled.
        QVERIFY(!named<login_ui::LoadingSpinner>(
                     named<login_ui::AppleButton>(password_page(w), "pwd_login_btn"), "button_spinner")
                     ->isVisible());
        QCOMPARE(named<login_ui::AppleButton>(password_page(w), "pwd_login_btn")->text(),
                 QStringLiteral("登 录"));

        // Usable again: the next attempt reaches a back end that is up.
        f->peer.reply("POST", kLoginPath, Reply::json(QVariantMap{{"type", "user"}}));
        w->api->base_url = f->peer.base_url();
        click_sign_in();
        QVERIFY(settle([&] { return spy.count() == 1; }));
    }

    // SMS sign-in only shows an information dialog and sends nothing; the peer's count stays at
    // zero.
    void sms_mode_only_informs() {
        LoginWindow* w = f->open();
        QTest::mouseClick(named<login_ui::TabButton>(login_page(w), "mode_tab_sms"), Qt::LeftButton);
        QCOMPARE(named<QStackedWidget>(login_page(w), "mode_stack")->currentIndex(), 1);
        QVERIFY(named<login_ui::TabButton>(login_page(w), "mode_tab_sms")->isChecked() &&
                !named<login_ui::TabButton>(login_page(w), "mode_tab_password")->isChecked());
        QCOMPARE(named<login_ui::AppleInput>(sms_page(w), "sms_login_code")->maxLength(), 6);
        named<login_ui::AppleInput>(sms_page(w), "sms_login_phone")->setText("13800138000");
        named<login_ui::AppleInput>(sms_page(w), "sms_login_code")->setText("123456");
        QTest::mouseClick(named<login_ui::AppleButton>(sms_page(w), "sms_login_btn"), Qt::LeftButton);
        QCOMPARE(f->dialogs.calls.size(), 1);
        QCOMPARE(f->dialogs.last().kind, QStringLiteral("information"));
        QCOMPARE(f->dialogs.last().title, QStringLiteral("提示"));
        QCOMPARE(f->dialogs.last().text, QStringLiteral("验证码登录暂未接入线上 API，请使用密码登录"));
        QCOMPARE(f->peer.count(), size_t(0));
        // Switching back by mode name restores both the stack page and the tab checks.
        w->switch_login_mode("password");
        QCOMPARE(named<QStackedWidget>(login_page(w), "mode_stack")->currentIndex(), 0);
        QVERIFY(named<login_ui::TabButton>(login_page(w), "mode_tab_password")->isChecked() &&
                !named<login_ui::TabButton>(login_page(w), "mode_tab_sms")->isChecked());
    }

    // Any tab name other than login or register lands on page 2, the same as forgot.
    void top_tabs_data() {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<int>("page");
        QTest::newRow("login") << "login" << 0;
        QTest::newRow("register") << "register" << 1;
        QTest::newRow("forgot") << "forgot" << 2;
        QTest::newRow("anything else") << "elsewhere" << 2;
    }

    void top_tabs() {
        QFETCH(QString, tab);
        QFETCH(int, page);
        LoginWindow* w = f->open();
        // A non-idle state beforehand proves that switching tabs resets the stage to idle.
        sign_in_stage(w)->set_scene_state(SceneState::email);
        w->switch_top_tab(tab);
        QCOMPARE(page_stack(w)->currentIndex(), page);
        QCOMPARE(top_tab(w, "login")->isChecked(), page == 0);
        QCOMPARE(top_tab(w, "register")->isChecked(), page == 1);
        QCOMPARE(top_tab(w, "forgot")->isChecked(), page == 2);
        QCOMPARE(sign_in_stage(w)->scene_state(), SceneState::idle);
    }

    void clicking_the_checked_tab_keeps_it_checked() {
        LoginWindow* w = f->open();
        // Clicking the tab that is already checked leaves it checked, so these tabs do not behave
        // as plain toggles.
        QTest::mouseClick(top_tab(w, "login"), Qt::LeftButton);
        QVERIFY(top_tab(w, "login")->isChecked());
        QTest::mouseClick(top_tab(w, "register"), Qt::LeftButton);
        QCOMPARE(page_stack(w)->currentIndex(), 1);
        QVERIFY(!top_tab(w, "login")->isChecked() && top_tab(w, "register")->isChecked());
    }

    // What the window tells the stage.
    void stage_follows_the_window() {
        LoginWindow* w = f->open();
        // The window must be active for setFocus to give real focus, so that focus changes reach
        // the stage.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        named<login_ui::AppleInput>(password_page(w), "pwd_login_username")->setFocus();
        QCOMPARE(sign_in_stage(w)->scene_state(), SceneState::email);
        QCOMPARE(sign_in_stage(w)->look_mode(), login_ui::LookMode::email);
        named<login_ui::AppleInput>(password_page(w), "pwd_login_password")->setFocus();
        QCOMPARE(sign_in_stage(w)->scene_state(), SceneState::password);
        // Checking the toggle shows the password in the clear and moves the stage to peek.
        named<QPushButton>(password_page(w), "pwd_toggle_btn")->setChecked(true);
        QCOMPARE(sign_in_stage(w)->scene_state(), SceneState::peek);
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_password")->echoMode(),
                 QLineEdit::Normal);
        QCOMPARE(named<QPushButton>(password_page(w), "pwd_toggle_btn")->text(), QStringLiteral("🙈"));
        named<QPushButton>(password_page(w), "pwd_toggle_btn")->setChecked(false);
        QCOMPARE(sign_in_stage(w)->scene_state(),
                 SceneState::password);  // the password field still has the focus
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_password")->echoMode(),
                 QLineEdit::Password);
        QCOMPARE(named<QPushButton>(password_page(w), "pwd_toggle_btn")->text(), QStringLiteral("👁"));
        // Focus on the captcha field sends the stage back to idle.
        named<login_ui::AppleInput>(password_page(w), "pwd_login_captcha_input")->setFocus();
        QCOMPARE(sign_in_stage(w)->scene_state(), SceneState::idle);
        // With the user name focused, toggling on then off ends in email. Unchecking therefore
        // restores the focused field's state instead of always returning to password.
        named<login_ui::AppleInput>(password_page(w), "pwd_login_username")->setFocus();
        named<QPushButton>(password_page(w), "pwd_toggle_btn")->setChecked(true);
        named<QPushButton>(password_page(w), "pwd_toggle_btn")->setChecked(false);
        QCOMPARE(sign_in_stage(w)->scene_state(), SceneState::email);

        // The eye targets are the two fields: in password mode the look target is that field's centre.
        QVERIFY(
            sign_in_stage(w)->watches(named<login_ui::AppleInput>(password_page(w), "pwd_login_username"),
                                      named<login_ui::AppleInput>(password_page(w), "pwd_login_password")));
        // In password mode the look target is the password field's centre, mapped through global
        // coordinates into the stage's own coordinates because the two are different widgets.
        sign_in_stage(w)->set_scene_state(SceneState::password);
        sign_in_stage(w)->_update_target_from_mode();
        const QPoint centre =
            named<login_ui::AppleInput>(password_page(w), "pwd_login_password")->rect().center();
        QCOMPARE(
            sign_in_stage(w)->model.look_target,
            QPointF(sign_in_stage(w)->mapFromGlobal(
                named<login_ui::AppleInput>(password_page(w), "pwd_login_password")->mapToGlobal(centre))));
    }

    // Closing the window moves the focus off the field while the window is being torn down; nothing
    // of the window may run then (the sanitized suite sees a slot called on the half-destroyed window).
    void closing_with_a_field_focused_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("user name") << "pwd_login_username";
        QTest::newRow("password") << "pwd_login_password";
    }
    void closing_with_a_field_focused() {
        QFETCH(QString, field);
        LoginWindow* w = f->open();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto* input = w->findChild<QLineEdit*>(field);
        QVERIFY(input);
        input->setFocus();
        QVERIFY(input->hasFocus());
        // QPointer becomes null when the field is deleted. So destroying the window through the
        // fixture also removed its children, and the test reaches this check without crashing.
        QPointer<QLineEdit> watched(input);
        f->window.reset();
        QVERIFY(watched.isNull());
    }

    void remembered_login_is_read_data() {
        QTest::addColumn<QByteArray>("file");  // empty: no file
        // 0 no entry, 1 entry "FromStore1" saved for the file's name, 2 no store at all, 3 "FromStore1"
        // saved for another name, 4 an earlier version's bare "FromStore1"
        QTest::addColumn<int>("store");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("checked");

        // A password is filled only when remember is true and either the store holds an entry for
        // that exact name or the file still has a non-empty password. Files that are not a JSON
        // object give empty fields and no dialog. In the "null values" row, the null name reads as
        // empty and the entry saved for that empty name fills the password.
        QTest::newRow("no file") << QByteArray() << 1 << ""
                                 << "" << false;
        QTest::newRow("remembered, password in the store")
            << QByteArray(R"({"remember": true, "username": "林", "password": ""})") << 1 << "林"
            << "FromStore1" << true;
        QTest::newRow("remembered, store empty")
            << QByteArray(R"({"remember": true, "username": "lin", "password": ""})") << 0 << "lin"
            << "" << true;
        QTest::newRow("remembered, no store")
            << QByteArray(R"({"remember": true, "username": "lin", "password": ""})") << 2 << "lin"
            << "" << true;
        QTest::newRow("entry saved for another name")
            << QByteArray(R"({"remember": true, "username": "lin", "password": ""})") << 3 << "lin"
            << "" << true;
        QTest::newRow("earlier version's bare entry")
            << QByteArray(R"({"remember": true, "username": "lin", "password": ""})") << 4 << "lin"
            << "" << true;
        QTest::newRow("earlier version's plain password")
            << QByteArray(R"({"remember": true, "username": "lin", "password": "Plain123"})") << 1 << "lin"
            << "Plain123" << true;
        QTest::newRow("not remembered")
            << QByteArray(R"({"remember": false, "username": "", "password": ""})") << 1 << ""
            << "" << false;
        QTest::newRow("not remembered, the store is not read")
            << QByteArray(R"({"remember": false, "username": "lin"})") << 1 << "lin"
            << "" << false;
        QTest::newRow("no remember key") << QByteArray(R"({"username": "lin"})") << 1 << "lin"
                                         << "" << false;
        QTest::newRow("null values") << QByteArray(
                                            R"({"remember": true, "username": null, "password": null})")
                                     << 1 << ""
                                     << "FromStore1" << true;
        QTest::newRow("not JSON") << QByteArray("{remember: yes") << 1 << ""
                                  << "" << false;
        QTest::newRow("a list") << QByteArray(R"([{"remember": true}])") << 1 << ""
                                << "" << false;
    }

    void remembered_login_is_read() {
        QFETCH(QByteArray, file);
        QFETCH(int, store);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(bool, checked);
        // An empty file column means no file is written at all.
        if (!file.isEmpty())
            f->write_file("configs/remember_login.json", file);
        if (store == 1)
            f->store.entry = login_ui::credential_entry(username, QStringLiteral("FromStore1"));
        else if (store == 3)
            f->store.entry =
                login_ui::credential_entry(QStringLiteral("other"), QStringLiteral("FromStore1"));
        else if (store == 4)
            f->store.entry = QStringLiteral("FromStore1");
        // Only code 2 makes the store unavailable.
        f->store.available = store != 2;
        LoginWindow* w = f->open();
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_username")->text(), username);
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_password")->text(), password);
        QCOMPARE(named<QCheckBox>(password_page(w), "remember_login_check")->isChecked(), checked);
        QCOMPARE(f->dialogs.calls.size(), 0);
        // A password that belongs to no remembered name does not stay in the store.
        if (store == 3 || store == 4)
            QVERIFY(!f->store.entry);
    }

    void remembered_login_is_saved_data() {
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("store_available");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("entry");  // "-": no entry

        // The expected file text is exact: two-space indentation, the trimmed name, and an always
        // empty password field.
        QTest::newRow("ticked") << true << true
                                << QByteArray(
                                       "{\n  \"remember\": true,\n  \"username\": \"林 lin\",\n"
                                       "  \"password\": \"\"\n}")
                                << "Secret1";
        QTest::newRow("ticked, no store") << true << false
                                          << QByteArray(
                                                 "{\n  \"remember\": true,\n  \"username\": \"林 lin\",\n"
                                                 "  \"password\": \"\"\n}")
                                          << "-";
        QTest::newRow("unticked") << false << true
                                  << QByteArray(
                                         "{\n  \"remember\": false,\n  \"username\": \"\",\n"
                                         "  \"password\": \"\"\n}")
                                  << "-";
    }

    void remembered_login_is_saved() {
        QFETCH(bool, ticked);
        QFETCH(bool, store_available);
        QFETCH(QByteArray, file);
        QFETCH(QString, entry);
        f->peer.reply("POST", kLoginPath, Reply::json(QVariantMap{{"type", "user"}, {"token", "t"}}));
        // The existing entry shows that ticking replaces it and unticking removes it.
        f->store.entry = QStringLiteral("OldSecret9");
        f->store.available = store_available;
        LoginWindow* w = f->open();
        named<QCheckBox>(password_page(w), "remember_login_check")->setChecked(ticked);
        f->fill_sign_in(QStringLiteral(" 林 lin "), QStringLiteral(" Secret1 "));
        QSignalSpy spy(w, &LoginWindow::login_success);
        click_sign_in();
        QVERIFY(settle([&] { return spy.count() == 1; }));

        QCOMPARE(f->read_file("configs/remember_login.json"), file);
        // The file must be readable by its owner and neither readable nor writable by group or
        // others.
        const QFile::Permissions perms = QFile::permissions(f->runtime.path("configs/remember_login.json"));
        QVERIFY(perms & QFileDevice::ReadOwner);
        QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                           QFileDevice::WriteOther)));
        // value_or("-") turns an absent entry into "-". When the store is unavailable, its entry
        // is not checked.
        if (store_available)
            QCOMPARE(f->store.entry.value_or("-"),
                     entry == "-" ? entry : login_ui::credential_entry(QStringLiteral("林 lin"), entry));
    }

    // The store is out of reach while another account signs in: the next start must not offer the
    // first account's password under the second one's name.
    void unreachable_store_never_pairs_a_name_with_another_password() {
        f->peer.reply("POST", kLoginPath, Reply::json(QVariantMap{{"type", "user"}}));
        f->store.entry = login_ui::credential_entry(QStringLiteral("alice"), QStringLiteral("AliceSecret1"));
        f->write_file("configs/remember_login.json",
                      R"({"remember": true, "username": "alice", "password": ""})");
        LoginWindow* w = f->open();
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_password")->text(),
                 QStringLiteral("AliceSecret1"));
        // The store becomes unreachable only after opening, so startup could still read alice's
        // password, but saving bob's cannot reach the store.
        f->store.available = false;
        f->fill_sign_in(QStringLiteral("bob"), QStringLiteral("BobSecret2"));
        QSignalSpy spy(w, &LoginWindow::login_success);
        click_sign_in();
        QVERIFY(settle([&] { return spy.count() == 1; }));

        f->window.reset();
        // On reopening, the store still holds alice's entry while the file names bob. That entry
        // is dropped, as in the reading rows with codes 3 and 4, and bob's password stays empty.
        f->store.available = true;
        w = f->open();
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_username")->text(),
                 QStringLiteral("bob"));
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_password")->text(), QString());
        QVERIFY(named<QCheckBox>(password_page(w), "remember_login_check")->isChecked());
        QVERIFY(!f->store.entry);
    }

    // An earlier-version file holds a plain password. After a successful sign-in, the file no
    // longer contains it and is not readable by others, and the password sits in the store under
    // that name.
    void earlier_plain_password_moves_to_the_store() {
        f->peer.reply("POST", kLoginPath, Reply::json(QVariantMap{{"type", "user"}}));
        f->write_file("configs/remember_login.json",
                      R"({"remember": true, "username": "lin", "password": "Plain123"})");
        LoginWindow* w = f->open();
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_password")->text(),
                 QStringLiteral("Plain123"));
        // Only the captcha is typed; the name and password come from the file.
        named<login_ui::AppleInput>(password_page(w), "pwd_login_captcha_input")
            ->setText(named<login_ui::CaptchaWidget>(password_page(w), "pwd_login_captcha")->captcha_code);
        QSignalSpy spy(w, &LoginWindow::login_success);
        click_sign_in();
        QVERIFY(settle([&] { return spy.count() == 1; }));
        QVERIFY(!f->read_file("configs/remember_login.json").contains("Plain123"));
        // The earlier file was readable by others; the new one is not.
        QVERIFY(
            !(QFile::permissions(f->runtime.path("configs/remember_login.json")) & QFileDevice::ReadOther));
        QCOMPARE(f->store.entry.value_or(QString()),
                 login_ui::credential_entry(QStringLiteral("lin"), QStringLiteral("Plain123")));

        // The next start fills both fields again, the password from the store.
        f->window.reset();
        w = f->open();
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_username")->text(),
                 QStringLiteral("lin"));
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_password")->text(),
                 QStringLiteral("Plain123"));
        QVERIFY(named<QCheckBox>(password_page(w), "remember_login_check")->isChecked());
    }

    void unwritable_file_does_not_stop_the_sign_in() {
        f->peer.reply("POST", kLoginPath, Reply::json(QVariantMap{{"type", "user"}}));
        // Making "configs" a plain file means the remembered-login file cannot be created under
        // it. The sign-in must still succeed with no dialog.
        f->write_file("configs", "not a folder");
        LoginWindow* w = f->open();
        named<QCheckBox>(password_page(w), "remember_login_check")->setChecked(true);
        f->fill_sign_in("lin", "Secret1");
        QSignalSpy spy(w, &LoginWindow::login_success);
        click_sign_in();
        QVERIFY(settle([&] { return spy.count() == 1; }));
        QCOMPARE(f->dialogs.calls.size(), 0);
    }

    // Whoever sits down after a sign-out finds no secret of the last account in any field and nothing
    // shown in clear, and a new captcha: one click on "登 录" opens no window. Only a password remembered
    // for that name stays, hidden.
    void sign_out_leaves_no_secret_data() {
        // The password is kept only when remember is ticked and the store is reachable.
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("store_available");
        QTest::addColumn<bool>("password_kept");
        QTest::newRow("not remembered") << false << true << false;
        QTest::newRow("remembered") << true << true << true;
        QTest::newRow("remember ticked, no credential store") << true << false << false;
    }
    void sign_out_leaves_no_secret() {
        QFETCH(bool, ticked);
        QFETCH(bool, store_available);
        QFETCH(bool, password_kept);
        f->peer.reply("POST", kLoginPath, Reply::json(QVariantMap{{"type", "user"}, {"token", "t"}}));
        f->store.available = store_available;
        LoginWindow* w = f->open();
        named<QCheckBox>(password_page(w), "remember_login_check")->setChecked(ticked);
        // What a person may have typed, and shown, on every page before signing in.
        const QList<QLineEdit*> secrets{named<login_ui::AppleInput>(sms_page(w), "sms_login_code"),
                                        named<login_ui::AppleInput>(register_page(w), "register_password"),
                                        named<login_ui::AppleInput>(register_page(w), "register_confirm"),
                                        named<login_ui::AppleInput>(register_page(w), "register_code_input"),
                                        named<login_ui::AppleInput>(forgot_page(w), "forgot_code_input"),
                                        named<login_ui::AppleInput>(forgot_page(w), "forgot_password"),
                                        named<login_ui::AppleInput>(forgot_page(w), "forgot_confirm")};
        // Every secret field gets text and every reveal toggle is checked, so clearing must undo
        // both.
        for (QLineEdit* field : secrets)
            field->setText(QStringLiteral("Typed1234"));
        const QList<QPushButton*> toggles{named<QPushButton>(password_page(w), "pwd_toggle_btn"),
                                          named<QPushButton>(register_page(w), "toggle_password_btn"),
                                          named<QPushButton>(register_page(w), "toggle_confirm_btn"),
                                          named<QPushButton>(forgot_page(w), "toggle_forgot_password_btn"),
                                          named<QPushButton>(forgot_page(w), "toggle_forgot_confirm_btn")};
        for (QPushButton* toggle : toggles)
            toggle->setChecked(true);
        f->fill_sign_in(QStringLiteral("lin"), QStringLiteral("Secret1"));
        const QString code =
            named<login_ui::CaptchaWidget>(password_page(w), "pwd_login_captcha")->captcha_code;
        QSignalSpy spy(w, &LoginWindow::login_success);
        click_sign_in();
        QVERIFY(settle([&] { return spy.count() == 1; }));

        // After clearing, the user name stays and the password stays only when it was kept. The
        // captcha entry is emptied and the code renewed. Every listed secret field is emptied,
        // every toggle unchecked, all password fields are back in Password echo mode, and the
        // remember box is unchanged.
        w->clear_after_sign_out();
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_username")->text(),
                 QStringLiteral("lin"));
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_password")->text(),
                 password_kept ? QStringLiteral("Secret1") : QString());
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_captcha_input")->text(), QString());
        QVERIFY(named<login_ui::CaptchaWidget>(password_page(w), "pwd_login_captcha")->captcha_code != code);
        for (QLineEdit* field : secrets)
            QVERIFY2(field->text().isEmpty(), qPrintable(field->objectName()));
        for (QPushButton* toggle : toggles)
            QVERIFY2(!toggle->isChecked(), qPrintable(toggle->objectName()));
        for (QLineEdit* field : {named<login_ui::AppleInput>(password_page(w), "pwd_login_password"),
                                 named<login_ui::AppleInput>(register_page(w), "register_password"),
                                 named<login_ui::AppleInput>(register_page(w), "register_confirm"),
                                 named<login_ui::AppleInput>(forgot_page(w), "forgot_password"),
                                 named<login_ui::AppleInput>(forgot_page(w), "forgot_confirm")})
            QCOMPARE(field->echoMode(), QLineEdit::Password);
        QCOMPARE(named<QCheckBox>(password_page(w), "remember_login_check")->isChecked(), ticked);

        // An immediate click meets the empty captcha and gets the fill-in warning. No second
        // request goes out and no second signal is emitted.
        click_sign_in();
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(login_requests(), size_t(1));
        QCOMPARE(f->dialogs.last().text, QStringLiteral("请填写所有信息"));
    }

    // Enter in a field presses the button of its form; a button that is loading ignores it.
    void enter_presses_the_forms_button_data() {
        // page indexes the outer page stack and mode indexes the login page's mode stack.
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("button");
        QTest::newRow("user name") << 0 << 0 << "pwd_login_username"
                                   << "pwd_login_btn";
        QTest::newRow("password") << 0 << 0 << "pwd_login_password"
                                  << "pwd_login_btn";
        QTest::newRow("captcha") << 0 << 0 << "pwd_login_captcha_input"
                                 << "pwd_login_btn";
        QTest::newRow("SMS code") << 0 << 1 << "sms_login_code"
                                  << "sms_login_btn";
        QTest::newRow("registration code") << 1 << 0 << "register_code_input"
                                           << "register_btn";
        QTest::newRow("reset code") << 2 << 0 << "forgot_code_input"
                                    << "forgot_btn";
    }
    void enter_presses_the_forms_button() {
        QFETCH(int, page);
        QFETCH(int, mode);
        QFETCH(QString, field);
        QFETCH(QString, button);
        LoginWindow* w = f->open();
        page_stack(w)->setCurrentIndex(page);
        named<QStackedWidget>(login_page(w), "mode_stack")->setCurrentIndex(mode);
        auto* input = w->findChild<QLineEdit*>(field);
        auto* target = w->findChild<login_ui::AppleButton*>(button);
        QVERIFY(input && target);
        QSignalSpy clicked(target, &QPushButton::clicked);
        input->setFocus();
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(f->dialogs.calls.size(), 1);  // the form's own check answered

        // Once the button is loading, the keypad Enter key must not click it again. The two
        // presses cover both Return and Enter.
        target->show_loading(QStringLiteral("..."));
        QTest::keyClick(input, Qt::Key_Enter);
        QCOMPARE(clicked.count(), 1);
    }

    // No password, code or token in the clear: not in any file of the runtime folder, not in the log.
    void secrets_stay_out_of_files_and_logs() {
        f->peer.reply("POST", kLoginPath,
                      Reply::json(QVariantMap{{"type", "user"}, {"token", "TokenXYZ42"}}));
        g_messages.clear();
        // The handler is installed before opening so that startup messages are captured too. The
        // previous handler is restored before QVERIFY, because a failing QVERIFY returns at once
        // and would leave this one installed.
        const QtMessageHandler previous = qInstallMessageHandler(record_message);
        LoginWindow* w = f->open();
        named<QCheckBox>(password_page(w), "remember_login_check")->setChecked(true);
        f->fill_sign_in("lin", "Sup3rSecretPw");
        QSignalSpy spy(w, &LoginWindow::login_success);
        click_sign_in();
        const bool signed_in = settle([&] { return spy.count() == 1; });
        qInstallMessageHandler(previous);
        QVERIFY(signed_in);
        for (const QString& line : g_messages) {
            QVERIFY2(!line.contains("Sup3rSecretPw"), qPrintable(line));
            QVERIFY2(!line.contains("TokenXYZ42"), qPrintable(line));
        }
        // Every file under the runtime home is read, recursively and including hidden files.
        QDirIterator it(f->runtime.home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QVERIFY2(!bytes.contains("Sup3rSecretPw"), qPrintable(file.fileName()));
            QVERIFY2(!bytes.contains("TokenXYZ42"), qPrintable(file.fileName()));
        }
    }
};

QOVA_TEST_MAIN(LoginWindowTest)
#include "test_login_window.moc"
