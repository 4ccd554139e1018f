// Builds the designer window for a sample account in a throw-away runtime folder and saves a picture of
// it. Driven by scripts/screenshot-designer.sh under Xvfb, once per size profile.
#include "ai/ai_model.h"
#include "core/platform.h"
#include "named_child.h"
#include "store/database.h"
#include "ui/designer/main_window.h"
#include "ui/studios/make_pages.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// A garment-like sample picture: a soft background with a coloured body and sleeves.
QImage sample_picture(int i, const QSize& size) {
    // Each index shifts the background hue by 47 degrees, wrapped at 360: i = 3 gives 141. The
    // body takes the opposite hue, i*47+180, so neighbouring samples differ and the body stands
    // out.
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((i * 47) % 360, 30, 245));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor body = QColor::fromHsv((i * 47 + 180) % 360, 140, 200);
    const int w = size.width(), h = size.height();
    p.setBrush(body);
    p.setPen(Qt::NoPen);
    // On a 600-wide picture the body spans x 180 to 420, and the sleeves span 72 to 192 and 408 to
    // 528. Each sleeve overlaps the body edge by 12 pixels, so they join it.
    p.drawRoundedRect(QRectF(w * 0.3, h * 0.2, w * 0.4, h * 0.65), 12, 12);
    p.drawRect(QRectF(w * 0.12, h * 0.22, w * 0.2, h * 0.14));
    p.drawRect(QRectF(w * 0.68, h * 0.22, w * 0.2, h * 0.14));
    return image;
}

// Pictures in the sample account's folders and entries in its three libraries.
void seed_entries(Database& db, const QDir& runtime) {
    // The 7 matches the user id given to the window in main, so the pictures land in that
    // account's folder.
    const QString user_dir = runtime.filePath(QStringLiteral("user_data/7"));
    const struct {
        const char* folder;
        int count;
    } folders[] = {{"generated_images", 9}, {"style_images", 4}, {"fabric_images", 2}};
    // n runs across all the folders, so the 15 pictures each get a different colour, even though
    // file names restart at sample_0 in each folder.
    int n = 0;
    for (const auto& f : folders) {
        const QDir dir(QDir(user_dir).filePath(QLatin1String(f.folder)));
        QDir().mkpath(dir.path());
        for (int i = 0; i < f.count; ++i, ++n)
            sample_picture(n, QSize(600, 800)).save(dir.filePath(QStringLiteral("sample_%1.png").arg(i)));
    }
    const QDir generated(QDir(user_dir).filePath(QStringLiteral("generated_images")));
    // Empty entries give production items without a colour, so both cases appear.
    const char* colours[] = {"C-01", "", "C-17", "B-220", ""};
    for (int i = 0; i < 5; ++i)
        db.add_to_production_library(7, generated.filePath(QStringLiteral("sample_%1.png").arg(i)),
                                     QStringLiteral("杭州工厂"), QString(), QString(),
                                     QString::fromUtf8(colours[i]));
    // Points at a file that is never written, so the library holds one entry whose picture is
    // absent.
    db.add_to_production_library(7, generated.filePath(QStringLiteral("missing.png")));
    for (int i = 0; i < 5; ++i) {
        db.add_to_lineart_library(7, generated.filePath(QStringLiteral("sample_%1.png").arg(i)));
        // Pattern entries use pictures 3 to 7 of the generated folder, which all exist because it
        // holds 9. Odd i get the text label and even i none.
        db.add_to_pattern_library(7, generated.filePath(QStringLiteral("sample_%1.png").arg(i + 3)),
                                  i % 2 ? QStringLiteral("小碎花印花") : QString());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The temporary directory is removed when main returns. Making it the working directory keeps
    // what the window writes inside it.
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
    parser.addOption(
        {QStringLiteral("entries"), QStringLiteral("Fill the folders and libraries with samples")});
    parser.process(app);
    // Anything other than exactly one output path shows the help and exits with status 2.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    const QString output = parser.positionalArguments().first();

    // Set before windows_profile() is asked, because the font choice below depends on its answer.
    if (parser.isSet(QStringLiteral("windows")))
        platform::set_os_for_testing(platform::Os::Windows);
    if (platform::windows_profile())
        QApplication::setFont(QFont(QStringLiteral("Microsoft YaHei"), 10));

    Database db(QDir(runtime.path()).filePath(QStringLiteral("app_data.db")));
    db.init_db();
    if (parser.isSet(QStringLiteral("entries")))
        seed_entries(db, QDir(runtime.path()));
    MainWindow window(&db, std::make_shared<AIModel>(),
                      {{"id", 7}, {"username", "lin"}, {"balance", 128.5}, {"role", "user"}},
                      studios::make_pages);
    // The picture is of the window itself, without the contact dialog that follows sign-in.
    named<QTimer>(&window, "contact_dialog_timer")->stop();
    const QString page = parser.value(QStringLiteral("page"));
    if (!page.isEmpty()) {
        // The same key goes to both the sidebar switch and the feature handler.
        window._switch_sidebar(page);
        window.on_feature_clicked(page);
    }
    window.show();

    int status = 1;
    // The 600 ms delay lets the shown window lay out and paint before it is grabbed. status stays
    // 1 unless the save succeeds.
    QTimer::singleShot(600, &window, [&] {
        QPixmap shot = window.grab();
        if (parser.isSet(QStringLiteral("menu"))) {
            window.show_user_menu();
            // Lets the menu show and take its geometry before that geometry is read.
            QApplication::processEvents();
            // The menu is a window of its own and may reach past the window: grab the region both cover.
            const QRect both = window.frameGeometry().united(named<QMenu>(&window, "user_menu")->geometry());
            // Window id 0 grabs from the whole screen in screen coordinates, which is why the
            // region is built from frameGeometry.
            shot = window.screen()->grabWindow(0, both.x(), both.y(), both.width(), both.height());
        }
        status = shot.save(output) ? 0 : 1;
        if (status != 0)
            std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
        app.quit();
    });
    app.exec();
    // Read after the event loop ends: 0 when the picture was saved, 1 otherwise.
    return status;
}
