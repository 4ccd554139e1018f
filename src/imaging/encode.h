#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace imaging {

// Baseline JPEG in RGB (alpha dropped, greyscale and palette expanded) with optimised Huffman tables.
// An empty array and *error on failure.
QByteArray encode_jpeg(const QImage& image, int quality, QString* error = nullptr);

// zlib level of every PNG the striped writer writes: the fastest deflate measured (bench_png_fit, on
// the writer's own filtered rows) whose files stay within 1.05 times those of Pillow and Qt's writer at
// level 6 on every picture tried. Levels 4 and 5 pass on fitted photographs (1-3 % larger) but not on
// fine grain (10-18 % larger); zlib's levels 1-3 and ISA-L's levels 0-3, though 4-30 times faster,
// are 9-33 % larger.
constexpr int kPngCompressionLevel = 6;

// PNG: 8-bit grey, RGB and RGBA pictures through the striped writer (png_writer.h) at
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
