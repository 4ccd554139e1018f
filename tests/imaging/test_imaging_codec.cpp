/*
 * Tests the imaging decode and encode functions with Qt's test framework: each private slot is a
 * test, and a slot ending in _data fills a table whose rows QTest feeds one at a time to the slot
 * of the same name without that suffix. Inputs come from the fixtures, which write whole, cut and
 * hand-built files in memory, and most tests check decode_bytes, decode_file and header_size on
 * the same bytes. The tests cover EXIF orientation, the pixel-count limit, refusal of truncated
 * files with a reason, run-length gaps in BMP, strict Base64, the JPEG and PNG encoders, and
 * write_file's handling of a failed write.
 */
#include "image_fixtures.h"
#include "imaging/decode.h"
#include "imaging/encode.h"
#include "test_main.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

using namespace imaging;

// QTest runs the slots in declaration order, calling each _data slot to build the rows for its
// test.
class ImagingCodecTest : public QObject {
    Q_OBJECT
  private slots:
    void exif_is_applied_only_when_asked();
    void size_is_checked_before_decoding_data();
    void size_is_checked_before_decoding();
    void unreadable_files_report_a_reason();
    void cut_short_pictures_are_refused_data();
    void cut_short_pictures_are_refused();
    void every_format_refuses_a_cut_file_data();
    void every_format_refuses_a_cut_file();
    void run_length_gaps_are_palette_entry_0_data();
    void run_length_gaps_are_palette_entry_0();
    void strict_base64_data();
    void strict_base64();
    void jpeg_is_three_channel_and_optimised();
    void png_round_trip_is_lossless();
    void write_file_reports_a_refused_folder();
};

// Orientation 6 swaps width and height, so 80 by 40 becomes 40 by 80; a tolerance of 40 leaves
// room for JPEG loss.
void ImagingCodecTest::exif_is_applied_only_when_asked() {
    // Stored landscape, left half red; orientation 6 turns it a quarter clockwise, so red ends on top.
    const QByteArray bytes =
        fixtures::jpeg_with_orientation(fixtures::halves({80, 40}, Qt::red, Qt::blue), 6);

    const QImage stored = decode_bytes(bytes, Exif::Ignore);
    QCOMPARE(stored.size(), QSize(80, 40));
    QVERIFY(fixtures::near(stored.pixel(5, 20), Qt::red, 40));

    const QImage turned = decode_bytes(bytes, Exif::Apply);
    QCOMPARE(turned.size(), QSize(40, 80));
    QVERIFY(fixtures::near(turned.pixel(20, 5), Qt::red, 40));
    QVERIFY(fixtures::near(turned.pixel(20, 75), Qt::blue, 40));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("turned.png"));  // misnamed on purpose
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    // These pass only if the readers go by the JPEG content rather than the .png suffix.
    QCOMPARE(header_size(path, Exif::Ignore), QSize(80, 40));
    QCOMPARE(header_size(path, Exif::Apply), QSize(40, 80));
    QCOMPARE(decode_file(path, Exif::Apply).size(), QSize(40, 80));
}

void ImagingCodecTest::size_is_checked_before_decoding_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("over_limit");
    // 10000 x 10000 is exactly 100,000,000 pixels and passes, while 10001 x 10000 is 100,010,000
    // and is refused, so the limit is inclusive.
    QTest::newRow("20000 x 20000") << 20000 << 20000 << true;
    QTest::newRow("just above 100 MP") << 10001 << 10000 << true;
    QTest::newRow("exactly 100 MP passes the gate") << 10000 << 10000 << false;
}

void ImagingCodecTest::size_is_checked_before_decoding() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, over_limit);
    QString error;
    const QImage image = decode_bytes(fixtures::png_header_only(width, height), Exif::Apply, &error);
    QVERIFY(image.isNull());  // the pixel stream is empty either way
    // Only a refusal by size names the dimensions as WxH, such as 20000x20000; below the limit
    // decoding still fails on the empty stream, but with some other message.
    QCOMPARE(error.contains(QStringLiteral("%1x%2").arg(width).arg(height)), over_limit);
}

