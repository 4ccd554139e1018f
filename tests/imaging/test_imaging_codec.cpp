#include "image_fixtures.h"
#include "imaging/decode.h"
#include "imaging/encode.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

using namespace imaging;

class ImagingCodecTest : public QObject {
    Q_OBJECT
  private slots:
    void exif_is_applied_only_when_asked();
    void size_is_checked_before_decoding_data();
    void size_is_checked_before_decoding();
    void unreadable_files_report_a_reason();
    void cut_short_pictures_are_refused_data();
    void cut_short_pictures_are_refused();
    void strict_base64_data();
    void strict_base64();
    void jpeg_is_three_channel_and_optimised();
    void png_round_trip_is_lossless();
    void write_file_reports_a_refused_folder();
};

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
    QCOMPARE(header_size(path, Exif::Ignore), QSize(80, 40));
    QCOMPARE(header_size(path, Exif::Apply), QSize(40, 80));
    QCOMPARE(decode_file(path, Exif::Apply).size(), QSize(40, 80));
}

void ImagingCodecTest::size_is_checked_before_decoding_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("over_limit");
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
    QCOMPARE(error.contains(QStringLiteral("%1x%2").arg(width).arg(height)), over_limit);
}

void ImagingCodecTest::unreadable_files_report_a_reason() {
    QString error;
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
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 13) % 256, (x * y) % 256, (x ^ y) % 256));
    return image;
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
    QTest::newRow("jpeg whole") << baseline << true;
    QTest::newRow("jpeg with bytes after its end") << baseline + QByteArray(64, 'x') << true;
    QTest::newRow("jpeg half") << baseline.left(baseline.size() / 2) << false;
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
    const QImage from_bytes = decode_bytes(bytes, Exif::Ignore, &error);
    QCOMPARE(from_bytes.isNull(), !whole);
    QCOMPARE(error.isEmpty(), whole);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QCOMPARE(decode_file(path, Exif::Apply).isNull(), !whole);
    if (whole)
        QCOMPARE(from_bytes.size(), QSize(240, 160));
}

void ImagingCodecTest::strict_base64_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");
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
    QImage image(33, 17, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 7, y * 11, (x + y) * 3, 128 + x));
    const QByteArray png = encode_png(image);
    QVERIFY(png.startsWith("\x89PNG"));
    const QImage back = decode_bytes(png, Exif::Ignore).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(back, image);
}

void ImagingCodecTest::write_file_reports_a_refused_folder() {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("kept.bin"));
    QVERIFY(write_file(target, "first"));
    QString error;
    QVERIFY(!write_file(dir.filePath(QStringLiteral("missing/dir/x.bin")), "data", &error));
    QVERIFY(!error.isEmpty());
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("first"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.bin")});
}

QTEST_MAIN(ImagingCodecTest)
#include "test_imaging_codec.moc"
