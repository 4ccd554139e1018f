/*
 * Loads a picture file into a pixmap through the project's decoder with EXIF orientation, tells
 * whether QImageWriter can write the format an extension names, and saves an image through
 * QSaveFile so the target is replaced only by a successful commit. The three functions share no
 * state.
 */
#include "ui/widgets/image_files.h"

#include "imaging/decode.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

namespace image_files {

QPixmap load_pixmap(const QString& path) {
    if (path.isEmpty())
        return QPixmap();
    const QImage image = imaging::decode_file(path, imaging::Exif::Apply);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

bool can_write_suffix(const QString& suffix) {
    // Lower-casing matches the lower-case names QImageWriter reports, so "PNG" looks up "png"; an
    // empty suffix is refused before the lookup.
    const QByteArray format = suffix.toLower().toLatin1();
    return !format.isEmpty() && QImageWriter::supportedImageFormats().contains(format);
}

bool save_image(const QImage& image, const QString& path, QString* error) {
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QImageWriter writer(&file, format);
    if (!writer.write(image)) {
        if (error)
            *error = writer.errorString();
        // Discards the temporary file, so the existing target keeps its old contents.
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace image_files
