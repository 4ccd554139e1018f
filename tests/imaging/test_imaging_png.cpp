// The PNG writer and reader against Qt's own (libpng underneath): every file the writer makes must read
// back through libpng to the pixels Qt's writer would have stored, and the reader must give exactly
// what Qt's reader gives, or decline and leave the file to it.
#include "image_fixtures.h"
#include "imaging/convert.h"
#include "imaging/cover.h"
#include "imaging/decode.h"
#include "imaging/encode.h"
#include "imaging/png_deflate.h"
#include "imaging/png_filter.h"
#include "imaging/png_reader.h"
#include "imaging/png_writer.h"
#include "imaging/resample.h"
#include "test_main.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <zlib.h>

#include <climits>
#include <cstring>
#include <random>
#include <set>

using fixtures::PngChunk;

namespace {

// Rows repeat with a period of seven, with noise on top, so deflate refers back across stripe
// boundaries and every row filter gets chosen somewhere.
QImage patterned(QSize size, QImage::Format format, quint32 seed) {
    QImage image(size, QImage::Format_ARGB32);
    std::mt19937 rng(seed);
    std::vector<QRgb> base(size_t(size.width()) * 7);
    for (QRgb& p : base)
        p = qRgba(int(rng() % 256), int(rng() % 256), int(rng() % 256), int(rng() % 256));
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = rng() % 8 == 0 ? QRgb(rng()) : base[size_t(y % 7) * size_t(size.width()) + size_t(x)];
    }
    return image.convertToFormat(format);
}

// A shaded picture with mild grain, the kind the engine writes most.
QImage shaded(QSize size, int grain, quint32 seed) {
    QImage image(size, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int n = grain > 0 ? int(rng() % uint32_t(2 * grain + 1)) - grain : 0;
            row[x] = qRgb(qBound(0, x * 255 / size.width() + n, 255),
                          qBound(0, y * 255 / size.height() + n, 255), qBound(0, 128 + n, 255));
        }
    }
    return image;
}

// Gaussian grain blurred as a lens and sensor leave it, over bands of colour: after the row filters
// few matches are worth their cost, and literal blocks win.
QImage blurred_grain(QSize size, quint32 seed) {
    cv::Mat grain(size.height(), size.width(), CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(grain, cv::RNG::NORMAL, cv::Scalar(128, 128, 128), cv::Scalar(12, 12, 12));
    cv::GaussianBlur(grain, grain, cv::Size(0, 0), 1.2);
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const cv::Vec3b* g = grain.ptr<cv::Vec3b>(y);
        for (int x = 0; x < size.width(); ++x)
            row[x] = qRgb((x * 255 / size.width() + g[x][0]) / 2, (y * 255 / size.height() + g[x][1]) / 2,
                          (x / 100 % 2 ? 60 : 0) + g[x][2] / 2);
    }
    return image;
}

// Bands of rows that each favour another deflate: blurred grain, flat colour, mild grain, repeated
// rows; the writer's pieces switch between them, and between stripes.
QImage mixed(QSize size, quint32 seed) {
    const QImage kinds[] = {blurred_grain(size, seed), QImage(), shaded(size, 1, seed + 1),
                            patterned(size, QImage::Format_RGB32, seed + 2)};
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        const int kind = (y / 37 + y / 101) % 4;
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (kind == 1)
            std::fill(row, row + size.width(), qRgb(200, 40, 90));
        else
            std::memcpy(row, kinds[kind].constScanLine(y), size_t(size.width()) * 4);
    }
    return image;
}

QByteArray qt_png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return bytes;
}

// The picture's RGBA bytes as Pillow reads the file; empty where Pillow is not installed.
QByteArray pillow_rgba(const QByteArray& png) {
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty())
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return {};
    QProcess p;
    p.start(python, {QStringLiteral("-c"),
                     QStringLiteral("import sys, io\n"
                                    "try:\n    from PIL import Image\nexcept ImportError:\n    sys.exit(3)\n"
                                    "im = Image.open(io.BytesIO(sys.stdin.buffer.read()))\n"
                                    "sys.stdout.buffer.write(im.convert('RGBA').tobytes())\n")});
    if (!p.waitForStarted(20000))
        return {};
    p.write(png);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

QByteArray rgba_bytes(const QImage& image) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QByteArray out;
    for (int y = 0; y < rgba.height(); ++y)
        out.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), rgba.width() * 4);
    return out;
}

