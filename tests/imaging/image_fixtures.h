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
