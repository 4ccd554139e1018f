#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The PNG writer behind encode_png for the common 8-bit pictures. The rows are filtered and deflated
// in stripes sized by the picture, on the threads the machine has. The stripes still form
// one zlib stream: each stripe is primed with the last 32 KiB before it, every stripe ends on a byte
// boundary with no final block (the last is followed by an empty one), and the Adler-32 checksums are
// combined. Each stripe is an IDAT chunk of its own.
namespace imaging {

// Whether write_png takes the picture: 8-bit grey, RGB32, ARGB32, RGB888, RGBX8888 and RGBA8888
// pictures without colour space, text or offset. The rest (palettes, 16-bit, premultiplied, metadata
// Qt's writer carries into its own chunks) stays with Qt's writer.
bool can_write_png(const QImage& image);

// The same colour type, bit depth and resolution chunk as Qt's writer gives the picture, libpng's
// adaptive row filters (per row the filter with the least sum of absolute signed bytes) and the
// deflate of png_deflate.h, with zlib at `level` (libpng's strategy) where it is needed. An empty
// array and *error on failure.
QByteArray write_png(const QImage& image, int level, QString* error = nullptr);

}  // namespace imaging
