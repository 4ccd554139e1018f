/*
 * Builds inputs for the pattern tests: pictures drawn with QPainter, PNG files saved to disk,
 * deliberately broken image bytes, JSON read from files and a sample set of body measurements.
 * Broken PNGs are assembled from length-prefixed chunks, each ending in a checksum, so a decoder
 * accepts the header and fails only on the pixel data.
 */
#include "pattern_fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTest>
#include <QtEndian>

namespace pattern_fixtures {

namespace {

quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= static_cast<quint8>(c);
        for (int k = 0; k < 8; ++k) {
            // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is XORed in only for set bits.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

QByteArray chunk(const char* type, const QByteArray& data) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(data.size()), out.data());
    // The checksum covers the type and data but not the length field.
    const QByteArray body = QByteArray(type) + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(body), crc.data());
    return out + body + crc;
}

}  // namespace

QImage tshirt_image(QImage::Format format) {
    // Drawing always happens in RGB32; only the result is converted, so every format gets
    // identical shapes.
    QImage image(400, 500, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QColor cloth(40, 60, 110);
    // QRect from two points is inclusive: this strip is 60 pixels wide (170 to 229) and 10 tall.
    painter.fillRect(QRect(QPoint(170, 50), QPoint(229, 59)), cloth);
    painter.fillRect(QRect(QPoint(80, 60), QPoint(319, 159)), cloth);
    painter.fillRect(QRect(QPoint(130, 160), QPoint(269, 449)), cloth);
    painter.end();
    return image.convertToFormat(format);
}

QImage half_box_image() {
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The inclusive corners give a 101 by 61 box.
    painter.fillRect(QRect(QPoint(50, 20), QPoint(150, 80)), QColor(30, 30, 30));
    return image;
}

QString save_png(const QString& dir, const QString& name, const QImage& image) {
    const QString path = QDir(dir).filePath(name);
    if (!image.save(path, "PNG")) {
        qFatal("cannot save test picture %s", qPrintable(path));
    }
    return path;
}

QByteArray png_without_pixels(int width, int height) {
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(width), header.data());
    qToBigEndian<quint32>(static_cast<quint32>(height), header.data() + 4);
    header[8] = 8;  // bit depth
    header[9] = 2;  // RGB
    // IDAT holds plain text rather than zlib data, so decoding fails after the header parses.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", "not deflate data") +
           chunk("IEND", {});
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // An unreadable file yields empty bytes, so read_json then parses empty text.
        return {};
    }
    return file.readAll();
}

pattern::ordered_json read_json(const QString& path) {
    return pattern::ordered_json::parse(read_file(path).toStdString());
}

QByteArray cut_short(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format)) {
        qFatal("cannot encode %s", format);
    }
    // Keeps the first 60 percent, rounded down: 1000 bytes become 600.
    return bytes.left(bytes.size() * 6 / 10);
}

void write_raw(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write counts as a failure, just as a failed open does.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
}

pattern::BodySpec example_body() {
    pattern::BodySpec body;
    body.bust_cm = 88;
    body.waist_cm = 70;
    body.hip_cm = 94;
    body.shoulder_cm = 38;
    body.height_cm = 165;
    return body;
}

}  // namespace pattern_fixtures
