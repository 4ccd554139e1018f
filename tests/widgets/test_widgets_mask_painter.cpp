/*
 * Checks MaskPaintArea, a widget that draws a picture fitted inside its own rectangle. Left-button
 * strokes paint a mask at the picture's own resolution, with only the values 0 and 255. The tests
 * cover mapping widget points to picture pixels, the brush size limits, how strokes are painted
 * and joined, what discards the mask, PNG export, the magnifier lens, hover tracking, and a
 * scripted run. In the scripted run, the exported mask must match a reference PNG in the source
 * tree byte for byte, and the screen must match a full repaint. The press and drag_to helpers and
 * the Step scripts feed synthetic mouse events to the widget.
 */
#include "test_main.h"
#include "ui/widgets/mask_paint_area.h"

#include <QDir>
#include <QImageReader>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <set>
#include <vector>

namespace {

// A plain dark green picture, whose gray level the veil check compares against.
QPixmap picture(int w, int h) {
    QPixmap p(w, h);
    p.fill(Qt::darkGreen);
    return p;
}

void press(MaskPaintArea& area, const QPoint& pos) {
    QTest::mousePress(&area, Qt::LeftButton, Qt::NoModifier, pos);
}

// A move with the left button held, as during a stroke. The event names no triggering button.
void drag_to(MaskPaintArea& area, const QPoint& pos) {
    QMouseEvent move(QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&area, &move);
}

// Masks exported from scripted strokes, kept as the reference the painter's output must keep matching.
QString golden_path(const QString& name) {
    // The references live in the source tree, not the build tree, so masks regenerated on request
    // are saved beside the test sources.
    return QDir(QStringLiteral(QOVA_SOURCE_DIR "/tests/widgets/mask_goldens"))
        .filePath(name + QStringLiteral(".png"));
}

// One scripted stroke step: press, drag or release at a widget position, or a brush change.
struct Step {
    // `brush` is used only by Brush steps, and `pos` is ignored by them.
    enum Kind { Press, Drag, Release, Brush } kind;
    QPoint pos;
    int brush = 0;
};
using Script = std::vector<Step>;

// Returns the distinct gray levels of a mask. A proper two-value mask gives exactly {0, 255}.
std::set<int> values_of(const QImage& mask) {
    std::set<int> values;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            values.insert(qGray(mask.pixel(x, y)));
    return values;
}

}  // namespace

// Registers Script as a metatype, so it can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Script)

class MaskPainterTest : public QObject {
    Q_OBJECT