// Read with Qt's reader alone.
QImage qt_read(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

std::optional<QImage> fast_read(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return imaging::read_png(&buffer, imaging::kMaxPixels);
}

// Everything of a decoded picture a caller can see.
void compare_pictures(const QImage& actual, const QImage& expected) {
    QCOMPARE(actual.format(), expected.format());
    QCOMPARE(actual.size(), expected.size());
    QCOMPARE(actual, expected);
    QCOMPARE(actual.dotsPerMeterX(), expected.dotsPerMeterX());
    QCOMPARE(actual.dotsPerMeterY(), expected.dotsPerMeterY());
    QCOMPARE(actual.colorSpace(), expected.colorSpace());
    QCOMPARE(actual.text(), expected.text());
}

QByteArray with_chunk_before(const QByteArray& png, const char* before, const PngChunk& extra) {
    QVector<PngChunk> chunks = fixtures::png_chunks(png);
    for (int i = 0; i < chunks.size(); ++i)
        if (chunks[i].type == before) {
            chunks.insert(i, extra);
            break;
        }
    return fixtures::png_from_chunks(chunks);
}

// IDAT data cut into pieces of `piece` bytes, each its own chunk.
QByteArray with_idat_pieces(const QByteArray& png, int piece) {
    QVector<PngChunk> out;
    QByteArray stream;
    for (const PngChunk& c : fixtures::png_chunks(png)) {
        if (c.type == "IDAT") {
            stream += c.data;
            continue;
        }
        if (c.type == "IEND")
            for (int at = 0; at < stream.size(); at += piece)
                out.push_back({"IDAT", stream.mid(at, piece)});
        out.push_back(c);
    }
    return fixtures::png_from_chunks(out);
}

QByteArray built(int width, int height, int colour_type, const QByteArray& filters, int bpp, quint32 seed) {
    return fixtures::png_from_chunks({{"IHDR", fixtures::png_ihdr(width, height, colour_type)},
                                      {"IDAT", fixtures::png_rows(width * bpp, height, filters, seed)},
                                      {"IEND", {}}});
}

// Byte i of a row under each filter (None, Sub, Up, Average, Paeth) as the format defines them.
void filtered_bytes(const uchar* cur, const uchar* prev, int i, int bpp, uchar* out) {
    const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int predicted[5] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
    for (int f = 0; f < 5; ++f)
        out[f] = uchar(cur[i] - predicted[f]);
}

// libpng's weight of a filtered byte: |signed byte|.
int weight_of(uchar v) {
    return v < 128 ? v : 256 - v;
}

// libpng's adaptive row filter, one byte at a time: per row the filter whose output has the least sum of
// |signed byte|, the first on a tie. `rows` are the file's unfiltered bytes, len a row.
QByteArray filtered_as_libpng(const QByteArray& rows, int len, int bpp) {
    QByteArray out;
    const QByteArray zeros(len, '\0');
    for (int at = 0; at < rows.size(); at += len) {
        const auto* cur = reinterpret_cast<const uchar*>(rows.constData() + at);
        const auto* prev =
            reinterpret_cast<const uchar*>(at ? rows.constData() + at - len : zeros.constData());
        QByteArray best;
        int best_sum = INT_MAX;
        for (int f = 0; f < 5; ++f) {
            QByteArray row(len + 1, char(f));
            int sum = 0;
            for (int i = 0; i < len; ++i) {
                uchar v[5];
                filtered_bytes(cur, prev, i, bpp, v);
                row[i + 1] = char(v[f]);
                sum += weight_of(v[f]);
            }
            if (sum < best_sum) {
                best_sum = sum;
                best = row;
            }
        }
        out += best;
    }
    return out;
}

// The inflated image data of a PNG.
QByteArray inflated_rows(const QByteArray& png, int size) {
    QByteArray stream;
    for (const PngChunk& c : fixtures::png_chunks(png))
        if (c.type == "IDAT")
            stream += c.data;
    QByteArray out(size + 1, '\0');
    uLongf n = uLongf(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &n,
                   reinterpret_cast<const Bytef*>(stream.constData()), uLong(stream.size())) != Z_OK)
        return {};
    out.resize(int(n));
    return out;
}

// Rows of every kind the filters' loops must get right: sums that tie, differences past +-127 whose
// Paeth distances saturate, and lengths that end inside a vector or before the first whole one.
QByteArray filter_fixture(const char* kind, int bytes, std::mt19937& rng) {
    QByteArray b(bytes, '\0');
    for (int i = 0; i < bytes; ++i) {
        const uint32_t r = rng();
        if (!std::strcmp(kind, "random"))
            b[i] = char(r);
        else if (!std::strcmp(kind, "extremes"))
            b[i] = char(r % 3 == 0 ? 0 : r % 3 == 1 ? 255 : 128);
        else if (!std::strcmp(kind, "flat, ties"))
            b[i] = char(100 + r % 2);
        else  // a gradient with grain
            b[i] = char(i / 3 + int(r % 7) - 3);
    }
    return b;
}

}  // namespace

