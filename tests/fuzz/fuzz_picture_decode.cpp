// Picture decoding with the pixel gate: PNG, JPEG and anything else the readers take, truncated or
// with headers that lie about the size. Input: one choice byte, then the file.
#include "fuzz_support.h"

#include "imaging/decode.h"

#include <QBuffer>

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
    return 0;
}
