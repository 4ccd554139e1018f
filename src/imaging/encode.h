#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace imaging {

// Baseline JPEG in RGB (alpha dropped, greyscale and palette expanded) with optimised Huffman tables.
// An empty array and *error on failure.
QByteArray encode_jpeg(const QImage& image, int quality, QString* error = nullptr);

// zlib level of every PNG written. On fitted 4K results level 9 took 7 times as long for a file 5 %
// smaller (a noisy photograph) and 16 times as long for one 10 % smaller (a smooth render): 13 and 18 s
// against 1.9 and 1.2 s with the stripes on 8 threads. zlib's standard level it is.
constexpr int kPngCompressionLevel = 6;

// PNG with full deflate at kPngCompressionLevel: 8-bit grey, RGB and RGBA pictures through the
// striped writer (png_writer.h), the rest through Qt's. An empty array and *error on failure.
QByteArray encode_png(const QImage& image, QString* error = nullptr);

// Writes through a temporary file and a rename, so a failed write leaves an existing file as it was.
bool write_file(const QString& path, const QByteArray& data, QString* error = nullptr);

// Standard base64 without line breaks.
QByteArray to_base64(const QByteArray& data);

// Standard base64; ASCII white space is ignored, any other character outside the alphabet or bad
// padding makes the data undecodable (no value).
std::optional<QByteArray> from_base64(const QByteArray& text);

}  // namespace imaging
