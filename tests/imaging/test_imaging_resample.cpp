/*
 * Tests the Lanczos resampler in resample.h and the zero-copy bridges between QImage and cv::Mat
 * in convert.h. The bridge tests check that wrap/view hand OpenCV the image's own rows and that
 * to_qimage keeps the Mat's buffer alive. The resampler tests check exact results: flat colours
 * stay exact, fine detail shrinks without patterns, and a ramp keeps its pixel centres. They also
 * check that a windowed resize matches a crop of the full one, and that the four-channel path
 * equals separate three- and one-channel runs.
 */
#include "image_fixtures.h"
#include "imaging/convert.h"
#include "imaging/resample.h"
#include "test_main.h"

#include <opencv2/imgproc.hpp>

#include <QTest>

#include <cstdlib>

using namespace imaging;

namespace {

// Fills the image from a fixed-seed linear congruential step, so every call with the same size
// gives the same pixels. Alpha is forced to 255 so that a later conversion to an opaque format
// loses nothing.
QImage noise(QSize size, QImage::Format format = QImage::Format_RGB32) {
    QImage image(size, QImage::Format_ARGB32);
    uint32_t state = 12345;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, state | 0xff000000u);
        }
    return image.convertToFormat(format);
}

}  // namespace

class ImagingResampleTest : public QObject {
    Q_OBJECT
  private slots:
    void wrap_shares_the_bits();
    void mat_back_to_image_shares_the_buffer();
    void constant_stays_constant_data();
    void constant_stays_constant();
    void shrinking_does_not_alias();
    void linear_ramp_keeps_its_centres();
    void window_equals_full_resize_then_crop();
    void four_channels_scale_as_three_and_one();
};

void ImagingResampleTest::wrap_shares_the_bits() {
    QImage rgb(7, 5, QImage::Format_RGB888);
    rgb.fill(Qt::white);
    cv::Mat m = wrap(rgb);
    // Qt pads each row to a multiple of four bytes: 7 pixels × 3 bytes = 21, padded to 24. The Mat
    // must use that stride, not 21, or row 1 would start three bytes early.
    QCOMPARE(static_cast<void*>(m.data), static_cast<void*>(rgb.bits()));
    QCOMPARE(m.channels(), 3);
    QCOMPARE(int(m.step), rgb.bytesPerLine());
    m.at<cv::Vec3b>(1, 2) = cv::Vec3b(10, 20, 30);
    QCOMPARE(rgb.pixel(2, 1), qRgb(10, 20, 30));  // R, G, B in memory for RGB888

    const QImage shared = rgb;
    QImage writer = shared;
    // `writer` shares its data with `shared`, so wrapping it must copy first. Otherwise the write
    // below would also turn `shared`'s first pixel from white to (1, 2, 3).
    cv::Mat w = wrap(writer);  // detaches: the other copy stays as it was
    w.at<cv::Vec3b>(0, 0) = cv::Vec3b(1, 2, 3);
    QCOMPARE(shared.pixel(0, 0), qRgb(255, 255, 255));

    QCOMPARE(view(QImage(4, 4, QImage::Format_RGB32)).channels(), 4);
    // Palette images have no per-pixel channels to expose, so view gives an empty Mat rather than
    // index bytes.
    QVERIFY(view(QImage(4, 4, QImage::Format_Indexed8)).empty());
}

void ImagingResampleTest::mat_back_to_image_shares_the_buffer() {
    QImage image;
    const uchar* data = nullptr;
    {
        cv::Mat m(3, 4, CV_8UC4, cv::Scalar(30, 20, 10, 255));  // B, G, R, A
        data = m.data;
        // The Mat goes out of scope before the image is read, so the image must hold its own
        // reference to the buffer for the checks below to read live memory.
        image = to_qimage(m, QImage::Format_RGB32);
    }
    QCOMPARE(static_cast<const void*>(image.constBits()), static_cast<const void*>(data));
    QCOMPARE(image.pixel(3, 2), qRgb(10, 20, 30));
    // A three-channel Mat cannot be shown as a four-byte RGB32 image, so the result is a null
    // image rather than a misread buffer.
    QVERIFY(to_qimage(cv::Mat(2, 2, CV_8UC3), QImage::Format_RGB32).isNull());
}

void ImagingResampleTest::constant_stays_constant_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("expected_format");
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    // Rows cover both shrinking and enlarging, one axis only, the grey, palette and premultiplied
    // formats, and a collapse to a single pixel. In the palette and premultiplied rows, the
    // expected format differs from the input format.
    QTest::newRow("rgb32 shrink") << int(QImage::Format_RGB32) << int(QImage::Format_RGB32) << QSize(400, 300)
                                  << QSize(123, 77);
    QTest::newRow("argb32 enlarge") << int(QImage::Format_ARGB32) << int(QImage::Format_ARGB32)
                                    << QSize(10, 12) << QSize(37, 23);
    QTest::newRow("rgb888 one axis") << int(QImage::Format_RGB888) << int(QImage::Format_RGB888)
                                     << QSize(64, 64) << QSize(64, 20);
    QTest::newRow("grey") << int(QImage::Format_Grayscale8) << int(QImage::Format_Grayscale8) << QSize(90, 40)
                          << QSize(30, 41);
    QTest::newRow("palette expands") << int(QImage::Format_Indexed8) << int(QImage::Format_RGB32)
                                     << QSize(50, 50) << QSize(20, 20);
    QTest::newRow("premultiplied expands") << int(QImage::Format_ARGB32_Premultiplied)
                                           << int(QImage::Format_ARGB32) << QSize(50, 50) << QSize(25, 10);
    QTest::newRow("to one pixel") << int(QImage::Format_RGB32) << int(QImage::Format_RGB32) << QSize(999, 3)
                                  << QSize(1, 1);
}

