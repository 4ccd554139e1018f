#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QVector>

// Images made inside the tests, plus the few byte-level files Qt cannot write itself.
namespace fixtures {

// A solid image, or one whose left and right halves differ (orientation checks).
QImage solid(QSize size, QColor color, QImage::Format format = QImage::Format_RGB32);
QImage halves(QSize size, QColor left, QColor right);

QByteArray png(const QImage& image);
QByteArray jpeg(const QImage& image, int quality = 92);
QByteArray progressive_jpeg(const QImage& image);

// A JPEG carrying an EXIF orientation tag (1..8) in an APP1 segment.
QByteArray jpeg_with_orientation(const QImage& image, int orientation);

// A well-formed PNG header claiming width x height, with an empty image stream behind it.
QByteArray png_header_only(int width, int height);

// A picture of `colours` palette entries (at most 256) with long runs and busy stretches, so run-length
// coding uses both of its modes.
QImage indexed(QSize size, int colours);

// BMP variants written byte by byte, for those QImageWriter does not make.
struct BmpOptions {
    int bits = 24;           // 1, 4 or 8 (the image is indexed), 16 (RGB565 bit fields), 24 or 32
    int header = 40;         // 12 (the old core header), 40, 108 or 124
    bool rle = false;        // RLE4 / RLE8 for 4 and 8 bits; the last row ends with the end-of-bitmap mark
    bool top_down = false;   // negative height
    bool size_image = true;  // false leaves the image size field 0, as many writers do
    int gap = 0;             // bytes between the palette and the pixels, which the pixel offset skips
    QByteArray rle_codes;    // with rle: written as they are instead of the image's pixels
};
QByteArray bmp(const QImage& image, const BmpOptions& options);

// A GIF of indexed frames sharing the first one's colour table; with extensions, a looping
// application block, a comment and a control block before each frame.
QByteArray gif(const QVector<QImage>& frames, bool extensions = false);

// PNG files built chunk by chunk, for the cases Qt's writer never produces. The file gets the
// signature and each chunk its length and checksum.
struct PngChunk {
    QByteArray type;
    QByteArray data;
};
QByteArray png_from_chunks(const QVector<PngChunk>& chunks);
// The chunks of a well-formed file.
QVector<PngChunk> png_chunks(const QByteArray& png);
QByteArray png_ihdr(int width, int height, int colour_type, int depth = 8, int interlace = 0);
// A zlib stream of `rows` rows of `row_bytes` random bytes, each led by the filter byte
// filters[y % size]: whatever the bytes, they unfilter to some picture.
QByteArray png_rows(int row_bytes, int rows, const QByteArray& filters, quint32 seed);

// Fuzzy colour compare for lossy files.
bool near(QRgb a, QColor b, int tolerance = 12);

}  // namespace fixtures
