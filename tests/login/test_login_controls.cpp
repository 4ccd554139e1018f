/*
 * Checks how the sign-in controls size and style themselves under each look: the Windows look
 * forced through FORCE_WINDOWS_UI, a Windows host set through platform::set_os_for_testing, and
 * other platforms. Each case changes the environment only inside a ForceWindows scope, and cleanup
 * clears the OS override, so no test inherits another's profile. The profile is read when a
 * control or window is built, so every test sets it before building anything. Later tests cover
 * the button's loading state, the spinner, colour darkening, disabled painting, the captcha and
 * the small widget factories.
 */
#include "core/platform.h"
#include "login_fixture.h"
#include "named_child.h"
#include "test_main.h"
#include "ui/common/theme.h"
#include "ui/login/captcha_widget.h"
#include "ui/login/cartoon_stage.h"
#include "ui/login/controls.h"
#include "ui/login/design_tokens.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QTest>

using namespace login_ui;

namespace {

// Sets FORCE_WINDOWS_UI (nullptr: unset) for one scope.
class ForceWindows {
  public:
    // The earlier value is recorded before anything changes, so the destructor can restore exactly
    // what the process had. A null `value` removes the variable, which is not the same as setting
    // it to an empty string; the "empty" and "unset" data rows depend on that difference.
    explicit ForceWindows(const char* value) : had_(qEnvironmentVariableIsSet("FORCE_WINDOWS_UI")) {
        old_ = qgetenv("FORCE_WINDOWS_UI");
        if (value)
            qputenv("FORCE_WINDOWS_UI", value);
        else
            qunsetenv("FORCE_WINDOWS_UI");
    }
    // Restores on scope exit, including when a failed QCOMPARE returns early, so a forced profile
    // never reaches the next test.
    ~ForceWindows() {
        if (had_)
            qputenv("FORCE_WINDOWS_UI", old_);
        else
            qunsetenv("FORCE_WINDOWS_UI");
    }

  private:
    // Needed because qgetenv returns an empty array both for an unset variable and for one set to
    // "", so `old_` alone cannot tell the two apart.
    bool had_;
    QByteArray old_;
};

// A snapshot of the three font properties the tests compare, so one call can be checked field by
// field.
struct Font {
    QString family;
    int points;
    int weight;
};

Font font_of(const QWidget* w) {
    return {w->font().family(), w->font().pointSize(), w->font().weight()};
}

}  // namespace

class LoginControlsTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs after every test function and every data row, so a Windows override set by one test
    // never changes what another test sees.
    void cleanup() { platform::set_os_for_testing(std::nullopt); }

    // The accepted values show that case and surrounding whitespace are ignored ("  YES ", "On",
    // "true\t"). Any other value, including "2", "no" and an empty string, leaves the Windows look
    // off, just as an unset variable does.
    void profile_switch_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("unset");
        QTest::addColumn<bool>("windows");
        QTest::newRow("yes in capitals with spaces") << QByteArray("  YES ") << false << true;
        QTest::newRow("1") << QByteArray("1") << false << true;
        QTest::newRow("on") << QByteArray("On") << false << true;
        QTest::newRow("true") << QByteArray("true\t") << false << true;
        QTest::newRow("2") << QByteArray("2") << false << false;
        QTest::newRow("no") << QByteArray("no") << false << false;
        QTest::newRow("empty") << QByteArray("") << false << false;
        QTest::newRow("unset") << QByteArray() << true << false;
    }

    // The variable changes the look, both is_windows() and the token map's "is_windows", but not
    // real_windows(). That keeps the forced look separate from behaviour that depends on the real
    // host.
    void profile_switch() {
        QFETCH(QByteArray, value);
        QFETCH(bool, unset);
        QFETCH(bool, windows);
        // The "unset" row passes nullptr so that the variable is removed rather than set to an
        // empty value.
        ForceWindows force(unset ? nullptr : value.constData());
        QCOMPARE(is_windows(), windows);
        QCOMPARE(ui_tokens().value("is_windows").toBool(), windows);
        QCOMPARE(real_windows(), false);
    }

    // A Windows host gives the Windows look with no variable set, and real_windows() reports the
    // host itself.
    void real_windows_needs_no_variable() {
        ForceWindows force(nullptr);
        platform::set_os_for_testing(platform::Os::Windows);
        QVERIFY(is_windows());
        QVERIFY(real_windows());
    }

    // Builds both expected maps from three parallel lists: key i takes win[i] in the Windows map
    // and other[i] in the other map. For example, "input_h" becomes 76 in one and 64 in the other.
    void token_table_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QVariantMap>("expected");
        const QStringList keys = {
            "input_font",         "input_h",        "button_font",    "button_h",
            "tab_font",           "tab_h",          "card_min_w",     "card_max_w",
            "card_padding_h",     "card_padding_v", "card_spacing",   "field_label_font",
            "field_label_weight", "sub_tab_min_w",  "main_tab_min_w", "mode_tab_spacing"};
        // Must keep the same length and order as `keys`, or the loop below pairs values with the
        // wrong names.
        const QList<int> win = {15, 76, 18, 74, 16, 58, 980, 1180, 64, 54, 36, 16, 75, 170, 180, 12};
        const QList<int> other = {14, 64, 14, 58, 14, 46, 520, 560, 28, 24, 16, 15, 57, 132, 104, 8};
        QVariantMap w{{"is_windows", true}}, o{{"is_windows", false}};
        for (int i = 0; i < keys.size(); ++i) {
            w.insert(keys[i], win[i]);
            o.insert(keys[i], other[i]);
        }
        QTest::newRow("windows profile") << true << w;
        QTest::newRow("other platforms") << false << o;
    }

    void token_table() {
        QFETCH(bool, windows);
        QFETCH(QVariantMap, expected);
        ForceWindows force(windows ? "1" : nullptr);
        const QVariantMap tokens = ui_tokens();
        // 17 is the 16 size keys plus "is_windows", so adding or dropping a token fails here
        // before the value comparison runs.
        QCOMPARE(tokens.size(), 17);
        QCOMPARE(tokens, expected);
    }

    void control_sizes_follow_the_profile_data() {
        QTest::addColumn<bool>("forced");
        QTest::newRow("other platforms") << false;
        QTest::newRow("windows profile forced") << true;
    }

    // The heights match the profile's tokens: input 76/64 (input_h), button 74/58 (button_h) and
    // tab 58/46 (tab_h). All three controls are built after `force`, because they read the profile
    // in their constructors.
    void control_sizes_follow_the_profile() {
        QFETCH(bool, forced);
        ForceWindows force(forced ? "yes" : nullptr);
        AppleInput input("hint");
        QCOMPARE(input.placeholderText(), QStringLiteral("hint"));
        QCOMPARE(input.height(), forced ? 76 : 64);
        // The input's height is fixed, because its minimum and maximum are equal.
        QCOMPARE(input.minimumHeight(), input.maximumHeight());
        QCOMPARE(input.font().family(),
                 forced ? QStringLiteral("Microsoft YaHei") : QStringLiteral("Roboto"));
        QCOMPARE(input.font().pointSize(), forced ? 10 : 9);

        AppleButton button("登 录");
        QCOMPARE(button.maximumHeight(), forced ? 74 : 58);
        QCOMPARE(button.font().pointSize(), forced ? 18 : 14);
        QCOMPARE(button.font().weight(), int(forced ? QFont::DemiBold : QFont::Medium));

        TabButton tab("登录");
        QVERIFY(tab.isCheckable());
        QCOMPARE(tab.maximumHeight(), forced ? 58 : 46);
        QCOMPARE(tab.font().pointSize(), forced ? 16 : 14);

        // Real-platform looks stay as they are.
        CircularRadioButton radio("服装设计师");
        // The radio button keeps the same family and size whichever profile is forced.
        QCOMPARE(font_of(&radio).family, QStringLiteral(".AppleSystemUIFont"));
        QCOMPARE(font_of(&radio).points, 17);
    }

    // Square corners come back when the radius exceeds half the height, so the pill follows the height
    // the button really gets, not the one it was planned with.
    void pill_radius_follows_the_real_height_data() {
        // One height below and one above the height the button is built with, so the radius has to
        // move in both directions.
        QTest::addColumn<int>("height");
        QTest::newRow("shorter than planned") << 44;
        QTest::newRow("taller than planned") << 80;
    }
    // The radius in the style sheet is half the height with integer division. The button is built
    // at its planned height, and after setFixedHeight(44) the sheet must say 22px; at 80 it must
    // say 40px.
    void pill_radius_follows_the_real_height() {
        QFETCH(int, height);
        AppleButton button("登 录");
        TabButton tab("登录");
        // Both AppleButton and TabButton run through the same checks, so each one has to update
        // its own sheet on resize.
        for (QPushButton* b : {static_cast<QPushButton*>(&button), static_cast<QPushButton*>(&tab)}) {
            const QString planned = QStringLiteral("border-radius: %1px").arg(b->height() / 2);
            QVERIFY2(b->styleSheet().contains(planned), qPrintable(b->styleSheet()));
            b->show();  // hidden widgets get their resize event only when shown
            b->setFixedHeight(height);
            QVERIFY2(b->styleSheet().contains(QStringLiteral("border-radius: %1px").arg(height / 2)),
                     qPrintable(b->styleSheet()));
        }
    }

    // The forced profile on another platform: token sizes, but the card, captcha and characters of the
    // real platform, and the send-code buttons' families split between the pages.
    void window_under_the_forced_profile() {
        // Sizes that come from the tokens follow the Windows values, such as the input at 76 and
        // the top tab at 180. Others match the values the other platforms use: the card's maximum
        // width is 560, which equals the other-platform card_max_w, and the captcha refresh button
        // is 96x60 in both window tests.
        ForceWindows force("1");
        LoginFixture f;
        LoginWindow* w = f.open();
        auto* card = w->findChild<QFrame*>("login_card");
        QCOMPARE(card->maximumWidth(), 560);
        QVERIFY(card->minimumWidth() < 560);
        QCOMPARE(named<QLabel>(password_page(w), "captcha_code_label")->size(), QSize(150, 60));
        QCOMPARE(named<QPushButton>(password_page(w), "captcha_refresh_btn")->size(), QSize(96, 60));
        QCOMPARE(font_of(named<QPushButton>(password_page(w), "captcha_refresh_btn")).family,
                 QStringLiteral("Microsoft YaHei"));
        QCOMPARE(font_of(named<QPushButton>(password_page(w), "captcha_refresh_btn")).points, 16);
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_username")->height(), 76);
        QCOMPARE(top_tab(w, "login")->sizeHint().width(), 180);  // where there is room
        // 132 equals the other-platform sub_tab_min_w token, not the forced 170.
        QCOMPARE(named<login_ui::TabButton>(login_page(w), "mode_tab_password")->minimumWidth(), 132);
        QCOMPARE(named<QPushButton>(password_page(w), "pwd_toggle_btn")->size(), QSize(44, 44));
        QCOMPARE(sign_in_stage(w)->model.cast.at(0).width, 122);
        QCOMPARE(w->minimumSize(), QSize(1200, 1000));
        // Only the SMS page's send button takes the Windows family. The register and forgot send
        // buttons keep the platform family, which is checked after the loop.
        QCOMPARE(font_of(named<QPushButton>(sms_page(w), "sms_login_send_btn")).family,
                 QStringLiteral("Microsoft YaHei"));
        // The three send buttons still share one size and weight under the forced look: 14 pt,
        // DemiBold, at least 148 wide and 56 high.
        for (QPushButton* b : {named<QPushButton>(sms_page(w), "sms_login_send_btn"),
                               named<QPushButton>(register_page(w), "register_send_btn"),
                               named<QPushButton>(forgot_page(w), "forgot_send_btn")}) {
            QCOMPARE(font_of(b).points, 14);
            QCOMPARE(font_of(b).weight, int(QFont::DemiBold));
            QCOMPARE(b->minimumWidth(), 148);
            QCOMPARE(b->height(), 56);
        }
        QCOMPARE(font_of(named<QPushButton>(register_page(w), "register_send_btn")).family,
                 QStringLiteral(".AppleSystemUIFont"));
        QCOMPARE(font_of(named<QPushButton>(forgot_page(w), "forgot_send_btn")).family,
                 QStringLiteral(".AppleSystemUIFont"));
    }

    // With no variable and no override, the window starts at 1600x1100, and the send buttons are
    // 13 pt with a minimum width of 124.
    void window_on_other_platforms() {
        ForceWindows force(nullptr);
        LoginFixture f;
        LoginWindow* w = f.open();
        QCOMPARE(named<QPushButton>(password_page(w), "captcha_refresh_btn")->size(), QSize(96, 60));
        QCOMPARE(font_of(named<QPushButton>(password_page(w), "captcha_refresh_btn")).family,
                 QStringLiteral(".AppleSystemUIFont"));
        QCOMPARE(font_of(named<QPushButton>(password_page(w), "captcha_refresh_btn")).points, 15);
        QCOMPARE(top_tab(w, "login")->sizeHint().width(), 104);
        QCOMPARE(named<login_ui::AppleInput>(password_page(w), "pwd_login_username")->height(), 64);
        for (QPushButton* b : {named<QPushButton>(sms_page(w), "sms_login_send_btn"),
                               named<QPushButton>(register_page(w), "register_send_btn"),
                               named<QPushButton>(forgot_page(w), "forgot_send_btn")}) {
            QCOMPARE(font_of(b).family, QStringLiteral(".AppleSystemUIFont"));
            QCOMPARE(font_of(b).points, 13);
            QCOMPARE(b->minimumWidth(), 124);
        }
        QCOMPARE(named<QCheckBox>(password_page(w), "remember_login_check")->font().family(),
                 QStringLiteral(".AppleSystemUIFont"));
        QCOMPARE(w->size(), QSize(1600, 1100));
    }

    // A real Windows host goes further than the forced look: the card is fixed at 820 (minimum
    // equals maximum), the captcha grows to 74 high, the radio buttons take the Windows family,
    // and the window's minimum size is 1560x960 instead of 1200x1000.
    void window_on_windows() {
        ForceWindows force(nullptr);
        platform::set_os_for_testing(platform::Os::Windows);
        LoginFixture f;
        LoginWindow* w = f.open();
        auto* card = w->findChild<QFrame*>("login_card");
        QCOMPARE(card->minimumWidth(), 820);
        QCOMPARE(card->maximumWidth(), 820);
        QCOMPARE(named<QLabel>(password_page(w), "captcha_code_label")->size(), QSize(190, 74));
        QCOMPARE(named<QPushButton>(password_page(w), "captcha_refresh_btn")->size(), QSize(126, 74));
        QCOMPARE(font_of(named<QPushButton>(password_page(w), "captcha_refresh_btn")).points, 18);
        QCOMPARE(named<QPushButton>(password_page(w), "pwd_toggle_btn")->size(), QSize(58, 58));
        QCOMPARE(named<login_ui::TabButton>(login_page(w), "mode_tab_password")->minimumWidth(), 188);
        QCOMPARE(sign_in_stage(w)->model.cast.at(3).height, 520);
        QCOMPARE(font_of(named<QPushButton>(register_page(w), "register_send_btn")).family,
                 QStringLiteral("Microsoft YaHei"));
        QCOMPARE(font_of(named<login_ui::CircularRadioButton>(register_page(w), "role_designer")).family,
                 QStringLiteral("Microsoft YaHei"));
        QCOMPARE(w->minimumSize(), QSize(1560, 960));
    }

    // The 24x24 spinner is centred vertically 16 px from the left edge: (58 - 24) / 2 = 17 at a
    // height of 58, and (74 - 24) / 2 = 25 after the resize. It stays hidden until show_loading,
    // which disables the button and swaps its text.
    void loading_state() {
        AppleButton button("注 册", "#34C759");
        button.resize(300, 58);
        QVERIFY(!named<login_ui::LoadingSpinner>(&button, "button_spinner")->isVisibleTo(&button));
        QCOMPARE(named<login_ui::LoadingSpinner>(&button, "button_spinner")->pos(), QPoint(16, 17));
        button.show_loading();
        QCOMPARE(button.text(), QStringLiteral("加载中..."));
        QVERIFY(!button.isEnabled());
        QVERIFY(named<login_ui::LoadingSpinner>(&button, "button_spinner")->isVisibleTo(&button));
        QVERIFY(named<login_ui::LoadingSpinner>(&button, "button_spinner")->spinning());
        // The text from before the first show_loading is what hide_loading brings back, so a
        // second call must not overwrite the saved label.
        button.show_loading("注册中...");  // a second loading text still restores the first text
        QCOMPARE(button.text(), QStringLiteral("注册中..."));
        button.hide_loading();
        QCOMPARE(button.text(), QStringLiteral("注 册"));
        QVERIFY(button.isEnabled());
        QVERIFY(!named<login_ui::LoadingSpinner>(&button, "button_spinner")->isVisibleTo(&button));
        QVERIFY(!named<login_ui::LoadingSpinner>(&button, "button_spinner")->spinning());
        // The spinner's place is renewed at every resize.
        button.show();
        button.setFixedHeight(74);
        // Lets any pending resize event be handled before the spinner's position is read.
        QCoreApplication::processEvents();
        QCOMPARE(named<login_ui::LoadingSpinner>(&button, "button_spinner")->pos(), QPoint(16, 25));
    }

    // rotate steps the angle by 10 and wraps at 360, so 350 goes to 0 and then to 10. start resets
    // the angle to 0, and stop hides the spinner.
    void spinner_turns() {
        LoadingSpinner spinner;
        QCOMPARE(spinner.size(), QSize(24, 24));
        spinner.angle = 350;
        spinner.rotate();
        QCOMPARE(spinner.angle, 0);
        spinner.rotate();
        QCOMPARE(spinner.angle, 10);
        spinner.start();
        QCOMPARE(spinner.angle, 0);
        spinner.stop();
        QVERIFY(!spinner.isVisible());
    }

    // Each step applies QColor::darker(112), and the optional count repeats it. A string that does
    // not parse as a colour comes back unchanged.
    void darkening() {
        QCOMPARE(darken_color("#6750A4"), QColor("#6750A4").darker(112).name());
        QCOMPARE(darken_color("#6750A4", 2), QColor("#6750A4").darker(112).darker(112).name());
        QCOMPARE(darken_color("no colour", 2), QStringLiteral("no colour"));
    }

    void disabled_button_is_grey_data() {
        QTest::addColumn<QString>("colour");
        QTest::newRow("purple") << "#6750A4";
        QTest::newRow("orange") << "#FF9500";
        QTest::newRow("not a colour") << "banana";
    }

    // The host carries the "login" theme so the button is painted under that sheet. Point (150, 6)
    // is the middle column near the top, clear of the rounded corners. A disabled button must
    // paint grey there even when its colour is not a valid colour; once enabled, it shows its own
    // colour only if that colour parses.
    void disabled_button_is_grey() {
        QFETCH(QString, colour);
        QWidget host;
        theme::install(&host, {QStringLiteral("login")});
        auto* button = new AppleButton("重置密码", colour, &host);
        button->setGeometry(0, 0, 300, 58);
        button->setEnabled(false);
        host.resize(300, 58);
        const QImage shot = button->grab().toImage();
        QCOMPARE(shot.pixelColor(150, 6).name(), QStringLiteral("#c7c7cc"));
        button->setEnabled(true);
        if (QColor(colour).isValid())
            QCOMPARE(button->grab().toImage().pixelColor(150, 6).name(), QColor(colour).name());
    }

    // verify ignores letter case but needs the exact length, so "AB3" and "AB3KX" fail, and so
    // does an empty string. Each refresh draws four characters from the 32-character alphabet,
    // about a million codes in all. Requiring more than 15 distinct codes in 20 draws catches a
    // generator that repeats, while random repeats stay rare.
    void captcha_checks() {
        CaptchaWidget captcha;
        captcha.captcha_code = QStringLiteral("AB3K");
        QVERIFY(captcha.verify("AB3K"));
        QVERIFY(captcha.verify("ab3k"));
        QVERIFY(captcha.verify("aB3k"));
        QVERIFY(!captcha.verify("AB3"));
        QVERIFY(!captcha.verify("AB3KX"));
        QVERIFY(!captcha.verify(""));
        captcha.update_captcha_display();
        QVERIFY(named<QLabel>(&captcha, "captcha_code_label")->text().contains("AB3K"));
        QSet<QString> seen;
        for (int i = 0; i < 20; ++i) {
            QTest::mouseClick(named<QPushButton>(&captcha, "captcha_refresh_btn"), Qt::LeftButton);
            QCOMPARE(captcha.captcha_code.size(), 4);
            for (QChar c : captcha.captcha_code)
                QVERIFY(CaptchaWidget::alphabet.contains(c));
            QVERIFY(named<QLabel>(&captcha, "captcha_code_label")->text().contains(captcha.captcha_code));
            seen.insert(captcha.captcha_code);
        }
        QVERIFY(seen.size() > 15);
        QCOMPARE(CaptchaWidget::alphabet.size(), 32);
    }

    // The factories return widgets with no parent, which the test deletes itself. A hint label
    // starts with no text.
    void looks_of_plain_widgets() {
        QPushButton* eye = make_form_visibility_toggle();
        QCOMPARE(eye->text(), QString::fromUtf8("\xF0\x9F\x91\x81\xEF\xB8\x8F"));
        QCOMPARE(eye->size(), QSize(56, 56));
        QVERIFY(eye->isCheckable());
        delete eye;
        QLabel* label = make_form_label("手机号");
        QCOMPARE(label->font().pointSize(), 15);
        QCOMPARE(label->font().weight(), int(QFont::Medium));
        delete label;
        QLabel* hint = make_hint_label();
        QVERIFY(hint->text().isEmpty());
        QCOMPARE(hint->font().pointSize(), 14);
        delete hint;
    }
};

QOVA_TEST_MAIN(LoginControlsTest)
#include "test_login_controls.moc"