class ImagingPngTest : public QObject {
    Q_OBJECT
  private slots:
    void written_files_read_back_as_qt_writes_them_data();
    void written_files_read_back_as_qt_writes_them();
    void a_4k_picture_reads_back_through_libpng();
    void any_thread_count_gives_the_same_pixels_data();
    void any_thread_count_gives_the_same_pixels();
    void pieces_join_into_one_deflate_stream_data();
    void pieces_join_into_one_deflate_stream();
    void mixed_pictures_read_back_alike_everywhere_data();
    void mixed_pictures_read_back_alike_everywhere();
    void row_filters_agree_on_every_machine_data();
    void row_filters_agree_on_every_machine();
    void every_paeth_neighbourhood_weighs_as_libpng();
    void written_rows_are_filtered_as_libpng_chooses_data();
    void written_rows_are_filtered_as_libpng_chooses();
    void files_stay_near_qt_writer_size_data();
    void files_stay_near_qt_writer_size();
    void other_pictures_keep_what_qt_writer_keeps_data();
    void other_pictures_keep_what_qt_writer_keeps();
    void reader_gives_qt_reader_picture_data();
    void reader_gives_qt_reader_picture();
    void reader_declines_what_it_does_not_vouch_for_data();
    void reader_declines_what_it_does_not_vouch_for();
    void reader_matches_qt_over_the_decode_corpus();
    void fits_made_while_decoding_match_fits_of_the_decoded_picture_data();
    void fits_made_while_decoding_match_fits_of_the_decoded_picture();
};

void ImagingPngTest::written_files_read_back_as_qt_writes_them_data() {
    QTest::addColumn<QImage>("image");
    const QImage::Format rgb = QImage::Format_RGB32;
    QTest::newRow("RGB32 1x1") << patterned({1, 1}, rgb, 1);
    QTest::newRow("RGB32 odd width") << patterned({33, 17}, rgb, 2);
    QTest::newRow("RGB888 odd width, padded rows") << patterned({35, 9}, QImage::Format_RGB888, 3);
    QTest::newRow("RGBX8888") << patterned({5, 5}, QImage::Format_RGBX8888, 4);
    QTest::newRow("ARGB32 with alpha") << patterned({33, 17}, QImage::Format_ARGB32, 5);
    QTest::newRow("RGBA8888 with alpha") << patterned({7, 3}, QImage::Format_RGBA8888, 6);
    QTest::newRow("grey odd width") << patterned({37, 11}, QImage::Format_Grayscale8, 7);
    QTest::newRow("one row") << patterned({1001, 1}, rgb, 8);
    QTest::newRow("one column") << patterned({1, 999}, rgb, 9);
    QTest::newRow("1000 wide, even height") << patterned({1000, 698}, rgb, 10);
    QTest::newRow("1000 wide, odd height") << patterned({1000, 699}, rgb, 11);
    QTest::newRow("grey stripes") << patterned({1500, 1400}, QImage::Format_Grayscale8, 12);
    QTest::newRow("RGBA stripes") << patterned({700, 800}, QImage::Format_ARGB32, 13);
    QImage dense = patterned({40, 30}, rgb, 14);
    dense.setDotsPerMeterX(11811);
    dense.setDotsPerMeterY(5906);
    QTest::newRow("resolution") << dense;
}

void ImagingPngTest::written_files_read_back_as_qt_writes_them() {
    QFETCH(QImage, image);
    QVERIFY(imaging::can_write_png(image));
    const QByteArray png = imaging::encode_png(image);
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    compare_pictures(qt_read(png), qt_read(qt_png(image)));
    compare_pictures(imaging::decode_bytes(png, imaging::Exif::Ignore), qt_read(png));
}

void ImagingPngTest::a_4k_picture_reads_back_through_libpng() {
    const QImage image = shaded({2160, 3840}, 3, 21);
    const QByteArray png = imaging::encode_png(image);
    int idat = 0;
    for (const PngChunk& c : fixtures::png_chunks(png))
        idat += c.type == "IDAT";
    QVERIFY(idat > 1);  // more than one chunk's worth
    const QImage back = qt_read(png);
    QCOMPARE(back.format(), QImage::Format_RGB32);
    QCOMPARE(back, image);
    QCOMPARE(imaging::decode_bytes(png, imaging::Exif::Ignore), image);
}

// The stripes follow the picture and the threads: one stripe on one thread, several of at least 64 KiB
// on more, none of fewer than one row. Every cut must leave the same file content.
void ImagingPngTest::any_thread_count_gives_the_same_pixels_data() {
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("one_chunk");
    const QImage::Format rgb = QImage::Format_RGB32;
    const QImage photo = shaded({1200, 1000}, 6, 51);
    QTest::newRow("one thread: one stripe") << photo << 1 << true;
    QTest::newRow("two threads") << photo << 2 << false;
    QTest::newRow("three threads, uneven stripes") << patterned({1001, 997}, rgb, 52) << 3 << false;
    QTest::newRow("eight threads, grey")
        << patterned({1500, 1400}, QImage::Format_Grayscale8, 53) << 8 << false;
    QTest::newRow("eight threads, RGBA") << patterned({700, 800}, QImage::Format_ARGB32, 54) << 8 << false;
    // Rows longer than the writer's piece, three stripes of one row each.
    QTest::newRow("stripes of one long row") << patterned({100000, 3}, rgb, 55) << 8 << false;
    QTest::newRow("too small to share") << patterned({64, 64}, rgb, 56) << 8 << true;
}