void ImagingCodecTest::unreadable_files_report_a_reason() {
    QString error;
    // Text and empty input must both fail with a reason, a missing file's message must name its
    // path, and header_size must give an invalid size.
    QVERIFY(decode_bytes("definitely not an image", Exif::Ignore, &error).isNull());
    QVERIFY(!error.isEmpty());
    error.clear();
    QVERIFY(decode_bytes(QByteArray(), Exif::Ignore, &error).isNull());
    QVERIFY(!error.isEmpty());
    error.clear();
    QVERIFY(decode_file(QStringLiteral("/nonexistent/x.png"), Exif::Ignore, &error).isNull());
    QVERIFY(error.contains(QStringLiteral("/nonexistent/x.png")));
    QVERIFY(!header_size(QStringLiteral("/nonexistent/x.png"), Exif::Apply).isValid());
}

namespace {
// Busy pixels: they compress badly, so encoded data is long (and a JPEG's holds stuffed 0xFF bytes).
QImage busy_picture(QSize size) {
    // Red rises with x and y, green is their product and blue their XOR, each wrapped into 0 to
    // 255, so neighbouring pixels differ.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 13) % 256, (x * y) % 256, (x ^ y) % 256));
    return image;
}

// A file holding bytes, for the paths that read from disk; empty when it cannot be written.
QString file_holding(const QTemporaryDir& dir, const QByteArray& bytes) {
    // The same name is used on every call, so a directory holds one such file.
    const QString path = dir.filePath(QStringLiteral("picture"));
    QFile f(path);
    // A short write counts as failure, so a caller that checks for an empty path never reads a
    // partial file.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? path : QString();
}
}  // namespace

void ImagingCodecTest::cut_short_pictures_are_refused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("whole");
    const QImage image = busy_picture({240, 160});
    const QByteArray baseline = fixtures::jpeg(image);
    const QByteArray progressive = fixtures::progressive_jpeg(image);
    const QByteArray with_exif = fixtures::jpeg_with_orientation(image, 1);  // carries its own segment
    const QByteArray png = fixtures::png(image);
    // Whole files, even with 64 junk bytes after the end, must decode; halves, fractions and a
    // 400-byte cut must not.
    QTest::newRow("jpeg whole") << baseline << true;
    QTest::newRow("jpeg with bytes after its end") << baseline + QByteArray(64, 'x') << true;
    QTest::newRow("jpeg half") << baseline.left(baseline.size() / 2) << false;
    // The last two bytes of a JPEG are its end-of-image marker.
    QTest::newRow("jpeg without its end marker") << baseline.left(baseline.size() - 2) << false;
    QTest::newRow("jpeg cut inside the header") << baseline.left(400) << false;
    QTest::newRow("progressive jpeg whole") << progressive << true;
    QTest::newRow("progressive jpeg cut") << progressive.left(progressive.size() * 3 / 4) << false;
    QTest::newRow("jpeg with exif whole") << with_exif << true;
    QTest::newRow("jpeg with exif cut") << with_exif.left(with_exif.size() * 2 / 3) << false;
    QTest::newRow("png whole") << png << true;
    QTest::newRow("png half") << png.left(png.size() / 2) << false;
}

// A decoder that fills missing rows and only warns would hand over a picture that is partly invented.
void ImagingCodecTest::cut_short_pictures_are_refused() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, whole);
    QString error;
    // The image must be null, and the error non-empty, exactly when the file is cut.
    const QImage from_bytes = decode_bytes(bytes, Exif::Ignore, &error);
    QCOMPARE(from_bytes.isNull(), !whole);
    QCOMPARE(error.isEmpty(), whole);

    QTemporaryDir dir;
    const QString path = file_holding(dir, bytes);
    QVERIFY(!path.isEmpty());
    QCOMPARE(decode_file(path, Exif::Apply).isNull(), !whole);
    // A whole decode keeps the 240 by 160 size of the source.
    if (whole)
        QCOMPARE(from_bytes.size(), QSize(240, 160));
}

