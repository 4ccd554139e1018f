// Shows the sign-in window on the running display and saves what the screen shows of it, for looking
// at the layout. Runs in a throw-away runtime folder with no credential store and no back end.
//   login_screenshot OUT.png [login|sms|register|forgot]
#include "login_fixture.h"
#include "named_child.h"
#include "ui/login/cartoon_stage.h"
#include "ui/login/controls.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: login_screenshot OUT.png [login|sms|register|forgot]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString page = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("login");

    LoginFixture f;
    f.store.available = false;
    LoginWindow* w = f.open();
    w->move(0, 0);
    if (page == QLatin1String("sms"))
        w->switch_login_mode(QStringLiteral("sms"));
    else if (page != QLatin1String("login"))
        w->switch_top_tab(page);
    if (page == QLatin1String("register")) {
        named<login_ui::AppleInput>(register_page(w), "register_password")
            ->setText(QStringLiteral("abcdefgh"));
        named<login_ui::AppleInput>(register_page(w), "register_confirm")
            ->setText(QStringLiteral("abcdefgh"));
    }
    if (!QTest::qWaitForWindowExposed(w)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    // The characters look at the password field, as while typing it.
    named<login_ui::AppleInput>(password_page(w), "pwd_login_password")->setFocus();
    sign_in_stage(w)->set_scene_state(login_ui::SceneState::password);
    sign_in_stage(w)->_update_target_from_mode();
    QTest::qWait(300);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(w->winId());
    if (shot.isNull() || !shot.save(out)) {
        std::fprintf(stderr, "could not save %s\n", argv[1]);
        return 1;
    }
    std::printf("%s %dx%d\n", argv[1], shot.width(), shot.height());
    return 0;
}