void ImagingPngTest::any_thread_count_gives_the_same_pixels() {
    QFETCH(QImage, image);
    QFETCH(int, threads);
    QFETCH(bool, one_chunk);
    const int before = cv::getNumThreads();
    cv::setNumThreads(threads);
    const QByteArray png = imaging::encode_png(image);
    cv::setNumThreads(before);
    int idat = 0;
    for (const PngChunk& c : fixtures::png_chunks(png))
        idat += c.type == "IDAT";
    QCOMPARE(idat == 1, one_chunk);
    compare_pictures(qt_read(png), qt_read(qt_png(image)));
    compare_pictures(imaging::decode_bytes(png, imaging::Exif::Ignore), qt_read(png));
}

// Runs of pieces deflated apart, each run primed with what came before it, inflate as one stream to
// the data: whichever deflate each piece gets, and across a switch between them.
void ImagingPngTest::pieces_join_into_one_deflate_stream_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("piece");
    QTest::addColumn<int>("run");  // pieces a run
    std::mt19937 rng(71);
    auto noise = [&](int n, int spread) {
        QByteArray b(n, Qt::Uninitialized);
        for (char& c : b)
            c = char(int(rng() % uint32_t(2 * spread + 1)) - spread);
        return b;
    };
    QTest::newRow("one byte") << QByteArray(1, 'x') << 1000 << 1;
    QTest::newRow("zeros") << QByteArray(300000, '\0') << 65536 << 3;
    QTest::newRow("random bytes") << noise(200000, 127) << 50000 << 2;
    QTest::newRow("mild grain") << noise(300000, 1) << 40000 << 100;
    QByteArray mixed;
    for (int i = 0; i < 12; ++i)
        mixed += i % 3 == 0 ? noise(30000, 40) : i % 3 == 1 ? QByteArray(30000, '\x07') : noise(30000, 1);
    mixed += mixed.left(90000);  // far back references into earlier runs
    QTest::newRow("kinds switching, pieces of one kind") << mixed << 30000 << 4;
    QTest::newRow("kinds switching inside pieces") << mixed << 45000 << 100;
    QTest::newRow("a run to each piece") << mixed << 30000 << 1;
    // A run longer than the pieces between two tries of zlib.
    QTest::newRow("ten pieces in a run") << noise(10 * 20000, 1) << 20000 << 10;
}

void ImagingPngTest::pieces_join_into_one_deflate_stream() {
    QFETCH(QByteArray, data);
    QFETCH(int, piece);
    QFETCH(int, run);
    const auto* in = reinterpret_cast<const uint8_t*>(data.constData());
    imaging::png::PieceDeflate deflater;
    std::vector<uint8_t> stream;
    for (int at = 0; at < data.size(); at += piece) {
        if (at / piece % run == 0) {
            const int take = std::min(at, 32768);
            QVERIFY(deflater.start(in + at - take, size_t(take), 6));
        }
        const size_t n = size_t(std::min(piece, data.size() - at));
        const size_t had = stream.size();
        stream.resize(had + imaging::png::PieceDeflate::bound(n));
        const size_t wrote = deflater.add(in + at, n, stream.data() + had);
        QVERIFY(wrote > 0);
        QVERIFY(wrote <= imaging::png::PieceDeflate::bound(n));
        stream.resize(had + wrote);
    }
    stream.insert(stream.end(), std::begin(imaging::png::PieceDeflate::kEnd),
                  std::end(imaging::png::PieceDeflate::kEnd));

    z_stream z{};
    QCOMPARE(inflateInit2(&z, -15), Z_OK);
    QByteArray out(data.size() + 16, '\0');
    z.next_in = stream.data();
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    QCOMPARE(rc, Z_STREAM_END);
    QCOMPARE(z.avail_in, uInt(0));  // nothing after the end
    out.resize(int(z.total_out));
    QCOMPARE(out.size(), data.size());
    QVERIFY(out == data);
}

// Pictures whose content changes every few rows, at thread counts that cut them differently, decode
// to the same pixels in Qt (libpng), the engine's reader and, where installed, Pillow.
void ImagingPngTest::mixed_pictures_read_back_alike_everywhere_data() {
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("threads");
    const QImage picture = mixed({900, 1300}, 81);
    QTest::newRow("one thread") << picture << 1;
    QTest::newRow("three threads") << picture << 3;
    QTest::newRow("eight threads") << picture << 8;
    QTest::newRow("odd width, RGBA") << mixed({333, 701}, 82).convertToFormat(QImage::Format_ARGB32) << 4;
    QTest::newRow("grey") << mixed({1001, 600}, 83).convertToFormat(QImage::Format_Grayscale8) << 2;
    QTest::newRow("1 x 1") << mixed({1, 1}, 84) << 8;
    QTest::newRow("1 x 500") << mixed({1, 500}, 85) << 8;
    QTest::newRow("500 x 1") << mixed({500, 1}, 86) << 8;
}