namespace {
QByteArray written(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Qt's own writer with default settings; the result of write() is not checked.
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

// A whole file and what it shows, then the same file ending early at several points (and, where the
// format has one, just before its end mark): the cuts must all be refused.
void add_cuts(const QString& name, const QByteArray& file, const QImage& shows, int tolerance = 0,
              int end_mark = 0) {
    // Each call adds six or seven rows: the whole file and the file with 16 zero bytes appended
    // expect shows within tolerance, and every cut expects a null image, with tolerance 0 unused.
    QTest::newRow(qPrintable(name + QStringLiteral(" whole"))) << file << shows << tolerance;
    QTest::newRow(qPrintable(name + QStringLiteral(" with bytes after its end")))
        << file + QByteArray(16, '\0') << shows << tolerance;
    // For a 1000-byte file the cuts keep 100, 500 and 900 bytes.
    for (const int percent : {10, 50, 90})
        QTest::newRow(qPrintable(name + QStringLiteral(" cut to %1%").arg(percent)))
            << file.left(file.size() * percent / 100) << QImage() << 0;
    QTest::newRow(qPrintable(name + QStringLiteral(" without its last byte")))
        << file.chopped(1) << QImage() << 0;
    // end_mark is the length of the format's closing mark, 2 for the RLE end-of-bitmap code and 12
    // for PNG's empty IEND chunk; 1 is skipped because the last-byte row already covers it.
    if (end_mark > 1)
        QTest::newRow(qPrintable(name + QStringLiteral(" without its end mark")))
            << file.chopped(end_mark) << QImage() << 0;
}
}  // namespace

void ImagingCodecTest::every_format_refuses_a_cut_file_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QImage>("shows");  // null: refused
    QTest::addColumn<int>("tolerance");
    // An odd width, so every row of a BMP carries padding.
    const QImage rgb = busy_picture({61, 37});
    // Palettes of 2, 16 and 256 colours match the 1-, 4- and 8-bit layouts that use them.
    const QImage two = fixtures::indexed({61, 37}, 2);
    const QImage sixteen = fixtures::indexed({61, 37}, 16);
    const QImage full = fixtures::indexed({61, 37}, 256);
    using fixtures::BmpOptions;
    // Sets only depth and header size; every other field keeps its BmpOptions default.
    const auto options = [](int bits, int header = 40) {
        BmpOptions o;
        o.bits = bits;
        o.header = header;
        return o;
    };

    add_cuts(QStringLiteral("bmp written by Qt"), written(rgb, "bmp"), rgb);
    add_cuts(QStringLiteral("bmp 24-bit"), fixtures::bmp(rgb, options(24)), rgb);
    add_cuts(QStringLiteral("bmp 32-bit"), fixtures::bmp(rgb, options(32)), rgb);
    add_cuts(QStringLiteral("bmp 1-bit"), fixtures::bmp(two, options(1)), two);
    add_cuts(QStringLiteral("bmp 4-bit"), fixtures::bmp(sixteen, options(4)), sixteen);
    add_cuts(QStringLiteral("bmp 8-bit"), fixtures::bmp(full, options(8)), full);
    // RGB565 keeps 5 or 6 bits a channel, so decoded values can be several units off; a tolerance
    // of 8 allows for it.
    add_cuts(QStringLiteral("bmp RGB565"), fixtures::bmp(rgb, options(16)), rgb, 8);
    add_cuts(QStringLiteral("bmp RGB565 V4 header"), fixtures::bmp(rgb, options(16, 108)), rgb, 8);
    add_cuts(QStringLiteral("bmp 32-bit V5 header"), fixtures::bmp(rgb, options(32, 124)), rgb);
    add_cuts(QStringLiteral("bmp 8-bit V5 header"), fixtures::bmp(full, options(8, 124)), full);
    // A core header brings a full 16-entry palette of three-byte entries.
    add_cuts(QStringLiteral("bmp core header"), fixtures::bmp(sixteen, options(4, 12)), sixteen);
    BmpOptions top_down = options(24);
    top_down.top_down = true;
    add_cuts(QStringLiteral("bmp top-down"), fixtures::bmp(rgb, top_down), rgb);
    // top_down keeps its flag, so only the depth changes.
    top_down.bits = 1;
    add_cuts(QStringLiteral("bmp 1-bit top-down"), fixtures::bmp(two, top_down), two);
    BmpOptions no_size = options(24);
    no_size.size_image = false;
    add_cuts(QStringLiteral("bmp without image size"), fixtures::bmp(rgb, no_size), rgb);
    BmpOptions gap = options(8);
    gap.gap = 50;
    // The 50 zero bytes lie between palette and pixels, so the pixels are found only through the
    // recorded offset.
    add_cuts(QStringLiteral("bmp with a gap before its pixels"), fixtures::bmp(full, gap), full);
    BmpOptions rle = options(8);
    rle.rle = true;
    add_cuts(QStringLiteral("bmp RLE8"), fixtures::bmp(full, rle), full, 0, 2);
    rle.bits = 4;
    // rle stays set, so this is RLE4 on the 16-colour picture.
    add_cuts(QStringLiteral("bmp RLE4"), fixtures::bmp(sixteen, rle), sixteen, 0, 2);
    const QImage strip = busy_picture({1, 20000});
    // 20000 rows of one 24-bit pixel, each padded from 3 to 4 bytes, give 80000 pixel bytes.
    add_cuts(QStringLiteral("bmp 1 x 20000 strip"), fixtures::bmp(strip, options(24)), strip);

