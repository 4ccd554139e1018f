/*
 * Turns images into JPEG or PNG bytes, writes bytes to files, and converts to and from base64.
 * Both encoders end in the local encode helper, which runs Qt's image writer into an in-memory
 * buffer. PNG images that can_write_png accepts go to the striped writer instead. Failures give an
 * empty array, false or no value, with the reason passed through set_error.
 */
#include "imaging/encode.h"

#include "imaging/convert.h"
#include "imaging/error_out.h"
#include "imaging/png_writer.h"

#include <QBuffer>
#include <QImageWriter>
#include <QSaveFile>

namespace imaging {
namespace {

QByteArray encode(const QImage& image, const char* format, int quality, bool optimized, QString* error) {
    if (image.isNull()) {
        set_error(error, QStringLiteral("空图片无法编码"));
        return {};
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (optimized)
        writer.setOptimizedWrite(true);
    if (!writer.write(image)) {
        set_error(error, QStringLiteral("图片编码失败: %1").arg(writer.errorString()));
        return {};
    }
    return bytes;
}

}  // namespace

QByteArray encode_jpeg(const QImage& image, int quality, QString* error) {
    // The JPEG writer writes greyscale files for grey images; the peers expect three channels.
    return encode(to_rgb(image), "jpeg", quality, true, error);
}

QByteArray encode_png(const QImage& image, QString* error) {
    if (!image.isNull() && can_write_png(image))
        return write_png(image, kPngCompressionLevel, error);
    // Qt's PNG writer turns quality q into zlib level (100 - q) * 9 / 91; zlib's standard level is 6.
    constexpr int kZlibLevel = 6;
    // The +8 rounds the division up so the writer's truncating formula lands back on 6: (6*91+8)/9
    // = 61, so quality is 39, and (100-39)*9/91 = 549/91 = 6. Without it quality would be 40,
    // giving 540/91 = 5.
    const int quality = 100 - (kZlibLevel * 91 + 8) / 9;
    return encode(image, "png", quality, false, error);
}

bool write_file(const QString& path, const QByteArray& data, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        set_error(error, QStringLiteral("无法写入文件 %1: %2").arg(path, file.errorString()));
        return false;
    }
    // A short write counts as a failure too, and cancelWriting drops the temporary file.
    if (file.write(data) != data.size() || !file.commit()) {
        set_error(error, QStringLiteral("写入文件失败 %1: %2").arg(path, file.errorString()));
        file.cancelWriting();
        return false;
    }
    return true;
}

QByteArray to_base64(const QByteArray& data) {
    return data.toBase64();
}

std::optional<QByteArray> from_base64(const QByteArray& text) {
    QByteArray compact;
    compact.reserve(text.size());
    for (const char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v')
            continue;
        compact.append(c);
    }
    // Only whole groups of four characters pass, so base64 without its padding is refused.
    if (compact.size() % 4 != 0)
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

}  // namespace imaging