void ImagingPngTest::mixed_pictures_read_back_alike_everywhere() {
    QFETCH(QImage, image);
    QFETCH(int, threads);
    const int before = cv::getNumThreads();
    cv::setNumThreads(threads);
    const QByteArray png = imaging::encode_png(image);
    cv::setNumThreads(before);
    const QImage expected = qt_read(qt_png(image));
    compare_pictures(qt_read(png), expected);
    compare_pictures(imaging::decode_bytes(png, imaging::Exif::Ignore), expected);
    const QByteArray pillow = pillow_rgba(png);
    if (!pillow.isEmpty())
        QVERIFY(pillow == rgba_bytes(expected));
}

// Each kind of loop this machine runs (byte by byte, SSE2, AVX2) gives libpng's choice and bytes.
void ImagingPngTest::row_filters_agree_on_every_machine_data() {
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("len");
    QTest::addColumn<QByteArray>("rows");  // three rows
    std::mt19937 rng(91);
    for (const char* kind : {"random", "extremes", "flat, ties", "grain"})
        for (int bpp : {1, 3, 4})
            for (int pixels : {1, 2, 5, 10, 11, 16, 31, 33, 64, 97, 1001}) {
                const int len = pixels * bpp;
                QTest::addRow("%s, %d bytes a pixel, %d wide", kind, bpp, pixels)
                    << bpp << len << filter_fixture(kind, 3 * len, rng);
            }
}

void ImagingPngTest::row_filters_agree_on_every_machine() {
    QFETCH(int, bpp);
    QFETCH(int, len);
    QFETCH(QByteArray, rows);
    const QByteArray expected = filtered_as_libpng(rows, len, bpp);
    const QByteArray zeros(len, '\0');
    for (auto kernel :
         {imaging::png::Kernel::Bytes, imaging::png::Kernel::Sse2, imaging::png::Kernel::Avx2}) {
        if (!imaging::png::has_kernel(kernel))
            continue;
        QByteArray out(3 * (len + 1), '\0');
        for (int y = 0; y < 3; ++y) {
            const auto* cur = reinterpret_cast<const uint8_t*>(rows.constData() + y * len);
            const auto* prev =
                reinterpret_cast<const uint8_t*>(y ? rows.constData() + (y - 1) * len : zeros.constData());
            imaging::png::filter_row(kernel, bpp, cur, prev, len,
                                     reinterpret_cast<uint8_t*>(out.data()) + y * (len + 1));
        }
        QVERIFY2(out == expected, qPrintable(QStringLiteral("kernel %1").arg(int(kernel))));
    }
}

// A row in which every pair of bytes follows somewhere: 256 * 256 + 1 bytes (a de Bruijn sequence,
// made of the Lyndon words of length 1 and 2 in order, with its first byte again at the end).
std::vector<uchar> every_pair_in_turn() {
    std::vector<uchar> row;
    for (int first = 0; first < 256; ++first) {
        row.push_back(uchar(first));
        for (int second = first + 1; second < 256; ++second) {
            row.push_back(uchar(first));
            row.push_back(uchar(second));
        }
    }
    row.push_back(row.front());
    return row;
}

// Every neighbourhood Paeth can meet (left, above, above left: 256^3 of them), on every kind of loop this
// machine runs: Paeth's bytes and all five filters' weights as the format defines them. The row above
// holds every pair (above left, above) once; over the 256 rows each byte's left neighbour takes every
// value.
void ImagingPngTest::every_paeth_neighbourhood_weighs_as_libpng() {
    const std::vector<uchar> above = every_pair_in_turn();
    const int len = int(above.size());
    std::set<int> pairs;
    for (int i = 1; i < len; ++i)
        pairs.insert(above[size_t(i - 1)] << 8 | above[size_t(i)]);
    QCOMPARE(int(pairs.size()), 65536);
    std::vector<uchar> row(above.size()), expected_paeth(above.size()), paeth(above.size());
    for (int t = 0; t < 256; ++t) {
        for (int i = 0; i < len; ++i)
            row[size_t(i)] = uchar(i + t);
        uint32_t expected[5] = {};
        for (int i = 0; i < len; ++i) {
            uchar v[5];
            filtered_bytes(row.data(), above.data(), i, 1, v);
            for (int f = 0; f < 5; ++f)
                expected[f] += uint32_t(weight_of(v[f]));
            expected_paeth[size_t(i)] = v[4];
        }
        for (auto kernel :
             {imaging::png::Kernel::Bytes, imaging::png::Kernel::Sse2, imaging::png::Kernel::Avx2}) {
            if (!imaging::png::has_kernel(kernel))
                continue;
            uint32_t sums[5];
            imaging::png::weigh_row(kernel, 1, row.data(), above.data(), len, paeth.data(), sums);
            const QString where = QStringLiteral("kernel %1, rows %2").arg(int(kernel)).arg(t);
            QVERIFY2(paeth == expected_paeth, qPrintable(where));
            for (int f = 0; f < 5; ++f)
                QVERIFY2(sums[f] == expected[f], qPrintable(where + QStringLiteral(", filter %1").arg(f)));
        }
    }
}

