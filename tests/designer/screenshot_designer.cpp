// Builds the designer window for a sample account in a throw-away runtime folder and saves a picture of
// it. Driven by scripts/screenshot-designer.sh under Xvfb, once per size profile.
#include "ai/ai_model.h"
#include "core/platform.h"
#include "store/database.h"
#include "ui/designer/main_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFont>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QTemporaryDir runtime;
    if (!runtime.isValid())
        return 2;
    QDir::setCurrent(runtime.path());

    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("PNG file to write"));
    parser.addOption(
        {QStringLiteral("page"), QStringLiteral("Page name or feature key to show"), QStringLiteral("key")});
    parser.addOption({QStringLiteral("menu"), QStringLiteral("Open the user menu")});
    parser.addOption({QStringLiteral("windows"), QStringLiteral("Lay out as on Windows")});
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    const QString output = parser.positionalArguments().first();

    if (parser.isSet(QStringLiteral("windows")))
        platform::set_os_for_testing(platform::Os::Windows);
    if (platform::windows_profile())
        QApplication::setFont(QFont(QStringLiteral("Microsoft YaHei"), 10));

    Database db(QDir(runtime.path()).filePath(QStringLiteral("app_data.db")));
    db.init_db();
    MainWindow window(&db, std::make_shared<AIModel>(),
                      {{"id", 7}, {"username", "lin"}, {"balance", 128.5}, {"role", "user"}});
    // The picture is of the window itself, without the contact dialog that follows sign-in.
    window.feedback_shown_on_login = true;
    const QString page = parser.value(QStringLiteral("page"));
    if (!page.isEmpty()) {
        window._switch_sidebar(page);
        window.on_feature_clicked(page);
    }
    window.show();

    int status = 1;
    QTimer::singleShot(600, &window, [&] {
        QPixmap shot = window.grab();
        if (parser.isSet(QStringLiteral("menu"))) {
            window.show_user_menu();
            QApplication::processEvents();
            // The menu is a window of its own and may reach past the window: grab the region both cover.
            const QRect both = window.frameGeometry().united(window.user_menu->geometry());
            shot = window.screen()->grabWindow(0, both.x(), both.y(), both.width(), both.height());
        }
        status = shot.save(output) ? 0 : 1;
        if (status != 0)
            std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
        app.quit();
    });
    app.exec();
    return status;
}
