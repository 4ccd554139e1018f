// Builds the designer window with the generation pages, fills the fabric replace page as a designer
// would leave it after a few runs, and saves a picture of the window. Driven by
// scripts/screenshot-fabric-page.sh under Xvfb.
#include "ai/ai_model.h"
#include "core/platform.h"
#include "named_child.h"
#include "store/database.h"
#include "ui/designer/main_window.h"
#include "ui/services/entry_view.h"
#include "ui/studios/fabric_replace/fabric_replace_page.h"
#include "ui/studios/kit/history_strip.h"
#include "ui/studios/make_pages.h"
#include "ui/widgets/drag_drop_upload_area.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCommandLineParser>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// The account id the window is built with; the sample pictures go under user_data/<this id> and
// the library entries are filed under it, so the pages that read that user's folders and records
// find them.
constexpr qint64 kUserId = 7;

// A fabric swatch: a ground colour with stripes, checks or dots.
void paint_fabric(QPainter& p, const QRectF& area, const QColor& ground, const QColor& figure, int kind) {
    // The ground fills the whole area first; the figure is then drawn with the brush only, since
    // the pen is switched off.
    p.fillRect(area, ground);
    p.setPen(Qt::NoPen);
    p.setBrush(figure);
    // The cell size is a twelfth of the width, so the 480-pixel swatch gets 40-pixel cells and a
    // 540-wide result gets 45-pixel cells.
    const qreal step = area.width() / 12;
    for (qreal x = area.left(); x < area.right(); x += step) {
        for (qreal y = area.top(); y < area.bottom(); y += step) {
            // Any kind maps onto one of three figures: 0 stripes, 1 checks, 2 dots; for example,
            // kind 4 gives checks.
            switch (kind % 3) {
                case 0:
                    // A stripe runs the full height and is a third of a cell wide, so its x alone
                    // decides where it falls.
                    p.drawRect(QRectF(x, area.top(), step / 3, area.height()));
                    break;
                case 1:
                    // A cell is filled when its column plus its row is odd: column 1, row 0 gives
                    // 1 and is filled, column 1, row 1 gives 2 and keeps the ground.
                    if (int((x - area.left()) / step + (y - area.top()) / step) % 2)
                        p.drawRect(QRectF(x, y, step, step));
                    break;
                default:
                    // The dot is half a cell wide, inset by a quarter cell on each side so it sits
                    // centred in its cell.
                    p.drawEllipse(QRectF(x + step / 4, y + step / 4, step / 2, step / 2));
                    break;
            }
        }
    }
}

// A garment outline: 0 tee, 1 dress, 2 jacket.
QPainterPath garment(int kind, const QSizeF& s) {
    // Every point is a fraction of the size, so one outline scales to any picture; on 540x960 the
    // tee's first point is (162, 172.8).
    const qreal w = s.width(), h = s.height();
    QPainterPath path;
    // Taking the kind modulo 3 lets callers pass any index; fill_user_folder passes i/2, which
    // gives tees, dresses and jackets in pairs.
    switch (kind % 3) {
        case 0:
            path.moveTo(w * 0.30, h * 0.18);
            path.lineTo(w * 0.42, h * 0.15);
            path.quadTo(w * 0.50, h * 0.22, w * 0.58, h * 0.15);
            path.lineTo(w * 0.70, h * 0.18);
            path.lineTo(w * 0.88, h * 0.34);
            path.lineTo(w * 0.78, h * 0.42);
            path.lineTo(w * 0.70, h * 0.36);
            path.lineTo(w * 0.70, h * 0.80);
            path.lineTo(w * 0.30, h * 0.80);
            path.lineTo(w * 0.30, h * 0.36);
            path.lineTo(w * 0.22, h * 0.42);
            path.lineTo(w * 0.12, h * 0.34);
            break;
        case 1:
            path.moveTo(w * 0.40, h * 0.10);
            path.quadTo(w * 0.50, h * 0.16, w * 0.60, h * 0.10);
            path.lineTo(w * 0.64, h * 0.38);
            path.lineTo(w * 0.84, h * 0.88);
            path.lineTo(w * 0.16, h * 0.88);
            path.lineTo(w * 0.36, h * 0.38);
            break;
        default:
            path.moveTo(w * 0.32, h * 0.14);
            path.lineTo(w * 0.50, h * 0.30);
            path.lineTo(w * 0.68, h * 0.14);
            path.lineTo(w * 0.84, h * 0.22);
            path.lineTo(w * 0.90, h * 0.78);
            path.lineTo(w * 0.76, h * 0.78);
            path.lineTo(w * 0.72, h * 0.40);
            path.lineTo(w * 0.72, h * 0.84);
            path.lineTo(w * 0.28, h * 0.84);
            path.lineTo(w * 0.28, h * 0.40);
            path.lineTo(w * 0.24, h * 0.78);
            path.lineTo(w * 0.10, h * 0.78);
            path.lineTo(w * 0.16, h * 0.22);
            break;
    }
    // Closing joins the last point back to the first moveTo, so the path works both as a clip and
    // as a closed outline.
    path.closeSubpath();
    return path;
}