void ImagingResampleTest::constant_stays_constant() {
    QFETCH(int, format);
    QFETCH(int, expected_format);
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    // Grey uses equal channels because a Grayscale8 image cannot hold (200, 100, 37) and the
    // comparison would fail on the conversion, not on the resampler.
    const QColor colour = format == QImage::Format_Grayscale8 ? QColor(77, 77, 77) : QColor(200, 100, 37);
    QImage src = fixtures::solid(from, colour, QImage::Format_RGB32).convertToFormat(QImage::Format(format));
    const QImage out = resize_lanczos(src, to);
    QCOMPARE(out.size(), to);
    QCOMPARE(int(out.format()), expected_format);
    // Every pixel, edges included, must match exactly, so any weights that do not sum to one or
    // any rounding drift shows up.
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            QCOMPARE(QColor(out.pixel(x, y)).rgb(), colour.rgb());
}

void ImagingResampleTest::shrinking_does_not_alias() {
    // A one-pixel checkerboard shrunk tenfold is a flat mid grey; a fixed 8-tap kernel would leave
    // strong patterns here.
    QImage board(1000, 1000, QImage::Format_Grayscale8);
    for (int y = 0; y < board.height(); ++y) {
        uchar* row = board.scanLine(y);
        for (int x = 0; x < board.width(); ++x)
            row[x] = ((x + y) & 1) ? 255 : 0;
    }
    const QImage out = resize_lanczos(board, {97, 103});
    int worst = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            worst = std::max(worst, std::abs(int(out.constScanLine(y)[x]) - 128));
    QVERIFY2(worst <= 6, qPrintable(QString::number(worst)));

    cv::Mat aliased;
    // The same input goes through OpenCV's fixed-footprint Lanczos, which proves this picture
    // really does trip a kernel that does not widen when shrinking.
    cv::resize(view(board), aliased, cv::Size(97, 103), 0, 0, cv::INTER_LANCZOS4);
    double lo = 0, hi = 0;
    cv::minMaxLoc(aliased, &lo, &hi);
    QVERIFY(hi - lo > 40);  // the check above would catch a plain kernel
}

void ImagingResampleTest::linear_ramp_keeps_its_centres() {
    // Halving a ramp: output pixel j covers input pixels 2j and 2j+1, whose mean is 4j + 1. A
    // half-pixel shift would move every value by 1 to 2 levels.
    QImage ramp(128, 4, QImage::Format_Grayscale8);
    for (int y = 0; y < ramp.height(); ++y)
        for (int x = 0; x < ramp.width(); ++x)
            ramp.scanLine(y)[x] = uchar(2 * x);
    const QImage out = resize_lanczos(ramp, {64, 4});
    // Only row 2 is read because all rows are equal. Columns 0–3 and 60–63 are skipped because
    // there the kernel reaches past the image edge. For example, j = 10 covers inputs 20 and 21,
    // holding 40 and 42, whose mean is 41 = 4·10 + 1.
    for (int j = 4; j < 60; ++j)
        QCOMPARE(int(out.constScanLine(2)[j]), 4 * j + 1);
}

void ImagingResampleTest::window_equals_full_resize_then_crop() {
    const QImage src = noise({301, 203});
    for (const QSize scaled : {QSize(170, 110), QSize(301, 150), QSize(640, 203), QSize(301, 203)}) {
        // The window starts at (13, 7) and is at most 100 × 80, trimmed so it stays inside. At 170
        // × 110 it is 100 × 80, and 13 + 100 ≤ 170. The 301 × 203 case checks that a same-size
        // "resize" windows correctly too.
        const QRect window(13, 7, std::min(100, scaled.width() - 20), std::min(80, scaled.height() - 10));
        const QImage full = resize_lanczos(src, scaled);
        const QImage part = resize_lanczos(src, scaled, window);
        QCOMPARE(part.size(), window.size());
        // The comparison is bit-for-bit, so the windowed path must use exactly the same weights
        // and positions as the full resize, not merely similar ones.
        QCOMPARE(part, full.copy(window));
    }
}

// Each channel scales on its own, so a 4-channel picture (its own faster loop) gives, channel by channel,
// what its colours as RGB888 and its alpha as a grey picture give.
void ImagingResampleTest::four_channels_scale_as_three_and_one() {
    QImage src(301, 203, QImage::Format_ARGB32);
    uint32_t state = 777;
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            // Unlike noise(), alpha is left random, so the alpha channel carries varied data for
            // the one-channel comparison.
            src.setPixel(x, y, state);
        }
    const QImage colours = src.convertToFormat(QImage::Format_RGB888);
    QImage alpha(src.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            alpha.scanLine(y)[x] = uchar(qAlpha(src.pixel(x, y)));
    for (const QSize scaled :
         {QSize(170, 110), QSize(90, 203), QSize(640, 203), QSize(301, 150), QSize(1, 1)}) {
        const QImage four = resize_lanczos(src, scaled);
        const QImage three = resize_lanczos(colours, scaled);
        const QImage one = resize_lanczos(alpha, scaled);
        QCOMPARE(four.format(), QImage::Format_ARGB32);
        for (int y = 0; y < scaled.height(); ++y)
            for (int x = 0; x < scaled.width(); ++x) {
                const QRgb p = four.pixel(x, y);
                const uchar* c = three.constScanLine(y) + 3 * x;
                QCOMPARE(qRgb(qRed(p), qGreen(p), qBlue(p)), qRgb(c[0], c[1], c[2]));
                QCOMPARE(qAlpha(p), int(one.constScanLine(y)[x]));
            }
    }
}

QOVA_TEST_MAIN(ImagingResampleTest)
#include "test_imaging_resample.moc"