// The file holds exactly libpng's filtered rows of the picture's bytes, however the writer converts
// the rows and cuts them into stripes and pieces.
void ImagingPngTest::written_rows_are_filtered_as_libpng_chooses_data() {
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("threads");
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGBX8888,
                                  QImage::Format_RGB888, QImage::Format_RGBA8888, QImage::Format_Grayscale8})
        for (int threads : {1, 3}) {
            const QImage image = mixed({333, 411}, 95).convertToFormat(format);
            QTest::addRow("format %d, %d threads", int(format), threads) << image << threads;
        }
    QTest::newRow("one pixel wide") << mixed({1, 300}, 96) << 3;
    QTest::newRow("rows longer than a piece") << patterned({50000, 9}, QImage::Format_RGB32, 97) << 3;
}

void ImagingPngTest::written_rows_are_filtered_as_libpng_chooses() {
    QFETCH(QImage, image);
    QFETCH(int, threads);
    const int before = cv::getNumThreads();
    cv::setNumThreads(threads);
    const QByteArray png = imaging::write_png(image, imaging::kPngCompressionLevel);
    cv::setNumThreads(before);
    const int bpp = imaging::png::file_bytes_per_pixel(image.format());
    const QImage file_bytes = image.convertToFormat(bpp == 1   ? QImage::Format_Grayscale8
                                                    : bpp == 3 ? QImage::Format_RGB888
                                                               : QImage::Format_RGBA8888);
    QByteArray rows;
    for (int y = 0; y < image.height(); ++y)
        rows.append(reinterpret_cast<const char*>(file_bytes.constScanLine(y)), image.width() * bpp);
    const QByteArray expected = filtered_as_libpng(rows, image.width() * bpp, bpp);
    QVERIFY(inflated_rows(png, expected.size()) == expected);
}

void ImagingPngTest::files_stay_near_qt_writer_size_data() {
    QTest::addColumn<QImage>("image");
    QTest::newRow("blurred grain") << blurred_grain({640, 960}, 34);
    QTest::newRow("bands of every kind") << mixed({640, 960}, 35);
    QTest::newRow("grainy") << shaded({640, 960}, 12, 31);
    QTest::newRow("smooth") << shaded({640, 960}, 1, 32);
    QTest::newRow("patterned") << patterned({640, 960}, QImage::Format_RGB32, 33);
}

void ImagingPngTest::files_stay_near_qt_writer_size() {
    QFETCH(QImage, image);
    const double ours = imaging::encode_png(image).size();
    const double qt = qt_png(image).size();
    QVERIFY2(ours <= qt * 1.05, qPrintable(QStringLiteral("%1 against %2 bytes").arg(ours).arg(qt)));
}

void ImagingPngTest::other_pictures_keep_what_qt_writer_keeps_data() {
    QTest::addColumn<QImage>("image");
    QImage palette = patterned({9, 9}, QImage::Format_RGB32, 41).convertToFormat(QImage::Format_Indexed8);
    QTest::newRow("palette") << palette;
    QTest::newRow("premultiplied") << patterned({9, 9}, QImage::Format_ARGB32_Premultiplied, 42);
    QImage spaced = patterned({9, 9}, QImage::Format_RGB32, 43);
    spaced.setColorSpace(QColorSpace::DisplayP3);
    QTest::newRow("colour space") << spaced;
    QImage texted = patterned({9, 9}, QImage::Format_RGB32, 44);
    texted.setText(QStringLiteral("Title"), QStringLiteral("garment"));
    QTest::newRow("text") << texted;
}

void ImagingPngTest::other_pictures_keep_what_qt_writer_keeps() {
    QFETCH(QImage, image);
    compare_pictures(qt_read(imaging::encode_png(image)), qt_read(qt_png(image)));
}

