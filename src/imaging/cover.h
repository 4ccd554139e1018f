#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

// A picture fitted to a result size: scaled with Lanczos to cover the target and cropped to its centre.
namespace imaging {

// The size a picture of `source` scales to so that it covers `target`, and the part of it kept (the
// centre); false when the picture is smaller than the target on either side (then it stays as it is).
bool cover_window(QSize source, QSize target, QSize* scaled, QRect* window);

// The picture in the file decoded (EXIF orientation applied) as 8-bit RGB or RGBA (to_rgb_or_rgba) and,
// where it covers `target`, scaled and cropped as cover_window says. On more than one thread the
// scaling of a PNG starts on the rows its decode has finished, while the decode goes on. The same
// pixels either way. *source_size gets the decoded picture's size; a null image and *error on failure.
QImage decode_covering(const QString& path, QSize target, QSize* source_size, QString* error = nullptr);

}  // namespace imaging
