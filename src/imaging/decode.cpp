#include "imaging/decode.h"

#include "imaging/png_reader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace imaging {
namespace {

void set_error(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Reads a device in blocks, one byte at a time for the marker walk below.
class ByteSource {
  public:
    explicit ByteSource(QIODevice* device) : device_(device) {}
    bool next(uchar* byte) {
        if (at_ == block_.size()) {
            block_ = device_->read(64 * 1024);
            at_ = 0;
            if (block_.isEmpty())
                return false;
        }
        *byte = uchar(block_.at(at_++));
        return true;
    }
    bool skip(qint64 count) {
        const qint64 buffered = qMin<qint64>(count, block_.size() - at_);
        at_ += int(buffered);
        count -= buffered;
        if (count == 0)
            return true;
        const qint64 target = device_->pos() + count;
        return target <= device_->size() && device_->seek(target);
    }

  private:
    QIODevice* device_;
    QByteArray block_;
    int at_ = 0;
};

// libjpeg pads a stream that ends early with grey rows and only warns, so a cut-off file would decode
// as a whole picture. Walks the segments and the entropy-coded data up to the end-of-image marker.
bool jpeg_reaches_end(QIODevice* device) {
    ByteSource in(device);
    uchar a = 0;
    uchar marker = 0;
    if (!in.next(&a) || !in.next(&marker) || a != 0xFF || marker != 0xD8)
        return false;
    bool have_marker = false;
    for (;;) {
        if (!have_marker) {
            if (!in.next(&a) || a != 0xFF)
                return false;
            do {
                if (!in.next(&marker))
                    return false;
            } while (marker == 0xFF);
        }
        have_marker = false;
        if (marker == 0xD9)
            return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        uchar hi = 0;
        uchar lo = 0;
        if (!in.next(&hi) || !in.next(&lo))
            return false;
        const int length = (hi << 8) | lo;
        if (length < 2 || !in.skip(length - 2))
            return false;
        if (marker != 0xDA)
            continue;
        // Scan data: 0xFF 0x00 is a stuffed byte and restart markers belong to the scan.
        for (;;) {
            if (!in.next(&a))
                return false;
            if (a != 0xFF)
                continue;
            do {
                if (!in.next(&marker))
                    return false;
            } while (marker == 0xFF);
            if (marker != 0x00 && !(marker >= 0xD0 && marker <= 0xD7)) {
                have_marker = true;
                break;
            }
        }
    }
}

// Whether the stream holds the whole picture; only formats whose decoder quietly fills in are checked.
bool stream_complete(QIODevice* device, qint64 start, const QByteArray& format) {
    if (format != "jpeg" && format != "jpg")
        return true;
    const qint64 after = device->pos();
    const bool complete = device->seek(start) && jpeg_reaches_end(device);
    device->seek(after);
    return complete;
}

QImage decode_with(QImageReader& reader, Exif exif, QString* error) {
    QIODevice* device = reader.device();
    const qint64 start = device->pos();
    reader.setAutoTransform(exif == Exif::Apply);
    const QSize size = reader.size();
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
    if (!stream_complete(device, start, format)) {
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
    QSize size = reader.size();
    if (size.isValid() && exif == Exif::Apply &&
        reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        size.transpose();
    return size;
}

}  // namespace imaging