void ImagingPngTest::reader_gives_qt_reader_picture_data() {
    QTest::addColumn<QByteArray>("png");
    const QByteArray all_filters("\x00\x01\x02\x03\x04", 5);
    QTest::newRow("RGB, every filter") << built(61, 40, 2, all_filters, 3, 1);
    QTest::newRow("RGBA, every filter") << built(61, 40, 6, all_filters, 4, 2);
    QTest::newRow("grey, every filter") << built(61, 40, 0, all_filters, 1, 3);
    QTest::newRow("grey and alpha, every filter") << built(61, 40, 4, all_filters, 2, 4);
    QTest::newRow("one pixel wide") << built(1, 30, 2, all_filters, 3, 5);
    QTest::newRow("paeth rows only") << built(257, 64, 2, QByteArray(1, '\x04'), 3, 6);
    QTest::newRow("more rows than the ring holds") << built(100, 3000, 0, all_filters, 1, 7);
    QTest::newRow("a row longer than the ring") << built(100000, 4, 2, all_filters, 3, 8);
    const QByteArray plain = built(50, 20, 2, all_filters, 3, 9);
    QTest::newRow("image data in one-byte chunks") << with_idat_pieces(plain, 1);
    QTest::newRow("written by Qt") << qt_png(patterned({45, 23}, QImage::Format_ARGB32, 10));
    QTest::newRow("written by the engine")
        << imaging::encode_png(patterned({800, 700}, QImage::Format_RGB32, 11));
    QTest::newRow("sRGB") << with_chunk_before(plain, "IDAT", {"sRGB", QByteArray(1, '\0')});
    QTest::newRow("resolution") << with_chunk_before(plain, "IDAT",
                                                     {"pHYs", QByteArray("\0\0\x0e\xc4\0\0\x0e\xc4\x01", 9)});
    QTest::newRow("resolution without unit")
        << with_chunk_before(plain, "IDAT", {"pHYs", QByteArray("\0\0\0\x02\0\0\0\x03\0", 9)});
    const QByteArray texted = with_chunk_before(plain, "IDAT", {"tEXt", QByteArray("Title\0shirt", 11)});
    QTest::newRow("text before and after the image")
        << with_chunk_before(texted, "IEND", {"tEXt", QByteArray("Author\0qova", 11)});
    const QByteArray exif("MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
    QTest::newRow("orientation chunk") << with_chunk_before(plain, "IDAT", {"eXIf", exif});
    QTest::newRow("unknown ancillary chunk") << with_chunk_before(plain, "IEND", {"quUx", QByteArray("abc")});
}

// Every case is one the fast reader takes on; its picture is Qt's, whatever decode is asked for.
void ImagingPngTest::reader_gives_qt_reader_picture() {
    QFETCH(QByteArray, png);
    const QImage expected = qt_read(png);
    QVERIFY(!expected.isNull());
    const std::optional<QImage> fast = fast_read(png);
    QVERIFY(fast.has_value());
    compare_pictures(*fast, expected);
    compare_pictures(imaging::decode_bytes(png, imaging::Exif::Apply), expected);
}

void ImagingPngTest::reader_declines_what_it_does_not_vouch_for_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = built(50, 20, 2, QByteArray("\x00\x04", 2), 3, 1);
    const int iend = good.size() - 12;
    QTest::newRow("cut inside the image data") << good.left(iend / 2);
    QTest::newRow("no end chunk") << good.left(iend);
    QByteArray bad_idat_crc = good;
    bad_idat_crc[iend - 1] = char(bad_idat_crc[iend - 1] ^ 1);
    QTest::newRow("image data checksum") << bad_idat_crc;
    QByteArray bad_header_crc = good;
    bad_header_crc[8 + 8 + 13] = char(bad_header_crc[8 + 8 + 13] ^ 1);
    QTest::newRow("header checksum") << bad_header_crc;
    QByteArray bad_text = with_chunk_before(good, "IEND", {"tEXt", QByteArray("Title\0shirt", 11)});
    bad_text[bad_text.size() - 13] = char(bad_text[bad_text.size() - 13] ^ 1);
    QTest::newRow("text checksum") << bad_text;
    QTest::newRow("unknown filter") << built(50, 20, 2, QByteArray("\x01\x05", 2), 3, 2);
    const QByteArray rows = fixtures::png_rows(150, 20, QByteArray(1, '\0'), 3);
    QTest::newRow("too little image data")
        << fixtures::png_from_chunks({{"IHDR", fixtures::png_ihdr(50, 21, 2)}, {"IDAT", rows}, {"IEND", {}}});
    QTest::newRow("too much image data")
        << fixtures::png_from_chunks({{"IHDR", fixtures::png_ihdr(50, 19, 2)}, {"IDAT", rows}, {"IEND", {}}});
    QTest::newRow("bytes after the stream") << fixtures::png_from_chunks(
        {{"IHDR", fixtures::png_ihdr(50, 20, 2)}, {"IDAT", rows + "xyz"}, {"IEND", {}}});
    QTest::newRow("image data split by another chunk")
        << fixtures::png_from_chunks({{"IHDR", fixtures::png_ihdr(50, 20, 2)},
                                      {"IDAT", rows.left(40)},
                                      {"tEXt", QByteArray("a\0b", 3)},
                                      {"IDAT", rows.mid(40)},
                                      {"IEND", {}}});
    QTest::newRow("chunk type not of letters")
        << with_chunk_before(good, "IEND", {"q1uX", QByteArray("abc")});
    QTest::newRow("gamma") << with_chunk_before(good, "IDAT", {"gAMA", QByteArray("\0\0\xb1\x8f", 4)});
    QTest::newRow("transparency") << with_chunk_before(good, "IDAT", {"tRNS", QByteArray("\0\0\0\0\0\0", 6)});
    QTest::newRow("16-bit") << fixtures::png_from_chunks(
        {{"IHDR", fixtures::png_ihdr(25, 20, 2, 16)},
         {"IDAT", fixtures::png_rows(150, 20, QByteArray(1, '\0'), 4)},
         {"IEND", {}}});
    QTest::newRow("interlaced") << fixtures::png_from_chunks(
        {{"IHDR", fixtures::png_ihdr(50, 20, 2, 8, 1)}, {"IDAT", rows}, {"IEND", {}}});
    QTest::newRow("above the pixel limit") << fixtures::png_header_only(20000, 20000);
    QTest::newRow("zero width") << fixtures::png_header_only(0, 20);
    QTest::newRow("a JPEG") << fixtures::jpeg(fixtures::solid({8, 8}, Qt::red));
}

