// Picture decoding with the pixel gate: PNG, JPEG, BMP, GIF and anything else the readers take,
// truncated or with headers that lie about the size. Input: one choice byte, then the file. A file
// that decodes is also cut short at a few points: a cut that still decodes must show the whole
// file's picture, or a reader filled in what was missing and the cut went unnoticed.
#include "fuzz_support.h"

#include "imaging/decode.h"

#include <QBuffer>
#include <QImageReader>

#include <cstring>

namespace {

// The formats whose files are walked to their end before a picture is handed over.
bool checked_for_cuts(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    return format == "bmp" || format == "gif" || format == "png" || format == "jpeg";
}

// QImage's own compare looks indexed pixels up in the colour table unchecked, and a file may use
// indices past the end of its table.
bool same_picture(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format() || a.colorTable() != b.colorTable())
        return false;
    const size_t row = (size_t(a.width()) * size_t(a.depth()) + 7) / 8;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), row) != 0)
            return false;
    return true;
}

void check_cuts(const QByteArray& bytes, const QImage& whole, imaging::Exif exif, int chosen) {
    const int size = bytes.size();
    const int cuts[] = {size / 10, size / 2, size - size / 10, size - 1, int(qint64(size) * chosen / 64)};
    for (const int cut : cuts) {
        if (cut <= 0 || cut >= size)
            continue;
        QString error;
        const QImage part = imaging::decode_bytes(bytes.left(cut), exif, &error);
        if (part.isNull()) {
            if (error.isEmpty())
                fuzz::fail("a refused picture without a reason");
        } else if (!same_picture(part, whole)) {
            fuzz::fail("a cut picture decoded as whole");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t choice = in.byte();
    const imaging::Exif exif = (choice & 1) ? imaging::Exif::Apply : imaging::Exif::Ignore;
    QByteArray bytes = in.rest();

    QString error;
    QImage image;
    if (choice & 2) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        image = imaging::decode_device(&buffer, exif, &error);
    } else {
        image = imaging::decode_bytes(bytes, exif, &error);
    }
    if (image.isNull()) {
        if (error.isEmpty())
            fuzz::fail("a refused picture without a reason");
        return 0;
    }
    if (qint64(image.width()) * image.height() > imaging::kMaxPixels)
        fuzz::fail("a picture above the pixel gate was decoded");
    if (checked_for_cuts(bytes))
        check_cuts(bytes, image, exif, choice >> 2);
    return 0;
}
