/*
 * Drives the register, forgot and SMS forms of a sign-in window against a loopback back end. init
 * builds a fresh fixture and opens its window for every test, and cleanup destroys it, so dialogs,
 * peer replies and countdowns never carry over. A test registers the peer's reply before clicking,
 * waits through settle until the recorded dialog appears, then inspects the recorded request body.
 * Send-code countdowns are mostly advanced by calling tick() by hand, so each step of the
 * 60-second count can be checked without waiting. The page stack's indices are 0 for sign-in, 1
 * for register and 2 for forgot.
 */
#include "core/sms_service.h"
#include "login_fixture.h"
#include "named_child.h"
#include "test_main.h"
#include "ui/login/cartoon_stage.h"
#include "ui/login/controls.h"
#include "ui/login/send_countdown.h"

#include <QLabel>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

using Reply = LoopbackPeer::Reply;

namespace {

// The paths the peer replies on. requests_to counts recorded requests against them.
const char kSendPath[] = "/auth/sms/send";
const char kRegisterPath[] = "/auth/register";
const char kResetPath[] = "/auth/password/reset";

// One page's phone field and send button, plus every control the page must disable while a send is
// waiting for its reply.
struct Scene {
    QLineEdit* phone;
    QPushButton* button;
    QList<QWidget*> controls;
};

// The text colour the window's sheet gives a label.
QColor text_colour(QLabel* label) {
    // Polishing first applies the window's style sheet to the label's palette. Reading the palette
    // without it could return a colour the sheet has not yet set.
    label->ensurePolished();
    return label->palette().color(QPalette::WindowText);
}

}  // namespace

class LoginFormsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LoginFixture> f;

    // The name picks a page: "login" is the SMS sign-in page, "register" is the register page, and
    // any other name falls through to the forgot page.
    Scene scene(const QString& name) const {
        LoginWindow* w = f->window.get();
        if (name == QLatin1String("login"))
            return {named<login_ui::AppleInput>(sms_page(w), "sms_login_phone"),
                    named<QPushButton>(sms_page(w), "sms_login_send_btn"),
                    {named<login_ui::AppleInput>(sms_page(w), "sms_login_phone"),
                     named<login_ui::AppleInput>(sms_page(w), "sms_login_code"),
                     named<login_ui::AppleButton>(sms_page(w), "sms_login_btn")}};
        if (name == QLatin1String("register"))
            return {named<login_ui::AppleInput>(register_page(w), "register_phone"),
                    named<QPushButton>(register_page(w), "register_send_btn"),
                    {named<login_ui::CircularRadioButton>(register_page(w), "role_designer"),
                     named<login_ui::CircularRadioButton>(register_page(w), "role_supplier"),
                     named<login_ui::AppleInput>(register_page(w), "register_username"),
                     named<login_ui::AppleInput>(register_page(w), "register_phone"),
                     named<login_ui::AppleInput>(register_page(w), "register_email"),
                     named<login_ui::AppleInput>(register_page(w), "register_password"),
                     named<login_ui::AppleInput>(register_page(w), "register_confirm"),
                     named<login_ui::AppleInput>(register_page(w), "register_code_input"),
                     named<login_ui::AppleButton>(register_page(w), "register_btn")}};
        return {named<login_ui::AppleInput>(forgot_page(w), "forgot_phone"),
                named<QPushButton>(forgot_page(w), "forgot_send_btn"),
                {named<login_ui::CircularRadioButton>(forgot_page(w), "forgot_role_designer"),
                 named<login_ui::CircularRadioButton>(forgot_page(w), "forgot_role_supplier"),
                 named<login_ui::AppleInput>(forgot_page(w), "forgot_phone"),
                 named<login_ui::AppleInput>(forgot_page(w), "forgot_code_input"),
                 named<login_ui::AppleInput>(forgot_page(w), "forgot_password"),
                 named<login_ui::AppleInput>(forgot_page(w), "forgot_confirm"),
                 named<login_ui::AppleButton>(forgot_page(w), "forgot_btn")}};
    }

    // The countdown is a child of its button. findChild returns null before a countdown has been
    // attached.
    static login_ui::SendCountdown* countdown(QPushButton* button) {
        return button->findChild<login_ui::SendCountdown*>();
    }

    // Counts recorded requests by path only, whatever their method.
    size_t requests_to(const std::string& path) const {
        size_t n = 0;
        for (const auto& r : f->peer.requests())
            n += r.path == path ? 1 : 0;
        return n;
    }

    // A registration form that passes every check of the window; the code is the back end's to check.
    void fill_register() {
        // The spaces around the user name, phone and password test trimming: register_success
        // expects "lin", "13800138000" and "Secret12" in the body. The confirmation has no spaces,
        // so the passwords are compared after trimming. The code keeps its leading zero because it
        // is sent as text.
        LoginWindow* w = f->window.get();
        named<login_ui::AppleInput>(register_page(w), "register_username")->setText(" lin ");
        named<login_ui::AppleInput>(register_page(w), "register_phone")->setText(" 13800138000 ");
        named<login_ui::AppleInput>(register_page(w), "register_email")->setText("lin@example.com");
        named<login_ui::AppleInput>(register_page(w), "register_password")->setText(" Secret12 ");
        named<login_ui::AppleInput>(register_page(w), "register_confirm")->setText("Secret12");
        named<login_ui::AppleInput>(register_page(w), "register_code_input")->setText("012345");
    }

    // A reset form that passes every local check. The forgot page uses a different phone from the
    // register form, so request bodies cannot be mixed up.
    void fill_forgot() {
        LoginWindow* w = f->window.get();
        named<login_ui::AppleInput>(forgot_page(w), "forgot_phone")->setText("13900139000");
        named<login_ui::AppleInput>(forgot_page(w), "forgot_code_input")->setText("654321");
        named<login_ui::AppleInput>(forgot_page(w), "forgot_password")->setText("NewPass12");
        named<login_ui::AppleInput>(forgot_page(w), "forgot_confirm")->setText("NewPass12");
    }

  private slots:
    // Opening the window here means every test starts on the sign-in page with no dialogs
    // recorded.
    void init() {
        f = std::make_unique<LoginFixture>();
        f->open();
    }
    void cleanup() { f.reset(); }

    // The rule wants exactly eleven ASCII digits with no trimming: a trailing newline, full-width
    // digits and a country code all fail. The rows show that a second digit of 3 or 9 passes and
    // that 0 and 2 fail.
    void phone_rule_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("valid");
        QTest::newRow("eleven digits") << "13800138000" << true;
        QTest::newRow("second digit 9") << "19912345678" << true;
        QTest::newRow("second digit 2") << "12800138000" << false;
        QTest::newRow("second digit 0") << "10800138000" << false;
        QTest::newRow("ten digits") << "1380013800" << false;
        QTest::newRow("twelve digits") << "138001380001" << false;
        QTest::newRow("country code") << "+8613800138000" << false;
        QTest::newRow("full-width digits") << QString::fromUtf8("1３８００１３８０００") << false;
        QTest::newRow("trailing newline") << "13800138000\n" << false;
    }

    void phone_rule() {
        QFETCH(QString, phone);
        QFETCH(bool, valid);
        QCOMPARE(login_ui::is_valid_phone(phone), valid);
    }

    // Needs at least eight characters and at least one upper-case letter, one lower-case letter
    // and one digit, where Greek letters count as letters. Length is counted in code points: "Ab1"
    // plus four emoji is 11 UTF-16 units but only 7 code points, and it fails.
    void password_rule_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("strong");
        QTest::newRow("all kinds") << "Secret12" << true;
        QTest::newRow("seven") << "Secre12" << false;
        QTest::newRow("no upper") << "secret12" << false;
        QTest::newRow("no lower") << "SECRET12" << false;
        QTest::newRow("no digit") << "SecretAb" << false;
        QTest::newRow("non-Latin letters") << QString::fromUtf8("Ωωabcdé1") << true;
        // Eight code points, though more than eight UTF-16 units.
        QTest::newRow("eight code points") << QString::fromUtf8("Ab1😀😀😀😀😀") << true;
        QTest::newRow("seven code points") << QString::fromUtf8("Ab1😀😀😀😀") << false;
    }

    void password_rule() {
        QFETCH(QString, password);
        QFETCH(bool, strong);
        QCOMPARE(login_ui::is_strong_password(password), strong);
    }

    // The hint lists every missing kind in a fixed order. "abcdefgh" lacks upper case and digits,
    // so both appear, upper case first. The hint works on the untrimmed text, so "   Ab1  " counts
    // its five spaces toward the eight characters and passes.
    void strength_hint_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("colour");
        QTest::newRow("strong") << "Secret12"
                                << "✅ 密码强度符合要求"
                                << "#34C759";
        QTest::newRow("seven") << "Aa1Aa1A"
                               << "❌ 密码长度不足8位"
                               << "#FF3B30";
        QTest::newRow("lower only") << "abcdefgh"
                                    << "❌ 缺少: 大写字母, 数字"
                                    << "#FF3B30";
        QTest::newRow("no lower") << "ABCDEFG1"
                                  << "❌ 缺少: 小写字母"
                                  << "#FF3B30";
        QTest::newRow("spaces count, untrimmed") << "   Ab1  "
                                                 << "✅ 密码强度符合要求"
                                                 << "#34C759";
    }

    // keyClicks types character by character, so the hint is updated from the field's edit signals
    // as a user would trigger them. The register and forgot pages must give the same hint and
    // colour, and clearing the field must empty the hint.
    void strength_hint() {
        QFETCH(QString, text);
        QFETCH(QString, hint);
        QFETCH(QString, colour);
        LoginWindow* w = f->window.get();
        for (auto [field, label] :
             {std::pair{named<login_ui::AppleInput>(register_page(w), "register_password"),
                        named<QLabel>(register_page(w), "password_hint_label")},
              std::pair{named<login_ui::AppleInput>(forgot_page(w), "forgot_password"),
                        named<QLabel>(forgot_page(w), "forgot_password_hint_label")}}) {
            QTest::keyClicks(field, text);
            QCOMPARE(label->text(), hint);
            QCOMPARE(text_colour(label), QColor(colour));
            field->clear();
            QCOMPARE(label->text(), QString());
        }
    }

    // The password is set before the confirmation is typed. The hint turns from mismatch to match
    // on the last typed character "2".
    void match_hint() {
        LoginWindow* w = f->window.get();
        for (auto [password, confirm, label] :
             {std::tuple{named<login_ui::AppleInput>(register_page(w), "register_password"),
                         named<login_ui::AppleInput>(register_page(w), "register_confirm"),
                         named<QLabel>(register_page(w), "confirm_hint_label")},
              std::tuple{named<login_ui::AppleInput>(forgot_page(w), "forgot_password"),
                         named<login_ui::AppleInput>(forgot_page(w), "forgot_confirm"),
                         named<QLabel>(forgot_page(w), "forgot_confirm_hint_label")}}) {
            password->setText("Secret12");
            QTest::keyClicks(confirm, "Secret1");
            QCOMPARE(label->text(), QStringLiteral("❌ 两次密码不一致"));
            QCOMPARE(text_colour(label), QColor("#FF3B30"));
            QTest::keyClicks(confirm, "2");
            QCOMPARE(label->text(), QStringLiteral("✅ 两次密码一致"));
            QCOMPARE(text_colour(label), QColor("#34C759"));
            // Editing the password alone leaves the confirmation hint as it was.
            QTest::keyClicks(password, "x");
            QCOMPARE(label->text(), QStringLiteral("✅ 两次密码一致"));
            confirm->clear();
            QCOMPARE(label->text(), QString());
        }
    }

    // Each toggle switches its own field between hidden and shown and swaps its icon. Clicking
    // twice returns to the start. None of the toggles changes the stage's scene state.
    void visibility_toggles() {
        LoginWindow* w = f->window.get();
        const auto stage_state = sign_in_stage(w)->scene_state();
        for (auto [field, toggle] :
             {std::pair{named<login_ui::AppleInput>(register_page(w), "register_password"),
                        named<QPushButton>(register_page(w), "toggle_password_btn")},
              std::pair{named<login_ui::AppleInput>(register_page(w), "register_confirm"),
                        named<QPushButton>(register_page(w), "toggle_confirm_btn")},
              std::pair{named<login_ui::AppleInput>(forgot_page(w), "forgot_password"),
                        named<QPushButton>(forgot_page(w), "toggle_forgot_password_btn")},
              std::pair{named<login_ui::AppleInput>(forgot_page(w), "forgot_confirm"),
                        named<QPushButton>(forgot_page(w), "toggle_forgot_confirm_btn")}}) {
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            QCOMPARE(toggle->text(), QStringLiteral("👁️"));
            toggle->click();
            QCOMPARE(field->echoMode(), QLineEdit::Normal);
            QCOMPARE(toggle->text(), QStringLiteral("🙈"));
            toggle->click();
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            QCOMPARE(toggle->text(), QStringLiteral("👁️"));
        }
        QCOMPARE(sign_in_stage(w)->scene_state(), stage_state);
    }

    // Nine rows, one per page and fault. A phone of only spaces counts as empty, so the field is
    // trimmed before it is checked. A second digit of 1 and a twelve-digit number both get the
    // "wrong phone" message.
    void send_refused_before_sending_data() {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("message");
        for (const char* s : {"login", "register", "forgot"}) {
            QTest::addRow("%s empty", s) << s << "   "
                                         << "请输入手机号";
            QTest::addRow("%s second digit 1", s) << s << "11800138000"
                                                  << "请输入正确的手机号";
            QTest::addRow("%s twelve digits", s) << s << "138001380001"
                                                 << "请输入正确的手机号";
        }
    }

    // The refusal is synchronous: the dialog is recorded right after the click without settle, and
    // the button stays enabled with its idle text. Events are processed before counting requests,
    // so a request sent later would still be caught.
    void send_refused_before_sending() {
        QFETCH(QString, scene);
        QFETCH(QString, phone);
        QFETCH(QString, message);
        const Scene s = this->scene(scene);
        s.phone->setText(phone);
        QTest::mouseClick(s.button, Qt::LeftButton);
        QCOMPARE(f->dialogs.calls.size(), 1);
        QCOMPARE(f->dialogs.last().title, QStringLiteral("提示"));
        QCOMPARE(f->dialogs.last().text, message);
        QVERIFY(s.button->isEnabled());
        QCOMPARE(s.button->text(), QStringLiteral("获取验证码"));
        QCoreApplication::processEvents();
        QCOMPARE(f->peer.count(), size_t(0));
    }

    // The forgot page asks with the purpose "reset", while the other two pages use their own
    // names.
    void send_and_count_down_data() {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("purpose");
        QTest::newRow("login") << "login"
                               << "login";
        QTest::newRow("register") << "register"
                                  << "register";
        QTest::newRow("forgot") << "forgot"
                                << "reset";
    }

    void send_and_count_down() {
        QFETCH(QString, scene);
        QFETCH(QString, purpose);
        // The reply has to be registered before the click, because the request can leave as soon
        // as the click is handled.
        f->peer.reply("POST", kSendPath, Reply::json(QVariantMap{{"message", "发送成功"}}));
        const Scene s = this->scene(scene);
        // The spaces around the phone must be trimmed away: the body below carries "13800138000".
        s.phone->setText(" 13800138000 ");
        QTest::mouseClick(s.button, Qt::LeftButton);

        // Waiting: the button reads "发送中..." and the scene's controls are disabled.
        QCOMPARE(s.button->text(), QStringLiteral("发送中..."));
        QVERIFY(!s.button->isEnabled());
        for (QWidget* c : s.controls)
            QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));

        QVERIFY(settle([&] { return f->dialogs.calls.size() == 1; }));
        QCOMPARE(f->dialogs.last().kind, QStringLiteral("information"));
        QCOMPARE(f->dialogs.last().title, QStringLiteral("成功"));
        QCOMPARE(f->dialogs.last().text, QStringLiteral("验证码已发送，请注意查收"));
        // The back end draws the code; the window asks with the phone and the page's purpose only.
        QCOMPARE(requests_to(kSendPath), size_t(1));
        QCOMPARE(f->peer.last().json().toMap(),
                 (QVariantMap{{"phone", "13800138000"}, {"purpose", purpose}}));
        // The page's controls are enabled again once the reply has arrived, while the send button
        // stays locked by its countdown.
        for (QWidget* c : s.controls)
            QVERIFY2(c->isEnabled(), qPrintable(c->objectName()));

        // Counting down: disabled, "发送中..." until the first tick, then 59s ... 1s, then idle again.
        login_ui::SendCountdown* cd = countdown(s.button);
        QVERIFY(cd && cd->running());
        QVERIFY(!s.button->isEnabled());
        QCOMPARE(s.button->text(), QStringLiteral("发送中..."));
        // The first tick shows 59s. Ticks 2 to 59 bring it down to 1s, and tick 60 returns the
        // button to idle and enabled with the countdown stopped.
        cd->tick();
        QCOMPARE(s.button->text(), QStringLiteral("59s"));
        for (int i = 2; i <= 59; ++i)
            cd->tick();
        QCOMPARE(s.button->text(), QStringLiteral("1s"));
        QVERIFY(!s.button->isEnabled());
        cd->tick();
        QCOMPARE(s.button->text(), QStringLiteral("获取验证码"));
        QVERIFY(s.button->isEnabled());
        QVERIFY(!cd->running());
    }

    // The SMS page's countdown is ticked once before the register countdown starts, and 59 more
    // ticks finish it. The register countdown's remaining stays at 60, which shows that the ticks
    // never reached it.
    void countdowns_are_per_button() {
        f->peer.reply("POST", kSendPath, Reply::json(QVariantMap{}));
        LoginWindow* w = f->window.get();
        named<login_ui::AppleInput>(sms_page(w), "sms_login_phone")->setText("13800138000");
        QTest::mouseClick(named<QPushButton>(sms_page(w), "sms_login_send_btn"), Qt::LeftButton);
        QVERIFY(settle(
            [&] { return countdown(named<QPushButton>(sms_page(w), "sms_login_send_btn"))->running(); }));
        countdown(named<QPushButton>(sms_page(w), "sms_login_send_btn"))->tick();

        named<login_ui::AppleInput>(register_page(w), "register_phone")->setText("13900139000");
        QTest::mouseClick(named<QPushButton>(register_page(w), "register_send_btn"), Qt::LeftButton);
        QVERIFY(settle(
            [&] { return countdown(named<QPushButton>(register_page(w), "register_send_btn"))->running(); }));
        for (int i = 0; i < 59; ++i)
            countdown(named<QPushButton>(sms_page(w), "sms_login_send_btn"))->tick();
        QVERIFY(named<QPushButton>(sms_page(w), "sms_login_send_btn")->isEnabled());
        QCOMPARE(named<QPushButton>(sms_page(w), "sms_login_send_btn")->text(), QStringLiteral("获取验证码"));
        QVERIFY(!named<QPushButton>(register_page(w), "register_send_btn")->isEnabled());
        QVERIFY(countdown(named<QPushButton>(register_page(w), "register_send_btn"))->running());
        QCOMPARE(countdown(named<QPushButton>(register_page(w), "register_send_btn"))->remaining, 60);

        // Both come from the real timers as well.
        login_ui::Timings t = w->timings;
        t.countdown_tick_ms = 0;
        w->set_timings(t);
        forgot_page(w)->start_countdown(named<QPushButton>(forgot_page(w), "forgot_send_btn"));
        QVERIFY(settle([&] { return named<QPushButton>(forgot_page(w), "forgot_send_btn")->isEnabled(); }));
        QCOMPARE(named<QPushButton>(forgot_page(w), "forgot_send_btn")->text(), QStringLiteral("获取验证码"));
    }

    void failed_send_still_counts_down_data() {
        QTest::addColumn<bool>("down");
        QTest::newRow("sent too often") << false;
        QTest::newRow("back end down") << true;
    }

    // A failed send, whether a 429 reply or a connection that cannot be made, shows a warning and
    // still starts the countdown, so the button stays locked after a failure. The text for a
    // connection failure varies, so only its prefix is checked.
    void failed_send_still_counts_down() {
        QFETCH(bool, down);
        LoginWindow* w = f->window.get();
        // Points the window's client at a port the peer reports as closed, so the request fails to
        // connect instead of getting a reply.
        if (down)
            w->api->base_url = QStringLiteral("http://127.0.0.1:%1").arg(LoopbackPeer::closed_port());
        else
            f->peer.reply("POST", kSendPath,
                          Reply::json(QVariantMap{{"detail", "发送过于频繁，请稍后再试"}}, 429));
        named<login_ui::AppleInput>(forgot_page(w), "forgot_phone")->setText("13800138000");
        QTest::mouseClick(named<QPushButton>(forgot_page(w), "forgot_send_btn"), Qt::LeftButton);
        QVERIFY(settle([&] { return f->dialogs.calls.size() == 1; }));
        QCOMPARE(f->dialogs.last().kind, QStringLiteral("warning"));
        QCOMPARE(f->dialogs.last().title, QStringLiteral("失败"));
        QVERIFY(f->dialogs.last().text.startsWith(QStringLiteral("发送失败：")));
        if (!down)
            QCOMPARE(f->dialogs.last().text, QStringLiteral("发送失败：发送过于频繁，请稍后再试"));
        QVERIFY(countdown(named<QPushButton>(forgot_page(w), "forgot_send_btn"))->running());
        QVERIFY(!named<QPushButton>(forgot_page(w), "forgot_send_btn")->isEnabled());
    }

    // Each row breaks one field of a passing form. Empty fields are checked first, and a user name
    // of only spaces counts as empty. The phone format comes next, then password strength, then
    // the match with the confirmation. Rows with no message expect the form to reach the back end.
    void register_checks_in_order_data() {
        QTest::addColumn<QString>("field");  // which field of a passing form to change
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("user name empty") << "register_username"
                                         << " "
                                         << "请填写完整信息";
        QTest::newRow("phone empty") << "register_phone"
                                     << ""
                                     << "请填写完整信息";
        QTest::newRow("e-mail empty") << "register_email"
                                      << ""
                                      << "请填写完整信息";
        QTest::newRow("password empty") << "register_password"
                                        << ""
                                        << "请填写完整信息";
        QTest::newRow("confirmation empty") << "register_confirm"
                                            << ""
                                            << "请填写完整信息";
        QTest::newRow("code empty") << "register_code_input"
                                    << ""
                                    << "请填写完整信息";
        QTest::newRow("phone wrong") << "register_phone"
                                     << "23800138000"
                                     << "请输入正确的手机号";
        QTest::newRow("password weak") << "register_password"
                                       << "secret12"
                                       << "密码至少8位，需包含大小写字母和数字";
        QTest::newRow("confirmation differs") << "register_confirm"
                                              << "Secret13"
                                              << "两次密码不一致";
        // No code was ever sent from this window: only the back end knows whether it is right.
        QTest::newRow("code left to the back end") << "register_code_input"
                                                   << "999999"
                                                   << "";
        QTest::newRow("e-mail not checked further") << "register_email"
                                                    << "no-at-sign"
                                                    << "";
    }

    // The reply is registered for every row, because rows with no message send a request. Refused
    // rows must leave exactly one dialog, the button not loading, no request sent and the changed
    // field exactly as typed.
    void register_checks_in_order() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, message);
        f->peer.reply("POST", kRegisterPath, Reply::json(QVariantMap{}));
        fill_register();
        // The window is searched by object name across all its pages, which relies on these names
        // being unique.
        f->window->findChild<QLineEdit*>(field)->setText(value);
        QTest::mouseClick(named<login_ui::AppleButton>(register_page(f->window), "register_btn"),
                          Qt::LeftButton);
        if (message.isEmpty()) {
            QVERIFY(settle([&] { return requests_to(kRegisterPath) == 1; }));
            return;
        }
        QCOMPARE(f->dialogs.calls.size(), 1);
        QCOMPARE(f->dialogs.last().title, QStringLiteral("提示"));
        QCOMPARE(f->dialogs.last().text, message);
        QVERIFY(!named<login_ui::AppleButton>(register_page(f->window), "register_btn")->is_loading());
        QCoreApplication::processEvents();
        QCOMPARE(requests_to(kRegisterPath), size_t(0));
        QCOMPARE(f->window->findChild<QLineEdit*>(field)->text(), value);
    }

    // The phone, the password and the confirmation are all wrong, yet only the phone message
    // appears. The form stops at the first failed check and shows one dialog.
    void check_order_puts_the_phone_before_the_password() {
        fill_register();
        named<login_ui::AppleInput>(register_page(f->window), "register_phone")->setText("123");
        named<login_ui::AppleInput>(register_page(f->window), "register_password")->setText("weak");
        named<login_ui::AppleInput>(register_page(f->window), "register_confirm")->setText("other");
        QTest::mouseClick(named<login_ui::AppleButton>(register_page(f->window), "register_btn"),
                          Qt::LeftButton);
        QCOMPARE(f->dialogs.texts(), QStringList{"请输入正确的手机号"});
    }

    // The reply's "message" is shown as text when present, so the number 42 becomes "42". An
    // object without it, or a reply that is not an object at all, falls back to the default
    // success text.
    void register_success_data() {
        QTest::addColumn<bool>("supplier");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shown");
        QTest::newRow("designer, no message") << false << QByteArray("{}") << "注册成功，请登录";
        QTest::newRow("supplier, message")
            << true << QByteArray(R"({"message":"注册成功，请等待审核"})") << "注册成功，请等待审核";
        QTest::newRow("number message") << false << QByteArray(R"({"message":42})") << "42";
        QTest::newRow("a list") << false << QByteArray("[1]") << "注册成功，请登录";
    }

    // While the request is open, the button shows its loading text and is disabled. On success the
    // window returns to the sign-in page and tab and restores the button. The body carries trimmed
    // values and the role label of the checked radio button, while the fields keep what was typed.
    void register_success() {
        QFETCH(bool, supplier);
        QFETCH(QByteArray, reply);
        QFETCH(QString, shown);
        f->peer.reply("POST", kRegisterPath, Reply::text(reply.toStdString(), 200, "application/json"));
        LoginWindow* w = f->window.get();
        w->switch_top_tab("register");
        fill_register();
        if (supplier)
            named<login_ui::CircularRadioButton>(register_page(w), "role_supplier")->setChecked(true);
        QTest::mouseClick(named<login_ui::AppleButton>(register_page(w), "register_btn"), Qt::LeftButton);
        QVERIFY(named<login_ui::AppleButton>(register_page(w), "register_btn")->is_loading());
        QCOMPARE(named<login_ui::AppleButton>(register_page(w), "register_btn")->text(),
                 QStringLiteral("注册中..."));
        QVERIFY(!named<login_ui::AppleButton>(register_page(w), "register_btn")->isEnabled());
        QVERIFY(settle([&] { return f->dialogs.calls.size() == 1; }));
        QCOMPARE(f->dialogs.last().kind, QStringLiteral("information"));
        QCOMPARE(f->dialogs.last().title, QStringLiteral("成功"));
        QCOMPARE(f->dialogs.last().text, shown);
        QCOMPARE(page_stack(w)->currentIndex(), 0);
        QVERIFY(top_tab(w, "login")->isChecked() && !top_tab(w, "register")->isChecked());
        QCOMPARE(named<login_ui::AppleButton>(register_page(w), "register_btn")->text(),
                 QStringLiteral("注 册"));
        QVERIFY(named<login_ui::AppleButton>(register_page(w), "register_btn")->isEnabled());

        const QVariantMap sent = f->peer.last().json().toMap();
        QCOMPARE(sent.value("role").toString(),
                 supplier ? QStringLiteral("面料供应商") : QStringLiteral("服装设计师"));
        QCOMPARE(sent.value("username").toString(), QStringLiteral("lin"));
        QCOMPARE(sent.value("phone").toString(), QStringLiteral("13800138000"));
        QCOMPARE(sent.value("email").toString(), QStringLiteral("lin@example.com"));
        QCOMPARE(sent.value("password").toString(), QStringLiteral("Secret12"));
        QCOMPARE(sent.value("code").toString(), QStringLiteral("012345"));  // the back end checks it too
        // What was typed stays.
        QCOMPARE(named<login_ui::AppleInput>(register_page(w), "register_username")->text(),
                 QStringLiteral(" lin "));
        QCOMPARE(named<login_ui::AppleInput>(register_page(w), "register_code_input")->text(),
                 QStringLiteral("012345"));
    }

    // Status 0 means the back end is down. A non-empty "detail" is shown as it is. An empty detail
    // gets the "retry" text. A reply that is not JSON and the connection failure are matched by
    // prefix only, because more text can follow.
    void register_refused_data() {
        QTest::addColumn<int>("status");  // 0: the back end is down
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shown");
        QTest::newRow("detail") << 400 << QByteArray(R"({"detail":"用户名已存在"})") << "用户名已存在";
        QTest::newRow("code refused")
            << 400 << QByteArray(R"({"detail":"验证码错误或已过期"})") << "验证码错误或已过期";
        QTest::newRow("empty detail") << 400 << QByteArray(R"({"detail":""})") << "注册失败，请重试";
        QTest::newRow("no detail") << 500 << QByteArray("oops") << "注册失败";
        QTest::newRow("down") << 0 << QByteArray() << "无法连接服务器：";
    }

    // Refusals leave the window on the register page with the button idle again.
    void register_refused() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, shown);
        LoginWindow* w = f->window.get();
        if (status == 0)
            w->api->base_url = QStringLiteral("http://127.0.0.1:%1").arg(LoopbackPeer::closed_port());
        else
            f->peer.reply("POST", kRegisterPath,
                          Reply::text(reply.toStdString(), status, "application/json"));
        w->switch_top_tab("register");
        fill_register();
        QTest::mouseClick(named<login_ui::AppleButton>(register_page(w), "register_btn"), Qt::LeftButton);
        QVERIFY(settle([&] { return f->dialogs.calls.size() == 1; }));
        // Processing events again before recounting catches a second dialog that might follow the
        // first.
        QCoreApplication::processEvents();
        QCOMPARE(f->dialogs.calls.size(), 1);
        QCOMPARE(f->dialogs.last().kind, QStringLiteral("warning"));
        QCOMPARE(f->dialogs.last().title, QStringLiteral("提示"));
        QVERIFY(f->dialogs.last().text.startsWith(shown));
        QCOMPARE(page_stack(w)->currentIndex(), 1);
        QVERIFY(named<login_ui::AppleButton>(register_page(w), "register_btn")->isEnabled());
        QCOMPARE(named<login_ui::AppleButton>(register_page(w), "register_btn")->text(),
                 QStringLiteral("注 册"));
    }

    // Rows for the reset form in the same check order as registration. A code of only spaces
    // counts as empty, and the phone row uses ten digits.
    void reset_checks_in_order_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("phone empty") << "forgot_phone"
                                     << ""
                                     << "请填写完整信息";
        QTest::newRow("code empty") << "forgot_code_input"
                                    << " "
                                    << "请填写完整信息";
        QTest::newRow("password empty") << "forgot_password"
                                        << ""
                                        << "请填写完整信息";
        QTest::newRow("confirmation empty") << "forgot_confirm"
                                            << ""
                                            << "请填写完整信息";
        QTest::newRow("phone wrong") << "forgot_phone"
                                     << "1390013900"
                                     << "请输入正确的手机号";
        QTest::newRow("password weak") << "forgot_password"
                                       << "NEWPASS12"
                                       << "密码至少8位，需包含大小写字母和数字";
        QTest::newRow("confirmation differs") << "forgot_confirm"
                                              << "NewPass13"
                                              << "两次密码不一致";
    }

    // The whole list of dialog texts must be this one message, and events are processed before the
    // reset path's requests are counted.
    void reset_checks_in_order() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, message);
        fill_forgot();
        f->window->findChild<QLineEdit*>(field)->setText(value);
        QTest::mouseClick(named<login_ui::AppleButton>(forgot_page(f->window), "forgot_btn"), Qt::LeftButton);
        QCOMPARE(f->dialogs.texts(), QStringList{message});
        QCOMPARE(f->dialogs.last().title, QStringLiteral("提示"));
        QCoreApplication::processEvents();
        QCOMPARE(requests_to(kResetPath), size_t(0));
    }

    void reset_outcomes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("success") << 200 << QByteArray("{}") << "information"
                                 << "成功"
                                 << "密码重置成功，请登录";
        QTest::newRow("success, message") << 200 << QByteArray(R"({"message":"已重置"})") << "information"
                                          << "成功"
                                          << "已重置";
        QTest::newRow("refused") << 404 << QByteArray(R"({"detail":"账号不存在"})") << "warning"
                                 << "提示"
                                 << "账号不存在";
        QTest::newRow("code refused") << 400 << QByteArray(R"({"detail":"验证码错误或已过期"})") << "warning"
                                      << "提示"
                                      << "验证码错误或已过期";
        QTest::newRow("refused, empty detail") << 400 << QByteArray(R"({"detail":""})") << "warning"
                                               << "提示"
                                               << "密码重置失败，请重试";
        QTest::newRow("refused, no detail") << 502 << QByteArray("") << "warning"
                                            << "提示"
                                            << "密码重置失败";
    }

    // A 200 reply goes back to the sign-in page; any other status stays on the forgot page. The
    // body must equal these four keys exactly, so an extra field fails the comparison. The new
    // password is sent under "new_password", with the checked role's label.
    void reset_outcomes() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, shown);
        f->peer.reply("POST", kResetPath, Reply::text(reply.toStdString(), status, "application/json"));
        LoginWindow* w = f->window.get();
        w->switch_top_tab("forgot");
        fill_forgot();
        named<login_ui::CircularRadioButton>(forgot_page(w), "forgot_role_supplier")->setChecked(true);
        QTest::mouseClick(named<login_ui::AppleButton>(forgot_page(w), "forgot_btn"), Qt::LeftButton);
        QVERIFY(named<login_ui::AppleButton>(forgot_page(w), "forgot_btn")->is_loading());
        QCOMPARE(named<login_ui::AppleButton>(forgot_page(w), "forgot_btn")->text(),
                 QStringLiteral("重置中..."));
        QVERIFY(settle([&] { return f->dialogs.calls.size() == 1; }));
        QCOMPARE(f->dialogs.last().kind, kind);
        QCOMPARE(f->dialogs.last().title, title);
        QCOMPARE(f->dialogs.last().text, shown);
        QCOMPARE(page_stack(w)->currentIndex(), status == 200 ? 0 : 2);
        QCOMPARE(named<login_ui::AppleButton>(forgot_page(w), "forgot_btn")->text(),
                 QStringLiteral("重置密码"));
        QVERIFY(named<login_ui::AppleButton>(forgot_page(w), "forgot_btn")->isEnabled());

        const QVariantMap sent = f->peer.last().json().toMap();
        QCOMPARE(sent, (QVariantMap{{"role", "面料供应商"},
                                    {"phone", "13900139000"},
                                    {"new_password", "NewPass12"},
                                    {"code", "654321"}}));
    }

    // The window works through the shared sms_service, whose client is the window's own. Once the
    // window is destroyed, the service must hold no client.
    void codes_are_asked_for_through_the_windows_client() {
        QCOMPARE(f->window->sms_service, &sms_service());
        QCOMPARE(sms_service().api, f->window->api);
        // A window that goes leaves the service without a client rather than with a dangling one.
        f->window.reset();
        QVERIFY(!sms_service().api);
    }
};

QOVA_TEST_MAIN(LoginFormsTest)
#include "test_login_forms.moc"