  private slots:
    // Worked example for the 2000 x 1000 picture in a 520 x 420 widget: the scale is min(520/2000,
    // 420/1000) = 0.26, so the picture is drawn 520 x 260 at y = 80. The point (260, 210) maps to
    // (260 / 0.26, 130 / 0.26) = (1000, 500). Any point off the drawn picture gives (-1, -1).
    void widget_to_image_mapping_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<QPoint>("expected");
        const QSize wide(2000, 1000);
        QTest::newRow("centre") << wide << QPoint(260, 210) << QPoint(1000, 500);
        QTest::newRow("above the picture") << wide << QPoint(260, 50) << QPoint(-1, -1);
        QTest::newRow("top-left corner") << wide << QPoint(0, 80) << QPoint(0, 0);
        // The far edge maps to (2000, 1000), one pixel past the last one, and still counts as
        // inside. Row 341 is the first outside.
        QTest::newRow("far edge counts inside") << wide << QPoint(520, 340) << QPoint(2000, 1000);
        QTest::newRow("below the far edge") << wide << QPoint(260, 341) << QPoint(-1, -1);
        QTest::newRow("tall picture, left margin") << QSize(100, 400) << QPoint(200, 10) << QPoint(-1, -1);
        // 100 x 400 in 520 x 420 is drawn 105 x 420 at x 207.
        QTest::newRow("tall picture, inside") << QSize(100, 400) << QPoint(259, 210) << QPoint(49, 200);
    }
    void widget_to_image_mapping() {
        QFETCH(QSize, picture);
        QFETCH(QPoint, pos);
        QFETCH(QPoint, expected);
        MaskPaintArea area;
        area.setFixedSize(520, 420);
        // The leading :: reaches the helper, because the fetched QSize named `picture` hides it
        // here.
        area.set_base_pixmap(::picture(picture.width(), picture.height()));
        QCOMPARE(area._widget_to_image_point(pos), expected);
    }

    void drawn_rect_of_the_example() {
        MaskPaintArea area;
        area.setFixedSize(520, 420);
        // Before any picture is set, every point maps to (-1, -1).
        QCOMPARE(area._widget_to_image_point(QPoint(10, 10)), QPoint(-1, -1));  // no picture
        area.set_base_pixmap(picture(2000, 1000));
        QCOMPARE(area.drawn_rect(), QRect(0, 80, 520, 260));
    }

    void brush_limits_data() {
        QTest::addColumn<double>("given");
        QTest::addColumn<int>("brush");
        // Sizes below 2 are raised to 2, fractions are dropped (33.9 becomes 33), and the slider's
        // top value of 80 is kept. The default is 24.
        QTest::newRow("below the minimum") << 1.0 << 2;
        QTest::newRow("negative") << -5.0 << 2;
        QTest::newRow("fraction cut") << 33.9 << 33;
        QTest::newRow("slider top") << 80.0 << 80;
    }
    void brush_limits() {
        QFETCH(double, given);
        QFETCH(int, brush);
        MaskPaintArea area;
        QCOMPARE(area.brush_size(), 24);
        area.set_brush_size(given);
        QCOMPARE(area.brush_size(), brush);
    }

    // The brush is measured in picture pixels. At 40 it reaches 20 pixels from the press point
    // (1000, 500), so x = 1015 is painted and x = 1030 is not.
    void painting_fills_the_mask_in_image_pixels() {
        MaskPaintArea area;
        area.setFixedSize(520, 420);
        area.set_base_pixmap(picture(2000, 1000));
        QVERIFY(!area.has_mask());
        area.set_brush_size(40);
        press(area, QPoint(260, 210));
        QVERIFY(area.has_mask());
        const QImage& mask = area.mask();
        QCOMPARE(mask.format(), QImage::Format_Grayscale8);
        QCOMPARE(mask.size(), QSize(2000, 1000));
        QCOMPARE(qGray(mask.pixel(1000, 500)), 255);
        QCOMPARE(qGray(mask.pixel(1015, 500)), 255);  // brush 40 image pixels wide
        QCOMPARE(qGray(mask.pixel(1030, 500)), 0);

        // A stroke out of the picture and back joins the last inside point to the new one.
        drag_to(area, QPoint(260, 20));
        drag_to(area, QPoint(390, 210));
        QCOMPARE(qGray(mask.pixel(1250, 500)), 255);
        QTest::mouseRelease(&area, Qt::LeftButton, Qt::NoModifier, QPoint(390, 210));
        // After the release, moving to (260, 300), which is picture row (300 - 80) / 0.26 ≈ 846,
        // paints nothing.
        drag_to(area, QPoint(260, 300));  // released: no more painting
        QCOMPARE(qGray(mask.pixel(1000, 846)), 0);

        // Strokes leave no intermediate grays.
        QCOMPARE(values_of(mask), (std::set<int>{0, 255}));
    }

    // Three presses must not paint: one before any picture is set, one above the drawn picture,
    // after which moving inside still paints nothing, and one with the right button.
    void press_outside_or_without_picture_paints_nothing() {
        MaskPaintArea area;
        area.setFixedSize(520, 420);
        press(area, QPoint(260, 210));
        QVERIFY(!area.has_mask());
        area.set_base_pixmap(picture(2000, 1000));
        press(area, QPoint(260, 50));
        drag_to(area, QPoint(260, 210));  // not drawing: the press was outside
        QVERIFY(!area.has_mask());
        QTest::mousePress(&area, Qt::RightButton, Qt::NoModifier, QPoint(260, 210));
        QVERIFY(!area.has_mask());
    }

    // A new picture discards the painting and starts an empty mask at the new picture's size (300
    // x 300). clear_mask() empties it, and a null pixmap leaves a null mask.
    void new_picture_or_clear_discards_the_painting() {
        MaskPaintArea area;
        area.setFixedSize(520, 420);
        area.set_base_pixmap(picture(2000, 1000));
        press(area, QPoint(260, 210));
        QVERIFY(area.has_mask());
        area.set_base_pixmap(picture(300, 300));
        QVERIFY(!area.has_mask());
        QCOMPARE(area.mask().size(), QSize(300, 300));
        press(area, QPoint(260, 210));
        QVERIFY(area.has_mask());
        area.clear_mask();
        QVERIFY(!area.has_mask());
        area.set_base_pixmap(QPixmap());
        QVERIFY(area.mask().isNull());
        area.clear_mask();  // without a mask: nothing
    }

    // With no picture, export fails and returns an empty optional. With a picture and no strokes,
    // it returns the given path and writes an all-zero mask at the picture's size.
    void export_writes_an_8_bit_two_value_mask() {
        QTemporaryDir dir;
        MaskPaintArea area;
        area.setFixedSize(520, 420);
        QVERIFY(!area.export_mask_to_file(dir.filePath(QStringLiteral("none.png"))));

        area.set_base_pixmap(picture(640, 480));
        const QString blank = dir.filePath(QStringLiteral("blank.png"));
        QCOMPARE(area.export_mask_to_file(blank), std::optional<QString>(blank));
        QImage read(blank);
        QCOMPARE(read.size(), QSize(640, 480));
        QCOMPARE(values_of(read), std::set<int>{0});

        area.set_brush_size(60);
        press(area, QPoint(100, 100));
        drag_to(area, QPoint(400, 300));
        const QString painted = dir.filePath(QStringLiteral("painted.png"));
        QVERIFY(area.export_mask_to_file(painted));
        QImageReader reader(painted);
        // imageFormat() reads the file's header, so this checks that the file itself is stored as
        // 8-bit grayscale.
        QCOMPARE(reader.imageFormat(), QImage::Format_Grayscale8);
        read = reader.read();
        QCOMPARE(read.size(), QSize(640, 480));
        QCOMPARE(read.depth(), 8);
        QCOMPARE(values_of(read), (std::set<int>{0, 255}));

        // Export does not create missing folders, so writing into an absent directory fails.
        QVERIFY(!area.export_mask_to_file(dir.filePath(QStringLiteral("missing/dir/m.png"))));
    }

    void lens_geometry_data() {
        QTest::addColumn<int>("brush");
        QTest::addColumn<int>("side");
        // The expected square side for each brush size on the 2000 x 1000 picture, in picture
        // pixels.
        QTest::newRow("brush 80") << 80 << 224;
        QTest::newRow("brush 6") << 6 << 32;
        QTest::newRow("brush 24") << 24 << 66;
    }
    void lens_geometry() {
        QFETCH(int, brush);
        QFETCH(int, side);
        MaskPaintArea area;
        area.setFixedSize(520, 420);
        area.set_base_pixmap(picture(2000, 1000));
        area.set_brush_size(brush);
        QCOMPARE(area.lens_source_rect(QPoint(1000, 500)).size(), QSize(side, side));
        // The square is centred on the point. For brush 80 that gives a side of 224 and a top-left
        // corner at (888, 388).
        QCOMPARE(area.lens_source_rect(QPoint(1000, 500)).topLeft(), QPoint(1000 - side / 2, 500 - side / 2));
        // Clamped inside the picture at its corners.
        QCOMPARE(area.lens_source_rect(QPoint(0, 0)).topLeft(), QPoint(0, 0));
        QCOMPARE(area.lens_source_rect(QPoint(1999, 999)).bottomRight(), QPoint(1999, 999));
    }

    void lens_box_placement() {
        MaskPaintArea area;
        area.setFixedSize(520, 420);
        // Normal: right of and above the cursor.
        QCOMPARE(area.lens_box_rect(QPoint(200, 300)), QRect(220, 160, 120, 120));
        // Near the top-right corner: below and to the left.
        const QRect corner = area.lens_box_rect(QPoint(500, 10));
        // At (500, 10) there is room neither to the right nor above, so the box moves to the left
        // (500 - 20 - 120 = 360) and below (10 + 20 = 30).
        QCOMPARE(corner, QRect(360, 30, 120, 120));
        QVERIFY(corner.right() < 500 && corner.top() > 10);
    }

    // The exported mask of a scripted stroke stays exactly what it was: same size, format and pixels as
    // the kept reference, whatever the painter does to show it. Repaints run between the moves, as on
    // screen. QOVA_UPDATE_MASK_GOLDENS=1 writes the references instead.
    void scripted_stroke_keeps_the_reference_mask_and_a_clean_screen_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("widget");
        QTest::addColumn<Script>("script");
        // A widget point well inside a stroke, where the veil must show.
        QTest::addColumn<QPoint>("painted_at");
        using S = Step;
        // Every second point lies left of the picture, so the stroke joins the points inside.
        Script zigzag{{S::Brush, {}, 24}, {S::Press, {200, 40}}};
        // Odd steps go to x = 290 and even steps to x = 140, with y = 40 + 14i running up to 376.
        // The 2160 x 3840 picture is scaled by 420/3840 ≈ 0.109, so it is drawn about 236 wide
        // from x ≈ 142, which puts x = 140 just left of it.
        for (int i = 1; i <= 24; ++i)
            zigzag.push_back({S::Drag, {200 + (i % 2 ? 90 : -60), 40 + i * 14}});
        zigzag.push_back({S::Release, {200, 376}});
        QTest::newRow("4K portrait, points beside it skipped")
            << QSize(2160, 3840) << QSize(520, 420) << zigzag << QPoint(200, 40);

        // The 800 x 1000 picture is drawn 336 x 420 from x = 92, so (500, 150) lies beyond its
        // right edge. The drag after the first release must paint nothing, and a second stroke
        // with brush 6 follows.
        QTest::newRow("portrait, wide brush leaving and re-entering")
            << QSize(800, 1000) << QSize(520, 420)
            << Script{{S::Brush, {}, 80},    {S::Press, {180, 100}}, {S::Drag, {300, 150}},
                      {S::Drag, {500, 150}}, {S::Drag, {330, 300}},  {S::Release, {330, 300}},
                      {S::Drag, {200, 380}}, {S::Brush, {}, 6},      {S::Press, {190, 400}},
                      {S::Drag, {340, 20}},  {S::Release, {340, 20}}}
            << QPoint(180, 100);
        // Single dots are painted near the top-left and bottom-right drawn corners. Then a
        // 33-pixel stroke crosses the full diagonal (0, 80) to (520, 340), leaves above the
        // picture and comes back in.
        QTest::newRow("wide, thin brush and single dots")
            << QSize(2000, 1000) << QSize(520, 420)
            << Script{{S::Brush, {}, 2},      {S::Press, {10, 90}},     {S::Release, {10, 90}},
                      {S::Press, {519, 339}}, {S::Release, {519, 339}}, {S::Brush, {}, 33},
                      {S::Press, {0, 80}},    {S::Drag, {520, 340}},    {S::Drag, {260, 30}},
                      {S::Drag, {100, 300}},  {S::Release, {100, 300}}}
            << QPoint(260, 210);
        // The 37 x 23 picture is enlarged about 14 times, so each mask pixel covers a block of
        // widget pixels.
        QTest::newRow("small picture enlarged") << QSize(37, 23) << QSize(520, 420)
                                                << Script{{S::Brush, {}, 3},
                                                          {S::Press, {20, 60}},
                                                          {S::Drag, {250, 250}},
                                                          {S::Drag, {500, 100}},
                                                          {S::Release, {500, 100}}}
                                                << QPoint(20, 60);
    }
    void scripted_stroke_keeps_the_reference_mask_and_a_clean_screen() {
        QFETCH(QSize, picture);
        QFETCH(QSize, widget);
        QFETCH(Script, script);
        QFETCH(QPoint, painted_at);
        MaskPaintArea area;
        area.setFixedSize(widget);
        area.set_base_pixmap(::picture(picture.width(), picture.height()));
        area.show();
        // The test waits until the window is exposed, so grabWindow() below captures what was
        // actually painted on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        for (const Step& step : script) {
            switch (step.kind) {
                case Step::Brush:
                    area.set_brush_size(step.brush);
                    break;
                case Step::Press:
                    press(area, step.pos);
                    break;
                case Step::Drag:
                    drag_to(area, step.pos);
                    break;
                case Step::Release:
                    QTest::mouseRelease(&area, Qt::LeftButton, Qt::NoModifier, step.pos);
                    break;
            }
            // Processing events after every step lets each step's partial repaint run before the
            // next step, as it would on screen.
            QCoreApplication::processEvents();
        }
        // What the repaints of the stroke's areas left on screen is what a full repaint shows: no stale
        // veil, lens or ring anywhere.
        QCoreApplication::processEvents();
        // The screen capture holds the accumulated partial repaints, while grab() renders the
        // widget afresh. Any difference between the two means something stale was left behind.
        const QImage on_screen =
            area.screen()->grabWindow(area.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage repainted = area.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(on_screen.size(), repainted.size());
        QVERIFY(on_screen == repainted);
        // The veil lightens the painted part of the picture.
        const QColor base(Qt::darkGreen);
        // The veil must raise the gray level by more than 40 at a point inside the stroke.
        QVERIFY(qGray(on_screen.pixel(painted_at)) > qGray(base.rgb()) + 40);

        QTemporaryDir dir;
        const QString exported = dir.filePath(QStringLiteral("mask.png"));
        QVERIFY(area.export_mask_to_file(exported));
        // The data tag becomes the reference name: each run of non-alphanumerics becomes "_", so
        // "small picture enlarged" becomes "small_picture_enlarged".
        const QString name =
            QString::fromLatin1(QTest::currentDataTag())
                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
        const QString golden = golden_path(name);
        // QFile::copy() refuses to overwrite an existing file, so the old reference is removed
        // first.
        if (qEnvironmentVariableIntValue("QOVA_UPDATE_MASK_GOLDENS") == 1) {
            QVERIFY(QDir().mkpath(QFileInfo(golden).path()));
            QFile::remove(golden);
            QVERIFY(QFile::copy(exported, golden));
        }
        QImageReader got_reader(exported), want_reader(golden);
        QCOMPARE(got_reader.imageFormat(), QImage::Format_Grayscale8);
        const QImage got = got_reader.read();
        const QImage want = want_reader.read();
        // A missing reference reads as a null image, and the message then names the expected file.
        QVERIFY2(!want.isNull(), qPrintable(QStringLiteral("missing reference ") + golden));
        QCOMPARE(got.size(), want.size());
        QCOMPARE(got.format(), want.format());
        QVERIFY(values_of(got) == (std::set<int>{0, 255}));
        for (int y = 0; y < got.height(); ++y) {
            // A Grayscale8 image has one byte per pixel, but its scan lines may be padded.
            // Comparing only `width` bytes per row keeps the padding out of the comparison, and a
            // failure reports the first differing row.
            if (std::memcmp(got.constScanLine(y), want.constScanLine(y), size_t(got.width())) != 0)
                QFAIL(qPrintable(QStringLiteral("mask differs from the reference in row %1").arg(y)));
        }
    }

    // A move with no button held records the hover point in widget coordinates, and a Leave event
    // clears it.
    void hover_is_tracked_and_cleared() {
        MaskPaintArea area;
        area.setFixedSize(520, 420);
        area.set_base_pixmap(picture(2000, 1000));
        QMouseEvent move(QEvent::MouseMove, QPoint(30, 30), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&area, &move);
        QCOMPARE(area.hover_position(), std::optional<QPoint>(QPoint(30, 30)));
        area.grab();  // paints lens and ring without failing
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&area, &leave);
        QVERIFY(!area.hover_position());
    }
};

QOVA_TEST_MAIN(MaskPainterTest)
#include "test_widgets_mask_painter.moc"
