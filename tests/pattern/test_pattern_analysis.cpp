/*
 * Checks the picture analysis stage against small pictures drawn in memory and saved as PNG in a
 * temporary folder: the silhouette box, the binary mask, the raw width profile and the anchor
 * points of a style observation. Each picture is read back through the path-based calls, so
 * decoding, pixel formats and the dark-versus-light test all take part. The expected numbers
 * follow from the drawn shapes. A width is the last dark column minus the first, so sleeves
 * spanning columns 80..319 measure 239, not 240.
 */
#include "pattern/image_analysis.h"
#include "pattern_fixtures.h"
#include "test_main.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace pattern;
using pattern_fixtures::save_png;

namespace {

// Pictures start fully white, so only the pixels a test paints can count as garment.
QImage white(int w, int h, QImage::Format format = QImage::Format_RGB32) {
    QImage image(w, h, format);
    image.fill(Qt::white);
    return image;
}

struct Box {
    int x0, y0, x1, y1;
};

// Width and height are the corner differences floored at 1, so a one-pixel garment still has size
// 1 (see lone_pixel_gives_unit_box). The ratios are those sizes over the picture size.
void compare_box(const SilhouetteBox& box, int w, int h, Box expected) {
    QCOMPARE(box.img_w, w);
    QCOMPARE(box.img_h, h);
    QCOMPARE(box.x0, expected.x0);
    QCOMPARE(box.y0, expected.y0);
    QCOMPARE(box.x1, expected.x1);
    QCOMPARE(box.y1, expected.y1);
    QCOMPARE(box.bbox_w, std::max(1, expected.x1 - expected.x0));
    QCOMPARE(box.bbox_h, std::max(1, expected.y1 - expected.y0));
    QCOMPARE(box.width_ratio, double(box.bbox_w) / w);
    QCOMPARE(box.height_ratio, double(box.bbox_h) / h);
}

}  // namespace

class PatternAnalysisTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

  private slots:
    // With no dark pixel the box is not empty. Both such boxes in this file fit a quarter to three
    // quarters of the width and 12 % to 90 % of the height, cut to whole pixels: for 201 x 100
    // that is 50.25 -> 50, 150.75 -> 150, 12 and 90.
    void all_white_picture() {
        const QString path = save_png(dir_.path(), "white.png", white(201, 100));
        compare_box(_extract_silhouette_bbox(path), 201, 100, {50, 12, 150, 90});

        const StyleObservation o = infer_style_observation(path);
        QVERIFY(o.anchor_points.empty());
        // An empty picture measures zero everywhere, and the ratios built from those zeros end up
        // pinned to their lower limits below.
        QCOMPARE(o.raw_profile.chest, 0.0);
        QCOMPARE(o.raw_profile.neck, 0.0);
        // Every ratio sits at its lower limit.
        QCOMPARE(*o.neck_to_chest, 0.2);
        QCOMPARE(*o.waist_to_chest, 0.5);
        QCOMPARE(*o.hip_to_chest, 0.6);
        QCOMPARE(*o.hem_to_chest, 0.6);
        QCOMPARE(*o.shoulder_to_chest, 0.5);

        const BinaryMask mask = _extract_binary_mask(path);
        QCOMPARE(mask.width, 201);
        QCOMPARE(mask.height, 100);
        // The mask holds one value per pixel, and none of them is set.
        QCOMPARE(std::count(mask.data.begin(), mask.data.end(), 1), 0L);
    }

    // The same T-shirt stored in four pixel formats must give identical numbers, so the dark test
    // is checked independently of how the PNG stores colour.
    void framed_tshirt_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("rgb") << int(QImage::Format_RGB32);
        QTest::newRow("rgba") << int(QImage::Format_ARGB32);
        QTest::newRow("grey") << int(QImage::Format_Grayscale8);
        QTest::newRow("palette") << int(QImage::Format_Indexed8);
    }
    void framed_tshirt() {
        QFETCH(int, format);
        const QString path =
            save_png(dir_.path(), "tshirt.png", pattern_fixtures::tshirt_image(QImage::Format(format)));
        // The box corners are the outermost dark pixels themselves: columns 80 and 319 from the
        // sleeves, row 50 from the neck band top and row 449 from the body bottom.
        compare_box(_extract_silhouette_bbox(path), 400, 500, {80, 50, 319, 449});

        const StyleObservation o = infer_style_observation(path);
        const RawProfile& p = o.raw_profile;
        // The raw profile samples fixed rows of the whole picture, not of the garment. It halves
        // the width measured there over the picture width: 239 / 400 / 2 = 0.29875.
        QCOMPARE(p.shoulder, 239.0 / 400 / 2);  // row 90: sleeves
        QCOMPARE(p.chest, 139.0 / 400 / 2);     // row 160: body
        QCOMPARE(p.waist, p.chest);
        QCOMPARE(p.hip, p.chest);
        QCOMPARE(p.hem, 0.0);   // row 460 lies below the garment
        QCOMPARE(p.neck, 0.0);  // row 40 lies above it
        // The ratios are clamped. Neck 0 / chest is raised to 0.2, hem 0 / chest to 0.6, and
        // shoulder 239 / 139 = 1.72 is lowered to 1.3.
        QCOMPARE(*o.neck_to_chest, 0.2);
        QCOMPARE(*o.waist_to_chest, 1.0);
        QCOMPARE(*o.hip_to_chest, 1.0);
        QCOMPARE(*o.hem_to_chest, 0.6);
        QCOMPARE(*o.shoulder_to_chest, 1.3);  // 1.72 limited

        // Unlike the raw profile, anchors are placed within the garment box: top 50, bottom 449,
        // height 449 - 50 = 399 rows. Each is stored as a fraction of the picture height or width.
        const AnchorPoints& a = o.anchor_points;
        QVERIFY(a.meta && a.shoulder && a.chest && a.waist && a.hip && a.hem && a.neck);
        QCOMPARE(a.meta->top_y, 0.1);
        QCOMPARE(a.meta->bottom_y, 449.0 / 500);
        QCOMPARE(a.meta->body_height, 399.0 / 500);
        QCOMPARE(a.shoulder->y, 105.0 / 500);  // 50 + 399 x 0.14, whole part
        QCOMPARE(a.shoulder->left, 0.2);
        QCOMPARE(a.shoulder->right, 319.0 / 400);
        QCOMPARE(a.shoulder->width, 319.0 / 400 - 0.2);
        // Row 161 falls in the body (columns 130..269), so the chest anchor starts at 130 / 400.
        QCOMPARE(a.chest->y, 161.0 / 500);
        QCOMPARE(a.chest->left, 130.0 / 400);
        QCOMPARE(a.hem->y, 433.0 / 500);
        // The narrow band on top is the neck; its first row wins.
        QCOMPARE(a.neck->y, 0.1);
        QCOMPARE(a.neck->width, 59.0 / 400);
    }

    // A pixel is garment only when its luma is strictly below the threshold. 241 counts at 242 but
    // not at 241, and 242 does not count at 242.
    void white_threshold_data() {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<bool>("garment");
        QTest::newRow("241 at 242") << QColor(241, 241, 241) << 242 << true;
        QTest::newRow("241 at 241") << QColor(241, 241, 241) << 241 << false;
        QTest::newRow("242 at 242") << QColor(242, 242, 242) << 242 << false;
        QTest::newRow("grey 0") << QColor(0, 0, 0) << 1 << true;
        // BT.601 luma, not the plain mean: pale yellow (mean 220) is light, pale magenta (mean 245) dark.
        QTest::newRow("pale yellow") << QColor(255, 255, 150) << 242 << false;
        // Pale yellow: 0.299 x 255 + 0.587 x 255 + 0.114 x 150 = 243.0, not below 242. Pale
        // magenta: 76.2 + 132.7 + 29.1 = 238.0, below it.
        QTest::newRow("pale magenta") << QColor(255, 226, 255) << 242 << true;
        // Luma 241.59 rounds to 242 rather than being cut to 241.
        QTest::newRow("luma rounds") << QColor(241, 242, 241) << 242 << false;
    }
    // The painted 20 x 30 block at (10, 5) gives a garment box over columns 10..29 and rows 5..34.
    // A light block leaves the empty-picture box instead: 60 x 0.25 = 15 to 45, and 40 x 0.12 =
    // 4.8 -> 4 to 36. The mask's at takes the column first, and (15, 10) lies inside the block.
    void white_threshold() {
        QFETCH(QColor, colour);
        QFETCH(int, threshold);
        QFETCH(bool, garment);
        QImage image = white(60, 40);
        QPainter(&image).fillRect(QRect(10, 5, 20, 30), colour);
        const QString path = save_png(dir_.path(), "threshold.png", image);
        const SilhouetteBox box = _extract_silhouette_bbox(path, threshold);
        if (garment) {
            compare_box(box, 60, 40, {10, 5, 29, 34});
        } else {
            compare_box(box, 60, 40, {15, 4, 45, 36});
        }
        QCOMPARE(_extract_binary_mask(path, threshold).at(15, 10), garment ? 1 : 0);
    }

    // Alpha is ignored: a transparent pixel counts by the colour stored under it.
    void transparent_pixels() {
        // The light transparent strip covers the right half, so the box must come from the dark
        // transparent square alone.
        QImage image = white(80, 60, QImage::Format_ARGB32);
        for (int y = 10; y < 30; ++y) {
            for (int x = 10; x < 30; ++x) {
                image.setPixel(x, y, qRgba(0, 0, 0, 0));  // invisible, dark underneath
            }
        }
        for (int y = 0; y < 60; ++y) {
            for (int x = 40; x < 80; ++x) {
                image.setPixel(x, y, qRgba(255, 255, 255, 0));  // invisible and light
            }
        }
        const QString path = save_png(dir_.path(), "alpha.png", image);
        // Reading the file back confirms that the PNG keeps the colour under zero alpha. The
        // checks below therefore test the analysis, not the encoder.
        QCOMPARE(QImage(path).pixel(12, 12), qRgba(0, 0, 0, 0));  // the file keeps the colour
        compare_box(_extract_silhouette_bbox(path), 80, 60, {10, 10, 29, 29});
        const BinaryMask mask = _extract_binary_mask(path);
        QCOMPARE(mask.at(10, 10), 1);
        QCOMPARE(mask.at(50, 10), 0);
    }

    // One dark speck stretches the box and becomes the garment's top; the neck sits on it.
    void stray_dark_pixel() {
        // A single pixel at (395, 5) moves the box top from 50 to 5 and its right edge from 319 to
        // 395. The neck is then measured on row 5, where one pixel gives width 395 - 395 = 0.
        QImage image = pattern_fixtures::tshirt_image();
        image.setPixel(395, 5, qRgb(0, 0, 0));
        const QString path = save_png(dir_.path(), "speck.png", image);
        compare_box(_extract_silhouette_bbox(path), 400, 500, {80, 5, 395, 449});
        const StyleObservation o = infer_style_observation(path);
        QCOMPARE(o.anchor_points.meta->top_y, 0.01);
        QCOMPARE(o.anchor_points.neck->y, 0.01);
        QCOMPARE(o.anchor_points.neck->width, 0.0);
        QCOMPARE(_extract_binary_mask(path).at(395, 5), 1);
    }

    // One dark pixel at (20, 30) gives a box whose width and height are floored to 1, and a body
    // height of 1 row, 1 / 50. Every anchor lands on row 30, where a single pixel has width 0.
    void lone_pixel_gives_unit_box() {
        QImage image = white(50, 50);
        image.setPixel(20, 30, qRgb(10, 10, 10));
        const QString path = save_png(dir_.path(), "lone.png", image);
        const SilhouetteBox box = _extract_silhouette_bbox(path);
        QCOMPARE(box.bbox_w, 1);
        QCOMPARE(box.bbox_h, 1);
        const StyleObservation o = infer_style_observation(path);
        // The garment is one row high: every anchor row is that row.
        QCOMPARE(o.anchor_points.meta->body_height, 1.0 / 50);
        QCOMPARE(o.anchor_points.hem->y, 30.0 / 50);
        QCOMPARE(o.anchor_points.hem->width, 0.0);
    }

    // Rows between garment parts hold nothing: their anchors are left out, not zero.
    void gap_rows_give_no_anchor() {
        // The blocks cover rows 0..19 and 80..99, leaving rows 20..79 white. With a box height of
        // 99, shoulder row 13 = 99 x 0.14 cut down falls in the top block, while the chest, waist
        // and hip rows land in the gap. The hem row falls in the lower block, which starts at
        // column 30, so its left edge is 30 / 100.
        QImage image = white(100, 100);
        QPainter painter(&image);
        painter.fillRect(QRect(QPoint(20, 0), QPoint(80, 19)), Qt::black);
        painter.fillRect(QRect(QPoint(30, 80), QPoint(70, 99)), Qt::black);
        painter.end();
        const StyleObservation o = infer_style_observation(save_png(dir_.path(), "gap.png", image));
        QVERIFY(o.anchor_points.shoulder);  // row 13
        QVERIFY(!o.anchor_points.chest);    // row 27
        QVERIFY(!o.anchor_points.waist);    // row 51
        QVERIFY(!o.anchor_points.hip);      // row 71
        QVERIFY(o.anchor_points.hem);       // row 95
        QCOMPARE(o.anchor_points.hem->left, 0.3);
    }

    void unreadable_pictures_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // Empty bytes mean no file is written, so this row reads a path that does not exist.
        QTest::newRow("missing file") << QByteArray() << "";
        QTest::newRow("not a picture") << QByteArray("hello, not a png") << "";
        QTest::newRow("broken pixel data") << pattern_fixtures::png_without_pixels(64, 64) << "";
        // Refused from its header: the limit message, not the decoder's complaint about the data.
        QTest::newRow("over 100 megapixels")
            << pattern_fixtures::png_without_pixels(10001, 10000) << "一亿像素";
    }
    void unreadable_pictures() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        // Each row writes its own file, named after its data tag, so rows never read one another's
        // bytes.
        const QString path = dir_.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".png");
        if (!bytes.isEmpty()) {
            pattern_fixtures::write_raw(path, bytes);
        }
        // All three entry points must throw ImageReadError whose message starts with the prefix
        // and the path, and carries the limit text only for the 10001 x 10000 = 100,010,000 pixel
        // row. QFAIL ends the slot if a call returns normally.
        for (int call = 0; call < 3; ++call) {
            try {
                if (call == 0) {
                    _extract_silhouette_bbox(path);
                } else if (call == 1) {
                    infer_style_observation(path);
                } else {
                    _extract_binary_mask(path);
                }
                QFAIL("no error");
            } catch (const ImageReadError& e) {
                const QString message = QString::fromUtf8(e.what());
                QVERIFY2(message.startsWith(QStringLiteral("无法读取图片: ") + path), qPrintable(message));
                QCOMPARE(message.contains(QStringLiteral("一亿像素")), !reason.isEmpty());
            }
        }
    }

    // What the pipeline uses: one scan feeds box and observation exactly like the path-based calls.
    void scan_matches_path_calls() {
        // The picture is decoded once and scanned into per-row garment extents. The box built from
        // those rows must agree with the path-based box, and each row's left edge must be the
        // first set mask column, or -1 for a row with no garment.
        const QImage image = pattern_fixtures::tshirt_image();
        const QString path = save_png(dir_.path(), "same.png", image);
        const GarmentRows rows = scan_garment_rows(load_garment_image(path));
        const SilhouetteBox a = _extract_silhouette_bbox(rows);
        const SilhouetteBox b = _extract_silhouette_bbox(path);
        QCOMPARE(a.x0, b.x0);
        QCOMPARE(a.y1, b.y1);
        const BinaryMask mask = garment_mask(image);
        for (int y = 0; y < rows.height; ++y) {
            const auto begin = mask.data.begin() + y * mask.width;
            const auto first = std::find(begin, begin + mask.width, 1);
            QCOMPARE(rows.left[y], first == begin + mask.width ? -1 : int(first - begin));
        }
    }
};

QOVA_TEST_MAIN(PatternAnalysisTest)
#include "test_pattern_analysis.moc"