    add_cuts(QStringLiteral("gif"), fixtures::gif({full}), full);
    add_cuts(QStringLiteral("gif with extension blocks"), fixtures::gif({full}, true), full);
    // Every frame shares full's colour table, and the animated file is compared with full, its
    // first frame.
    add_cuts(QStringLiteral("animated gif"), fixtures::gif({full, sixteen, two}, true), full);

    add_cuts(QStringLiteral("png"), fixtures::png(rgb), rgb, 0, 12);
}

// Readers that fill a cut file with invented rows and report success would hand over a picture that is
// partly made up; the whole files must still decode to what was written.
void ImagingCodecTest::every_format_refuses_a_cut_file() {
    QFETCH(QByteArray, bytes);
    QFETCH(QImage, shows);
    QFETCH(int, tolerance);
    QString error;
    // Ignore keeps the stored layout so pixels compare one for one.
    const QImage decoded = decode_bytes(bytes, Exif::Ignore, &error);
    if (shows.isNull()) {
        QVERIFY(decoded.isNull());
        QVERIFY2(!error.isEmpty(), "a refusal gives its reason");
    } else {
        QVERIFY2(!decoded.isNull(), qPrintable(error));
        QCOMPARE(decoded.size(), shows.size());
        // Both sides go to RGB32 so indexed and 565 results compare as plain colours.
        const QImage got = decoded.convertToFormat(QImage::Format_RGB32);
        const QImage want = shows.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x)
                if (!fixtures::near(got.pixel(x, y), want.pixel(x, y), tolerance))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 differs").arg(x).arg(y)));
    }

    // From a file too, which the reader seeks in, and its header alone.
    QTemporaryDir dir;
    const QString path = file_holding(dir, bytes);
    QVERIFY(!path.isEmpty());
    // No file here carries orientation data, so Apply yields the same size as Ignore.
    QCOMPARE(decode_file(path, Exif::Apply).isNull(), shows.isNull());
    // header_size is checked only for whole files.
    if (!shows.isNull())
        QCOMPARE(header_size(path, Exif::Apply), shows.size());
}

void ImagingCodecTest::run_length_gaps_are_palette_entry_0_data() {
    QTest::addColumn<bool>("top_down");
    QTest::newRow("bottom-up") << false;
    QTest::newRow("top-down") << true;
}

// Codes that move, end a row early and end the bitmap early leave pixels unwritten; the reader would
// leave whatever its memory held there.
void ImagingCodecTest::run_length_gaps_are_palette_entry_0() {
    QFETCH(bool, top_down);
    // Only the colour table and size of palette are used, since the codes replace its pixels,
    // which are never set; unwritten pixels must come out as entry 0, red.
    QImage palette(6, 4, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)});
    fixtures::BmpOptions o;
    o.bits = 8;
    o.rle = true;
    o.top_down = top_down;
    // The byte count 24 is given because the codes contain zero bytes, which would otherwise end
    // the string.
    o.rle_codes = QByteArray(
        "\x06\x01\x00\x00"                          // G G G G G G
        "\x02\x02\x00\x02\x02\x00\x02\x03\x00\x00"  // B B, move 2 right, W W
        "\x03\x01\x00\x02\x00\x01"                  // G G G, move a row down (x stays 3)
        "\x01\x02\x00\x01",                         // B, end of bitmap
        24);
    // In the order the file stores them.
    const QStringList rows = {QStringLiteral("GGGGGG"), QStringLiteral("BBRRWW"), QStringLiteral("GGGRRR"),
                              QStringLiteral("RRRBRR")};
    const QHash<QChar, QRgb> colour = {{QLatin1Char('R'), qRgb(255, 0, 0)},
                                       {QLatin1Char('G'), qRgb(0, 255, 0)},
                                       {QLatin1Char('B'), qRgb(0, 0, 255)},
                                       {QLatin1Char('W'), qRgb(255, 255, 255)}};
    {
        // Freed memory full of a pattern, so unwritten pixels would show it.
        std::vector<QByteArray> dirt;
        for (int i = 0; i < 64; ++i)
            dirt.emplace_back(6 * 1024, '\x5a');
    }
    QString error;
    const QImage decoded = decode_bytes(fixtures::bmp(palette, o), Exif::Ignore, &error);
    QVERIFY2(!decoded.isNull(), qPrintable(error));
    QCOMPARE(decoded.size(), QSize(6, 4));
    for (int r = 0; r < 4; ++r)
        for (int x = 0; x < 6; ++x) {
            // Bottom-up files store the bottom row first, so stored row r is image row 3 - r
            // there.
            const int y = top_down ? r : 3 - r;
            QCOMPARE(decoded.pixel(x, y), colour.value(rows[r][x]));
        }
}

