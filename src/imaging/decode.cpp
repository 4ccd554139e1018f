#include "imaging/decode.h"

#include "imaging/complete.h"
#include "imaging/error_out.h"
#include "imaging/png_reader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace imaging {
namespace {

// A BMP stored top-down gives its height as negative; the picture is the same size either way.
QSize stored_size(QImageReader& reader) {
    QSize size = reader.size();
    if (size.width() > 0 && size.height() < 0)
        size.setHeight(-size.height());
    return size;
}

QImage decode_with(QImageReader& reader, Exif exif, QString* error) {
    QIODevice* device = reader.device();
    const qint64 start = device->pos();
    reader.setAutoTransform(exif == Exif::Apply);
    const QSize size = stored_size(reader);
    if (!size.isValid()) {
        set_error(error, reader.canRead() ? QStringLiteral("无法读取图片尺寸")
                                          : QStringLiteral("不是可识别的图片: %1").arg(reader.errorString()));
        return {};
    }
    if (qint64(size.width()) * size.height() > kMaxPixels) {
        set_error(error,
                  QStringLiteral("图片尺寸过大(%1x%2)，超过一亿像素").arg(size.width()).arg(size.height()));
        return {};
    }
    // Asked before the read: the reader forgets its format once the handler has run.
    const QByteArray format = reader.format();
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        set_error(error, QStringLiteral("图片解码失败: %1").arg(reader.errorString()));
        return {};
    }
    if (!stream_complete(device, start, format, &image)) {
        set_error(error, QStringLiteral("图片文件不完整，只能解码一部分"));
        return {};
    }
    return image;
}

}  // namespace

QImage decode_device(QIODevice* device, Exif exif, QString* error) {
    // The completeness check goes back over the stream, which a sequential device cannot do.
    if (device->isSequential())
        return decode_bytes(device->readAll(), exif, error);
    // Qt's reader does not turn PNGs either, so the orientation choice makes no difference there.
    if (std::optional<QImage> png = read_png(device, kMaxPixels))
        return *png;
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    return decode_with(reader, exif, error);
}

QImage decode_bytes(const QByteArray& bytes, Exif exif, QString* error) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return decode_device(&buffer, exif, error);
}

QImage decode_file(const QString& path, Exif exif, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        set_error(error, QStringLiteral("无法打开图片文件 %1: %2").arg(path, file.errorString()));
        return {};
    }
    return decode_device(&file, exif, error);
}

QSize header_size(const QString& path, Exif exif) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(exif == Exif::Apply);
    QSize size = stored_size(reader);
    if (size.isValid() && exif == Exif::Apply &&
        reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        size.transpose();
    return size;
}

}  // namespace imaging
