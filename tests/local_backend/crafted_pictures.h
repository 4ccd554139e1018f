#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>

// Pictures an attacker would send the relay, made here from plain QImages: containers whose header
// names one size while the picture inside is another, and files that cost far more to decode than
// their bytes suggest.
namespace crafted {

inline QImage plain(int w, int h, QColor colour = QColor(120, 80, 200)) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

inline QByteArray encoded(const QImage& img, const char* format, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (progressive)
        writer.setProgressiveScanWrite(true);
    writer.write(img);
    return bytes;
}

// An icon whose directory says 16 x 16; the one picture inside is the PNG given, of any size.
inline QByteArray icon_holding(const QByteArray& png) {
    QByteArray ico;
    const auto little = [&ico](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            ico.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    little(0, 2);  // reserved
    little(1, 2);  // an icon
    little(1, 2);  // one picture
    little(16, 1);
    little(16, 1);
    little(0, 2);   // no palette, reserved
    little(1, 2);   // planes
    little(32, 2);  // bits per pixel
    little(static_cast<quint32>(png.size()), 4);
    little(22, 4);  // where the picture starts
    return ico + png;
}

// A small drawing that embeds the PNG `count` times as data URIs at its own size.
inline QByteArray svg_embedding(const QByteArray& png, int count, QSize size) {
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">";
    for (int i = 0; i < count; ++i)
        svg += "<image width=\"" + QByteArray::number(size.width()) + "\" height=\"" +
               QByteArray::number(size.height()) + "\" href=\"data:image/png;base64," + png.toBase64() +
               "\"/>";
    return svg + "</svg>";
}

inline QByteArray svg_of_rects(int count) {
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4096\" height=\"4096\">";
    for (int i = 0; i < count; ++i)
        svg += "<rect x=\"" + QByteArray::number(i % 4000) + "\" y=\"7\" width=\"90\" height=\"4000\"/>";
    return svg + "</svg>";
}

// A progressive JPEG whose last scan is repeated `extra` times: each copy is one more pass over the
// whole picture for its decoder, for a few hundred bytes.
inline QByteArray jpeg_with_extra_scans(const QImage& img, int extra) {
    const QByteArray jpeg = encoded(img, "jpeg", true);
    const int end = jpeg.lastIndexOf("\xFF\xD9");
    const int last_scan = jpeg.lastIndexOf("\xFF\xDA", end);
    const QByteArray scan = jpeg.mid(last_scan, end - last_scan);
    QByteArray out = jpeg.left(end);
    for (int i = 0; i < extra; ++i)
        out += scan;
    return out + "\xFF\xD9";
}

// The scans of a JPEG, as a decoder meets them.
inline int jpeg_scans(const QByteArray& jpeg) {
    return jpeg.count("\xFF\xDA");
}

// A one-pixel GIF.
inline QByteArray gif() {
    static const unsigned char bytes[] = {'G', 'I',  'F',  '8',  '9', 'a', 1, 0,   1, 0, 0x80, 0,
                                          0,   0xFF, 0xFF, 0xFF, 0,   0,   0, ',', 0, 0, 0,    0,
                                          1,   0,    1,    0,    0,   2,   2, 'D', 1, 0, ';'};
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace crafted