void ImagingCodecTest::strict_base64_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");
    // Line breaks are accepted and empty text gives an empty result, not a refusal; missing
    // padding, a character outside the alphabet, the URL-safe letters and padding in the middle
    // are refused.
    QTest::newRow("plain") << QByteArray("aGVsbG8=") << true << QByteArray("hello");
    QTest::newRow("line breaks") << QByteArray("aGVs\r\nbG8=\n") << true << QByteArray("hello");
    QTest::newRow("empty") << QByteArray() << true << QByteArray();
    QTest::newRow("missing padding") << QByteArray("aGVsbG8") << false << QByteArray();
    QTest::newRow("foreign character") << QByteArray("aGV$bG8=") << false << QByteArray();
    QTest::newRow("url-safe alphabet") << QByteArray("-_-_") << false << QByteArray();
    QTest::newRow("padding inside") << QByteArray("aG==bG8=") << false << QByteArray();
}

void ImagingCodecTest::strict_base64() {
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);
    // from_base64 returns an optional that holds no value on refusal.
    const auto decoded = from_base64(text);
    QCOMPARE(decoded.has_value(), ok);
    if (ok)
        QCOMPARE(*decoded, bytes);
}

void ImagingCodecTest::jpeg_is_three_channel_and_optimised() {
    const QImage grey = fixtures::solid({64, 48}, QColor(90, 90, 90), QImage::Format_Grayscale8);
    const QByteArray from_grey = encode_jpeg(grey, 90);
    QCOMPARE(decode_bytes(from_grey, Exif::Ignore).format(), QImage::Format_RGB32);  // not a greyscale JPEG

    QImage clear(64, 48, QImage::Format_ARGB32);
    clear.fill(QColor(200, 40, 40, 0));
    const QImage decoded = decode_bytes(encode_jpeg(clear, 90), Exif::Ignore);
    QVERIFY(fixtures::near(decoded.pixel(10, 10), QColor(200, 40, 40)));  // alpha dropped, colour kept

    // A busy 256 by 256 picture compresses badly, so encode_jpeg's saving over Qt's writer at the
    // same quality of 90 shows in the byte counts.
    const QImage noisy = busy_picture({256, 256});
    QByteArray plain;
    QBuffer buffer(&plain);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    QVERIFY(writer.write(noisy));
    QVERIFY(encode_jpeg(noisy, 90).size() < plain.size());
}

void ImagingCodecTest::png_round_trip_is_lossless() {
    // Values never wrap: x * 7 reaches 224, y * 11 reaches 176, (x + y) * 3 reaches 144 and alpha
    // 128 + x reaches 160, with partial alpha checking that it survives.
    QImage image(33, 17, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 7, y * 11, (x + y) * 3, 128 + x));
    const QByteArray png = encode_png(image);
    QVERIFY(png.startsWith("\x89PNG"));
    // Converting back to ARGB32 lets QCOMPARE check format, size and every pixel against the
    // source.
    const QImage back = decode_bytes(png, Exif::Ignore).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(back, image);
}

void ImagingCodecTest::write_file_reports_a_refused_folder() {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("kept.bin"));
    QVERIFY(write_file(target, "first"));
    QString error;
    // A write into folders that do not exist must fail with a reason, leave the earlier file as
    // written, and leave no other file in the directory.
    QVERIFY(!write_file(dir.filePath(QStringLiteral("missing/dir/x.bin")), "data", &error));
    QVERIFY(!error.isEmpty());
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("first"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.bin")});
}

QOVA_TEST_MAIN(ImagingCodecTest)
#include "test_imaging_codec.moc"
