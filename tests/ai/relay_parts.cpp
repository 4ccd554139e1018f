/*
 * Reduces a relay request captured by the loopback peer to strings that tests can compare. The
 * helpers walk the parts of its first content, read each image part's header for its size and
 * recover its JPEG quality, and treat the last non-image part as the prompt. jpeg_quality_of finds
 * the quality by matching the file's quantisation tables against the tables Qt writes at every
 * quality; those are built once, on first use. The remaining helpers check line lists for ordered
 * or forbidden content and write test pictures.
 */
#include "relay_parts.h"

#include "image_fixtures.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

namespace {

// The payloads of every DQT segment, in file order.
QByteArray quant_tables(const QByteArray& jpeg) {
    QByteArray out;
    int i = 2;  // after SOI
    // The loop stops at the first byte that does not start a marker, or when fewer than four bytes
    // remain.
    while (i + 4 <= jpeg.size() && uchar(jpeg[i]) == 0xFF) {
        const uchar marker = uchar(jpeg[i + 1]);
        // The big-endian length counts its own two bytes, so the payload is length - 2 bytes
        // starting at i + 4. For a DQT of length 67 that is 65 bytes, and the next marker sits at
        // i + 69.
        const int length = (uchar(jpeg[i + 2]) << 8) | uchar(jpeg[i + 3]);
        if (marker == 0xDB)
            out += jpeg.mid(i + 4, length - 2);
        if (marker == 0xDA)  // start of scan: no tables after it
            break;
        i += 2 + length;
    }
    return out;
}

QVariantList parts_of(const LoopbackPeer::Request& request) {
    const QVariantList contents = request.json().toMap().value(QStringLiteral("contents")).toList();
    return contents.value(0).toMap().value(QStringLiteral("parts")).toList();
}

}  // namespace

int jpeg_quality_of(const QByteArray& jpeg) {
    const QByteArray tables = quant_tables(jpeg);
    if (tables.isEmpty())
        return -1;
    static QList<QByteArray> reference;  // the tables Qt's writer emits at each quality
    // Filled once per process by encoding the same 8x8 probe at qualities 1..100, giving the table
    // set that each quality produces.
    if (reference.isEmpty()) {
        const QImage probe = fixtures::solid({8, 8}, QColor(90, 140, 200));
        for (int q = 1; q <= 100; ++q)
            reference << quant_tables(fixtures::jpeg(probe, q));
    }
    int found = -1;
    for (int q = 1; q <= 100; ++q) {
        if (reference[q - 1] != tables)
            continue;
        // A second quality with identical tables makes the answer ambiguous.
        if (found != -1)
            return -1;
        found = q;
    }
    return found;
}

QStringList part_shapes(const LoopbackPeer::Request& request) {
    const QVariantList parts = parts_of(request);
    QStringList shapes;
    for (int i = 0; i < parts.size(); ++i) {
        const QVariantMap part = parts[i].toMap();
        if (part.contains(QStringLiteral("inlineData"))) {
            const QVariantMap data = part.value(QStringLiteral("inlineData")).toMap();
            const QByteArray bytes = QByteArray::fromBase64(data.value(QStringLiteral("data")).toByteArray());
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            // size() reads only the header. A PNG carries no DQT segments and shows up as q-1.
            const QSize size = QImageReader(&buffer).size();
            shapes << QStringLiteral("%1 %2x%3 q%4")
                          .arg(data.value(QStringLiteral("mimeType")).toString())
                          .arg(size.width())
                          .arg(size.height())
                          .arg(jpeg_quality_of(bytes));
        } else if (i == parts.size() - 1) {
            shapes << QStringLiteral("prompt");
        } else {
            shapes << QStringLiteral("text:") + part.value(QStringLiteral("text")).toString();
        }
    }
    return shapes;
}

QString prompt_of(const LoopbackPeer::Request& request) {
    const QVariantList parts = parts_of(request);
    return parts.isEmpty() ? QString() : parts.last().toMap().value(QStringLiteral("text")).toString();
}

QStringList prompt_lines(const LoopbackPeer::Request& request) {
    // An empty prompt splits into a single empty line.
    return prompt_of(request).split(QLatin1Char('\n'));
}

QString missing_in_order(const QStringList& lines, const QStringList& expected) {
    int at = 0;
    for (const QString& want : expected) {
        // A greedy scan: each match moves past the matched line, so a repeated expected line needs
        // a repeated line. Example: lines a, b, c with expected c, a finds c, then runs off the
        // end looking for a.
        while (at < lines.size() && lines[at] != want)
            ++at;
        if (at == lines.size())
            return QStringLiteral("missing or out of order: %1\nin:\n%2")
                .arg(want, lines.join(QLatin1Char('\n')));
        ++at;
    }
    return QString();
}

QString present_prefix(const QStringList& lines, const QStringList& prefixes) {
    // Lines are scanned in order, so the first line that any prefix hits is returned.
    for (const QString& line : lines)
        for (const QString& prefix : prefixes)
            if (line.startsWith(prefix))
                return line;
    return QString();
}

QString save_png(const QImage& image, const QString& path) {
    // The format is fixed to PNG whatever the path's extension; on failure the result is an empty
    // string.
    QImageWriter writer(path, "png");
    return writer.write(image) ? path : QString();
}

QString wide_picture(const QString& name, QColor color) {
    return save_png(fixtures::solid({2400, 60}, color), name);
}

QString jpeg_shape(int side, int quality) {
    // Example: side 1000 and quality 80 give image/jpeg 1000x25 q80.
    return QStringLiteral("image/jpeg %1x%2 q%3").arg(side).arg(side / 40).arg(quality);
}
