#include "image_fixtures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <cstdint>
#include <cstdlib>

namespace fixtures {
namespace {

QByteArray encode(const QImage& image, const char* format, int quality, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

uint32_t crc32(const QByteArray& data) {
    uint32_t crc = 0xffffffffu;
    for (const char ch : data) {
        crc ^= uint8_t(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

void put32(QByteArray& out, uint32_t v) {
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

void chunk(QByteArray& out, const char* type, const QByteArray& data) {
    put32(out, uint32_t(data.size()));
    QByteArray typed(type, 4);
    typed += data;
    out += typed;
    put32(out, crc32(typed));
}

}  // namespace

QImage solid(QSize size, QColor color, QImage::Format format) {
    QImage image(size, format);
    image.fill(color);
    return image;
}

QImage halves(QSize size, QColor left, QColor right) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(right);
    QPainter p(&image);
    p.fillRect(0, 0, size.width() / 2, size.height(), left);
    return image;
}

QByteArray png(const QImage& image) {
    return encode(image, "png", -1);
}

QByteArray jpeg(const QImage& image, int quality) {
    return encode(image, "jpeg", quality);
}

QByteArray progressive_jpeg(const QImage& image) {
    return encode(image, "jpeg", 92, true);
}

QByteArray jpeg_with_orientation(const QImage& image, int orientation) {
    const QByteArray plain = jpeg(image);
    // Little-endian TIFF with one IFD entry: Orientation (0x0112), SHORT, count 1.
    QByteArray exif("Exif\0\0", 6);
    exif += QByteArray("II\x2a\x00\x08\x00\x00\x00", 8);
    exif += QByteArray("\x01\x00", 2);
    exif += QByteArray("\x12\x01\x03\x00\x01\x00\x00\x00", 8);
    exif.append(char(orientation)).append('\0').append('\0').append('\0');
    exif += QByteArray("\x00\x00\x00\x00", 4);
    QByteArray segment("\xff\xe1", 2);
    const int length = exif.size() + 2;
    segment.append(char(length >> 8)).append(char(length & 0xff));
    segment += exif;
    return plain.left(2) + segment + plain.mid(2);
}

QByteArray png_header_only(int width, int height) {
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    put32(ihdr, uint32_t(width));
    put32(ihdr, uint32_t(height));
    ihdr.append(char(8)).append(char(2)).append('\0').append('\0').append('\0');  // 8-bit RGB
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    chunk(out, "IEND", QByteArray());
    return out;
}

QByteArray png_from_chunks(const QVector<PngChunk>& chunks) {
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    for (const PngChunk& c : chunks)
        chunk(out, c.type.constData(), c.data);
    return out;
}

QVector<PngChunk> png_chunks(const QByteArray& png) {
    QVector<PngChunk> chunks;
    for (int at = 8; at + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const uchar*>(png.constData() + at);
        const int length =
            int((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
        chunks.push_back({png.mid(at + 4, 4), png.mid(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

QByteArray png_ihdr(int width, int height, int colour_type, int depth, int interlace) {
    QByteArray ihdr;
    put32(ihdr, uint32_t(width));
    put32(ihdr, uint32_t(height));
    ihdr.append(char(depth)).append(char(colour_type)).append('\0').append('\0').append(char(interlace));
    return ihdr;
}

QByteArray png_rows(int row_bytes, int rows, const QByteArray& filters, quint32 seed) {
    QByteArray raw;
    raw.reserve((row_bytes + 1) * rows);
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < rows; ++y) {
        raw.append(filters.at(y % filters.size()));
        for (int i = 0; i < row_bytes; ++i) {
            state = state * 1664525u + 1013904223u;
            raw.append(char(state >> 24));
        }
    }
    return qCompress(raw, 6).mid(4);  // qCompress puts the length in front of the zlib stream
}

bool near(QRgb a, QColor b, int tolerance) {
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

}  // namespace fixtures