// A garment cut from a fabric on a soft studio ground, portrait 9:16 like the engine's results.
QImage draw_result(int garment_kind, const QColor& ground, const QColor& figure, int fabric_kind,
                   QSize size = QSize(540, 960)) {
    // The format has no alpha channel and every pixel is painted by the gradient, so no
    // transparent areas remain.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, size.height());
    bg.setColorAt(0, QColor(246, 244, 240));
    bg.setColorAt(1, QColor(222, 218, 212));
    p.fillRect(image.rect(), bg);
    // The outline is built at the picture's own size, so the clip, the fabric and the stroke all
    // line up.
    const QPainterPath shape = garment(garment_kind, QSizeF(size));
    // The clip is saved and restored around the fabric and shading only; the outline stroke after
    // the restore is drawn unclipped, so its outer half is not cut off.
    p.save();
    p.setClipPath(shape);
    paint_fabric(p, QRectF(QPointF(0, 0), QSizeF(size)), ground, figure, fabric_kind);
    // Shading, so it reads as cloth rather than a flat cut-out.
    QLinearGradient shade(0, 0, size.width(), 0);
    shade.setColorAt(0, QColor(0, 0, 0, 70));
    shade.setColorAt(0.5, QColor(255, 255, 255, 30));
    shade.setColorAt(1, QColor(0, 0, 0, 70));
    // The horizontal shade darkens both edges and lightens the middle, and the clip keeps it
    // inside the garment.
    p.fillRect(image.rect(), shade);
    p.restore();
    // The outline takes a darker tone of the garment's ground.
    p.setPen(QPen(ground.darker(160), 3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    return image;
}

// A square swatch filled edge to edge with the fabric, so it gets 40-pixel cells.
QImage draw_swatch(const QColor& ground, const QColor& figure, int kind) {
    QImage image(480, 480, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paint_fabric(p, QRectF(image.rect()), ground, figure, kind);
    return image;
}

// Saves the picture and gives it a modification time, so the histories list it in a known order.
bool save_dated(const QImage& image, const QString& path, int minutes_ago) {
    // Any missing parent folders are created first; a failed mkpath or a failed save returns false
    // before the file time is touched.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !image.save(path))
        return false;
    QFile f(path);
    // The file is opened for writing only to set its time: minutes_ago of 300 puts it 18,000
    // seconds before now, and 0 puts it at now, so a smaller number reads as newer.
    return f.open(QIODevice::ReadWrite) &&
           f.setFileTime(QDateTime::currentDateTime().addSecs(-60LL * minutes_ago),
                         QFileDevice::FileModificationTime);
}

struct Palette {
    QColor ground;
    QColor figure;
};

// Six ground and figure pairs; the callers index them with i, i+1 and i+2, so every index stays
// within 0 to 5.
const Palette kPalettes[] = {
    {QColor(38, 70, 120), QColor(90, 130, 190)},    // indigo denim stripes
    {QColor(196, 72, 60), QColor(240, 210, 150)},   // red and sand checks
    {QColor(240, 236, 224), QColor(60, 110, 90)},   // cream with green dots
    {QColor(120, 90, 160), QColor(210, 190, 235)},  // lilac stripes
    {QColor(48, 48, 52), QColor(200, 170, 90)},     // charcoal with gold checks
    {QColor(230, 160, 60), QColor(255, 240, 210)},  // ochre dots
};

// The folders of a designer who has worked on the page before.
bool fill_user_folder(const QString& root) {
    // The folder is root/user_data/7, where root is the temporary runtime folder.
    const QString user = QDir(root).filePath(QStringLiteral("user_data/%1").arg(kUserId));
    // Results are combined with &=, so every picture is still attempted after a failure, and one
    // failure makes the whole call false.
    bool ok = true;
    // Three style pictures and three fabric swatches, aged 300 to 302 minutes, so each of them is
    // older than every generated result.
    for (int i = 0; i < 3; ++i) {
        // The style picture takes palette i+2 and the swatch takes i+1, so the two pictures with
        // the same index never share colours.
        const Palette& c = kPalettes[i + 2];
        ok &= save_dated(draw_result(i, c.ground, c.figure, i),
                         QStringLiteral("%1/style_images/style_%2.png").arg(user).arg(i), 300 + i);
        ok &= save_dated(draw_swatch(kPalettes[i + 1].ground, kPalettes[i + 1].figure, i + 1),
                         QStringLiteral("%1/fabric_images/fabric_%2.png").arg(user).arg(i), 300 + i);
    }
    // Six results aged 0, 5, up to 25 minutes, so result 0 is the newest; i/2 gives garments 0, 0,
    // 1, 1, 2, 2 and i picks the fabric figure.
    for (int i = 0; i < 6; ++i) {
        const Palette& c = kPalettes[i];
        ok &= save_dated(draw_result(i / 2, c.ground, c.figure, i),
                         QStringLiteral("%1/generated_images/20250101_1200%2_result.png").arg(user).arg(i),
                         i * 5);
    }
    return ok;
}

// Previews are decoded for the cells on screen; every such cell of the page's views has its picture.
bool previews_shown(FabricReplacePage& page) {
    // Every EntryView under the page is checked; with no views or no entries the function returns
    // true.
    for (EntryView* view : page.findChildren<EntryView*>()) {
        for (int i = 0; i < view->entries()->entry_count(); ++i) {
            const QRect cell = view->entry_rect(i);
            // Only cells with a valid rectangle that overlap the viewport count, because only
            // those need a decoded picture.
            if (!cell.isValid() || !view->viewport()->rect().intersects(cell))
                continue;
            // A null picture means the cell's preview has not been decoded yet, so the wait goes
            // on.
            if (view->delegate()->picture(view->entries()->entry(i), view).isNull())
                return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Everything the run writes goes into this folder, which is removed when main returns; exit
    // code 2 marks a setup failure.
    QTemporaryDir runtime;
    if (!runtime.isValid())
        return 2;
    // Relative paths the application uses resolve inside the temporary folder.
    QDir::setCurrent(runtime.path());

    QApplication app(argc, argv);
    // Fusion gives the same widget look on any host.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("PNG file to write"));
    parser.addOption({QStringLiteral("windows"), QStringLiteral("Lay out as on Windows")});
    parser.addOption({QStringLiteral("scroll"),
                      QStringLiteral("Scroll the left panel to the fabric block or to its end"),
                      QStringLiteral("fabric|end")});
    parser.addOption(
        {QStringLiteral("library"),
         QStringLiteral("Open a library page (production|lineart|pattern) filled with the sample pictures"),
         QStringLiteral("kind")});
    parser.addOption({QStringLiteral("feature"),
                      QStringLiteral("Open another feature page (its home-card key) over the same histories"),
                      QStringLiteral("key")});
    parser.process(app);
    // Exactly one output path is required; otherwise showHelp prints the usage and exits with code
    // 2.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    const QString output = parser.positionalArguments().first();

    // The platform override is set before the window exists, so the window is built with the
    // Windows layout.
    if (parser.isSet(QStringLiteral("windows")))
        platform::set_os_for_testing(platform::Os::Windows);
    if (platform::windows_profile())
        QApplication::setFont(QFont(QStringLiteral("Microsoft YaHei"), 10));

    // The sample folders are written before the database and the window are made.
    if (!fill_user_folder(runtime.path())) {
        std::fprintf(stderr, "cannot write the sample pictures\n");
        return 2;
    }
    Database db(QDir(runtime.path()).filePath(QStringLiteral("app_data.db")));
    db.init_db();
    // The user map gives the id, name, balance and role that the window is built for.
    MainWindow window(&db, std::make_shared<AIModel>(),
                      {{"id", kUserId}, {"username", "lin"}, {"balance", 128.5}, {"role", "user"}},
                      studios::make_pages);
    // The contact dialog's timer is stopped so that it cannot fire while the window is being
    // captured.
    named<QTimer>(&window, "contact_dialog_timer")->stop();
    // qobject_cast gives null if the named widget is absent or is not a FabricReplacePage.
    auto* page = qobject_cast<FabricReplacePage*>(named<QWidget>(&window, "fabric_replace_page"));
    if (!page) {
        std::fprintf(stderr, "the fabric replace page is not registered\n");
        return 2;
    }
    window.on_feature_clicked(QStringLiteral("fabric_replace"));

    // This session's two uploads: each area copies its file and the strips gain it at the front.
    const QString picked = QDir(runtime.path()).filePath(QStringLiteral("picked"));
    const QString style = picked + QStringLiteral("/style.png");
    const QString fabric = picked + QStringLiteral("/fabric.png");
    // The style upload is 720x1280, the same 9:16 shape as a result; both uploads are aged 0
    // minutes, the newest of all the files.
    if (!save_dated(draw_result(0, kPalettes[0].ground, kPalettes[0].figure, 0, QSize(720, 1280)), style,
                    0) ||
        !save_dated(draw_swatch(kPalettes[0].ground, kPalettes[0].figure, 0), fabric, 0)) {
        std::fprintf(stderr, "cannot write the uploads\n");
        return 2;
    }
    // show_image with a path acts like a real upload: the area copies the file.
    named<DragDropUploadArea>(page, "fabric_style_area")->show_image(QPixmap(style), style);
    named<DragDropUploadArea>(page, "fabric_fabric_area")->show_image(QPixmap(fabric), fabric);
    named<QLineEdit>(page, "fabric_desc_edit")->setText(QStringLiteral("水洗牛仔斜纹"));
    named<QLineEdit>(page, "fabric_composition_edit")->setText(QStringLiteral("98%棉 2%氨纶"));
    named<QLineEdit>(page, "fabric_weight_edit")->setText(QStringLiteral("280"));
    named<QLineEdit>(page, "fabric_width_edit")->setText(QStringLiteral("30"));
    named<QLineEdit>(page, "fabric_height_edit")->setText(QStringLiteral("40"));
    // The part and count choices are made by clicking buttons by id, so the groups' own handlers
    // run.
    named<QButtonGroup>(page, "fabric_part_group")->button(1)->click();
    named<QButtonGroup>(page, "count_group")->button(2)->click();
    const QString library = parser.value(QStringLiteral("library"));
    if (!library.isEmpty()) {
        // Nine entries over the sample pictures, one with a missing file and one with a long name.
        const QString user = QDir(runtime.path()).filePath(QStringLiteral("user_data/%1").arg(kUserId));
        // i % 6 cycles over the six results, so entries 6 to 8 reuse results 0 to 2; entry 4
        // points at a file that does not exist.
        for (int i = 0; i < 9; ++i) {
            const QString path =
                i == 4
                    ? user + QStringLiteral("/gone.png")
                    : QStringLiteral("%1/generated_images/20250101_1200%2_result.png").arg(user).arg(i % 6);
            // Production entries get a code only for odd i (C-1, C-3, and so on); the pattern
            // library gives entry 1 a long name.
            if (library == QLatin1String("production"))
                db.add_to_production_library(kUserId, path, {}, {}, {},
                                             i % 2 ? QStringLiteral("C-%1").arg(i) : QString());
            else if (library == QLatin1String("lineart"))
                db.add_to_lineart_library(kUserId, path);
            else
                db.add_to_pattern_library(kUserId, path,
                                          i == 1 ? QStringLiteral("碎花连衣裙面料图案，夏季新款系列")
                                                 : QStringLiteral("图案%1").arg(i));
        }
        // Production opens the page keyed "library"; the other kinds open "<kind>_library", for
        // example lineart_library.
        window.switch_page(library == QLatin1String("production") ? QStringLiteral("library")
                                                                  : library + QStringLiteral("_library"));
        window.show();
        // The pointer goes 50 pixels past the bottom-right corner, outside the window, so no hover
        // shows.
        QCursor::setPos(window.mapToGlobal(QPoint(window.width() + 50, window.height() + 50)));
        // shot stays 1 unless the grab is saved, so a failed save gives exit code 1.
        int shot = 1;
        // This path waits a fixed two seconds rather than polling for previews.
        QTimer::singleShot(2000, &window, [&] {
            shot = window.grab().save(output) ? 0 : 1;
            app.quit();
        });
        app.exec();
        return shot;
    }
    const QString feature = parser.value(QStringLiteral("feature"));
    if (!feature.isEmpty()) {
        window.on_feature_clicked(feature);
        window.show();
        QCursor::setPos(window.mapToGlobal(QPoint(window.width() + 50, window.height() + 50)));
        int shot = 1;
        // The other pages' previews also arrive off the GUI thread.
        QTimer::singleShot(1500, &window, [&] {
            shot = window.grab().save(output) ? 0 : 1;
            app.quit();
        });
        app.exec();
        return shot;
    }
    window.show();
    // Xvfb puts the pointer mid-screen, over a result slot; away from the window nothing shows hover.
    QCursor::setPos(window.mapToGlobal(QPoint(window.width() + 50, window.height() + 50)));

    // The left panel's column scrolls; the strips are scroll areas of their own further down.
    QScrollArea* left_scroll = nullptr;
    // Walks up from the style area to the nearest QScrollArea ancestor; if there is none,
    // left_scroll stays null and the scroll option is ignored.
    for (QWidget* w = named<DragDropUploadArea>(page, "fabric_style_area")->parentWidget(); w && !left_scroll;
         w = w->parentWidget())
        left_scroll = qobject_cast<QScrollArea*>(w);
    // status stays 1 unless the picture is saved.
    int status = 1;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        // Previews are decoded off the GUI thread; a picture taken before they arrive shows empty slots.
        if (!previews_shown(*page) && waited.elapsed() < 15000)
            return;
        poll.stop();
        // After the time limit the picture is still taken, with a warning.
        if (!previews_shown(*page))
            std::fprintf(stderr, "some previews did not arrive\n");
        const QString scroll_to = parser.value(QStringLiteral("scroll"));
        if (left_scroll && scroll_to == QLatin1String("end"))
            left_scroll->verticalScrollBar()->setValue(left_scroll->verticalScrollBar()->maximum());
        else if (left_scroll && scroll_to == QLatin1String("fabric"))
            left_scroll->verticalScrollBar()->setValue(
                named<QPushButton>(page, "fabric_supplier_btn")->mapTo(left_scroll->widget(), QPoint()).y() -
                8);
        // Pending events are handled so the scrolled position is painted before the grab.
        QApplication::processEvents();
        status = window.grab().save(output) ? 0 : 1;
        if (status != 0)
            std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
        app.quit();
    });
    // A first pass of layout and paint before the picture, as a person would see it.
    QTimer::singleShot(400, &poll, [&poll] { poll.start(50); });
    // Control stays in the event loop until the poll's handler calls quit.
    app.exec();
    return status;
}