void ImagingPngTest::reader_declines_what_it_does_not_vouch_for() {
    QFETCH(QByteArray, bytes);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QVERIFY(!imaging::read_png(&buffer, imaging::kMaxPixels).has_value());
    QCOMPARE(buffer.pos(), qint64(0));  // Qt's reader starts where it would have
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    QCOMPARE(reader.read(), qt_read(bytes));
}

// Each corpus file is a choice byte and a picture.
void ImagingPngTest::reader_matches_qt_over_the_decode_corpus() {
    const QDir corpus(QStringLiteral(QOVA_SOURCE_DIR "/tests/fuzz/corpus/fuzz_picture_decode"));
    const QStringList names = corpus.entryList(QDir::Files);
    QVERIFY(!names.isEmpty());
    int taken = 0;
    for (const QString& name : names) {
        QFile file(corpus.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray picture = file.readAll().mid(1);
        const std::optional<QImage> fast = fast_read(picture);
        if (!fast)
            continue;  // Qt's reader alone would allocate whatever a lying header claims
        const QImage expected = qt_read(picture);
        QVERIFY2(!expected.isNull(), qPrintable(name));
        compare_pictures(*fast, expected);
        ++taken;
    }
    QVERIFY(taken >= 3);  // the well-formed PNGs are read, not all passed on
}

// A fit that scales rows while the decode goes on (on more than one thread) and one that scales the
// decoded picture give the same pixels, whichever pass comes first, and also where the reader gives up
// on the file after its rows were taken.
void ImagingPngTest::fits_made_while_decoding_match_fits_of_the_decoded_picture_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("target");
    const QSize small_target(540, 960);
    // 1200 x 2133 to 1080 x 1920 rounds so that the pass along the rows comes first, as for the relay's
    // results: that pass runs while the decode goes on. 2000 x 3000 to 540 x 960 scales both sides
    // exactly, and the pass down the columns leads.
    const QSize relay_like(1080, 1920);
    QTest::newRow("along the rows first") << qt_png(mixed({1200, 2133}, 101)) << relay_like;
    QTest::newRow("down the columns first") << qt_png(mixed({2000, 3000}, 102)) << small_target;
    QTest::newRow("with alpha") << qt_png(patterned({1200, 2133}, QImage::Format_ARGB32, 103)) << relay_like;
    QTest::newRow("first pass only a crop") << qt_png(mixed({1080, 2500}, 104)) << relay_like;
    QTest::newRow("smaller than the target") << qt_png(mixed({500, 900}, 105)) << small_target;
    QTest::newRow("grey") << qt_png(mixed({1200, 2133}, 106).convertToFormat(QImage::Format_Grayscale8))
                          << relay_like;
    QByteArray broken = imaging::encode_png(mixed({1200, 2133}, 107));
    const int iend = broken.size() - 12;
    broken[iend - 1] = char(broken[iend - 1] ^ 1);  // the last image data chunk's checksum
    QTest::newRow("declined after its rows were taken") << broken << relay_like;
    QTest::newRow("not a PNG") << fixtures::jpeg(mixed({700, 1200}, 108)) << small_target;
}

void ImagingPngTest::fits_made_while_decoding_match_fits_of_the_decoded_picture() {
    QFETCH(QByteArray, file);
    QFETCH(QSize, target);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
    out.close();

    QImage expected = imaging::to_rgb_or_rgba(imaging::decode_file(path, imaging::Exif::Apply));
    QSize scaled;
    QRect window;
    if (!expected.isNull() && imaging::cover_window(expected.size(), target, &scaled, &window))
        expected = imaging::resize_lanczos(expected, scaled, window);
    const int before = cv::getNumThreads();
    for (int threads : {1, 4}) {
        cv::setNumThreads(threads);
        QSize source;
        QString error;
        const QImage fitted = imaging::decode_covering(path, target, &source, &error);
        QCOMPARE(fitted.isNull(), expected.isNull());
        if (!expected.isNull()) {
            QCOMPARE(fitted, expected);
            QCOMPARE(fitted.dotsPerMeterX(), expected.dotsPerMeterX());
        } else {
            QVERIFY(!error.isEmpty());
        }
    }
    cv::setNumThreads(before);
}

QOVA_TEST_MAIN(ImagingPngTest)
#include "test_imaging_png.moc"
