#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace imaging {

// Baseline JPEG in RGB (alpha dropped, greyscale and palette expanded) with optimised Huffman tables.
// An empty array and *error on failure.
QByteArray encode_jpeg(const QImage& image, int quality, QString* error = nullptr);

// zlib level of the striped writer's fallback deflate (png_deflate.h), for the pieces where matches pay
// and ISA-L's are too few: below 6, fine grain comes out 10-18 % larger than Qt's writer's files.
constexpr int kPngCompressionLevel = 6;

// PNG: 8-bit grey, RGB and RGBA pictures through the striped writer (png_writer.h) with
// kPngCompressionLevel, the rest through Qt's writer at zlib's standard level. An empty array and *error on
// failure.
QByteArray encode_png(const QImage& image, QString* error = nullptr);

// Writes through a temporary file and a rename, so a failed write leaves an existing file as it was.
bool write_file(const QString& path, const QByteArray& data, QString* error = nullptr);

// Standard base64 without line breaks.
QByteArray to_base64(const QByteArray& data);

// Standard base64; ASCII white space is ignored, any other character outside the alphabet or bad
// padding makes the data undecodable (no value).
std::optional<QByteArray> from_base64(const QByteArray& text);

}  // namespace imaging
