#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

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

// Fuzzy colour compare for lossy files.
bool near(QRgb a, QColor b, int tolerance = 12);

}  // namespace fixtures
