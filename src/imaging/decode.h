#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class QIODevice;

// Decoding with limits: the header is read first and anything above kMaxPixels counts as unreadable,
// so no decode can run out of memory on a hostile or broken file.
namespace imaging {

constexpr qint64 kMaxPixels = 100LL * 1000 * 1000;

// Whether the EXIF orientation is applied. Callers choose; there is no default on purpose.
enum class Exif { Apply, Ignore };

// Each returns a null image and sets *error (a short Chinese reason) when the data cannot be decoded.
QImage decode_file(const QString& path, Exif exif, QString* error = nullptr);
QImage decode_bytes(const QByteArray& bytes, Exif exif, QString* error = nullptr);
QImage decode_device(QIODevice* device, Exif exif, QString* error = nullptr);

// The size from the header alone (rotated when the orientation is applied and turns the picture
// sideways); invalid when the header does not read.
QSize header_size(const QString& path, Exif exif);

}  // namespace imaging
