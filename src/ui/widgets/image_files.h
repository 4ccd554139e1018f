#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

// Reading and writing the pictures the designer widgets handle.
namespace image_files {

// The picture of a file with its EXIF orientation applied; null when the file does not read or is
// above the decoding limit (checked from the header, before decoding).
QPixmap load_pixmap(const QString& path);

// Whether pictures can be written in the format that the file name's extension names.
bool can_write_suffix(const QString& suffix);

// Writes the picture in the format of the path's extension through a temporary file, so a failed write
// leaves nothing half-written. False and *error on failure.
bool save_image(const QImage& image, const QString& path, QString* error = nullptr);

}  // namespace image_files
