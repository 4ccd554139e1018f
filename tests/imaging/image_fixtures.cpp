/*
 * Builds test images and the encoded files fed to the imaging decoder: Qt's QImageWriter makes the
 * ordinary PNG and JPEG files, while BMP, GIF, hand-made PNG chunks and an EXIF-tagged JPEG are
 * assembled byte by byte. Small big- and little-endian integer writers and a CRC-32 underlie the
 * hand-built formats; chunk() frames each PNG chunk, rle_row() turns one row of palette indexes
 * into BMP run-length codes, and gif_pixels() turns an indexed frame into GIF image data. bmp()
 * and gif() produce the pixel data before the headers, whose sizes and offsets depend on it. No
 * function keeps state between calls.
 */
#include "image_fixtures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <cstdint>
#include <cstdlib>

namespace fixtures {
namespace {

// Writes the image into an in-memory buffer; the result of write() is not checked, so the caller
// gets whatever bytes the writer produced. A quality of -1, as png() passes, leaves the writer's
// default.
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

// Bitwise reflected CRC-32, the checksum each PNG chunk ends with: the register starts at all ones
// and is inverted at the end.
uint32_t crc32(const QByteArray& data) {
    uint32_t crc = 0xffffffffu;
    for (const char ch : data) {
        crc ^= uint8_t(ch);
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

// Big-endian, as PNG lengths, sizes and checksums are stored; each char cast keeps only the low
// eight bits of its shift.
void put32(QByteArray& out, uint32_t v) {
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// The length field counts only the data, but the checksum covers the four type bytes plus the
// data, which is why they are joined in typed first. type must point at four readable bytes.
void chunk(QByteArray& out, const char* type, const QByteArray& data) {
    put32(out, uint32_t(data.size()));
    QByteArray typed(type, 4);
    typed += data;
    out += typed;
    put32(out, crc32(typed));
}

void put_le16(QByteArray& out, int v) {
    out.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}

// Low half first, so 40 becomes the bytes 28 00 00 00.
void put_le32(QByteArray& out, qint64 v) {
    put_le16(out, int(v & 0xffff));
    put_le16(out, int((v >> 16) & 0xffff));
}

// One row of run-length codes: runs of three or more as runs, busy stretches as literal pixels.
QByteArray rle_row(const QVector<int>& v, bool four_bit) {
    QByteArray out;
    const int n = v.size();
    // Counts how many values from i on equal v[i], capped at 255 because the count must fit one
    // byte.
    const auto run_at = [&](int i) {
        int run = 1;
        while (i + run < n && run < 255 && v[i + run] == v[i])
            ++run;
        return run;
    };
    for (int i = 0; i < n;) {
        const int run = run_at(i);
        int literal = 0;
        // A literal stretch grows over positions where no run of three starts, up to 255 pixels;
        // run < 3 does not change inside the loop and only skips it when a run is already there.
        while (run < 3 && i + literal < n && literal < 255 && run_at(i + literal) < 3)
            ++literal;
        // Absolute mode needs at least three pixels because a zero byte followed by 0, 1 or 2 is
        // an escape code, so one or two busy pixels go out as a run of length run_at(i). In
        // four-bit mode the value fills both nibbles so every pixel of the run gets it.
        if (run >= 3 || literal < 3) {
            out.append(char(run)).append(char(four_bit ? v[i] << 4 | v[i] : v[i]));
            i += run;
            continue;
        }
        // For 5 5 5 1 2 3 7 7 the loop first writes 03 05, then from i = 3 finds no run of three
        // in the last five values and writes 00 05 01 02 03 07 07 and one pad byte.
        out.append('\0').append(char(literal));
        QByteArray bytes;
        for (int k = 0; k < literal; ++k) {
            if (!four_bit)
                bytes.append(char(v[i + k]));
            else if (k % 2 == 0)
                bytes.append(char(v[i + k] << 4));
            else
                bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) | v[i + k]);
        }
        out += bytes;
        // Each literal stretch must end on a 16-bit boundary, hence the pad after an odd number of
        // data bytes.
        if (bytes.size() % 2)
            out.append('\0');
        i += literal;
    }
    return out;
}

// LZW with literal codes only, restarted before the codes would grow past nine bits.
QByteArray gif_pixels(const QImage& frame) {
    QByteArray packed;
    quint32 bits = 0;
    int held = 0;
    // Packs 9-bit codes least significant bit first; held counts the bits waiting in bits, never
    // above 16 since fewer than eight remain after each flush.
    const auto code = [&](int c) {
        bits |= quint32(c) << held;
        for (held += 9; held >= 8; held -= 8, bits >>= 8)
            packed.append(char(bits & 0xff));
    };
    // 256 is the clear code and 257 the end code for a minimum code size of 8; each pixel index is
    // written as its own code.
    code(256);
    int since_clear = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            // since_clear counts the clear plus the pixels after it, so at most 249 pixel codes
            // follow each clear; with one table entry added per code after the first, the table
            // stops at 506 entries, short of the 512 that would need ten-bit codes.
            if (++since_clear == 250) {
                code(256);
                since_clear = 1;
            }
            code(frame.pixelIndex(x, y));
        }
    code(257);
    // Flushes the last partial byte, whose unused high bits are zero.
    if (held > 0)
        packed.append(char(bits & 0xff));
    QByteArray out(1, char(8));  // LZW minimum code size
    // Image data goes out in sub-blocks of at most 255 bytes, each led by its length; the zero
    // byte appended below is the empty block that ends them.
    for (int at = 0; at < packed.size(); at += 255) {
        const QByteArray block = packed.mid(at, 255);
        out.append(char(block.size())).append(block);
    }
    return out.append('\0');
}

}  // namespace

QImage solid(QSize size, QColor color, QImage::Format format) {
    QImage image(size, format);
    image.fill(color);
    return image;
}

// Fills everything with right, then paints the left width / 2 columns, so 80 wide gives columns 0
// to 39 left and an odd width leaves the middle column right.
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

// Inserts the APP1 segment right after the first two bytes, the start-of-image marker, so it
// precedes every segment Qt wrote.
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
    // The segment length is big-endian and counts its own two bytes plus the payload, but not the
    // marker.
    const int length = exif.size() + 2;
    segment.append(char(length >> 8)).append(char(length & 0xff));
    segment += exif;
    return plain.left(2) + segment + plain.mid(2);
}

// Width and height are written as given, with no limit, so the header can claim far more pixels
// than the image stream holds; chunk() adds matching checksums.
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

// Colour entries come from three linear formulas taken modulo 256, and every pixel index is taken
// modulo colours, so it always falls inside the table.
QImage indexed(QSize size, int colours) {
    QImage image(size, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < colours; ++i)
        table.append(qRgb((i * 83 + 20) % 256, (i * 151 + 90) % 256, (i * 47 + 200) % 256));
    image.setColorTable(table);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // Cells of 9 by 5 pixels alternate like a checkerboard: x 0 to 8 on rows 0 to 4 is
            // busy, with indexes changing pixel by pixel, while x 9 to 17 on those rows is calm,
            // one value per row, giving runs of 9.
            const bool busy = (x / 9 + y / 5) % 2 == 0;
            image.setPixel(x, y, uint(busy ? (x * 7 + y * 3 + x * y) % colours : (y / 3) % colours));
        }
    return image;
}

// Builds the pixel data first, because the header records its size and the pixel offset depends on
// everything written before it.
QByteArray bmp(const QImage& image, const BmpOptions& o) {
    const int w = image.width();
    const int h = image.height();
    QByteArray pixels = o.rle_codes;
    // The loop condition makes a non-empty rle_codes skip all encoding, so those bytes become the
    // pixel data unchanged.
    for (int i = 0; i < h && o.rle_codes.isEmpty(); ++i) {
        // Without top_down the bottom image row is stored first.
        const int y = o.top_down ? i : h - 1 - i;
        if (o.rle) {
            QVector<int> values;
            for (int x = 0; x < w; ++x)
                values.append(image.pixelIndex(x, y));
            pixels += rle_row(values, o.bits == 4);
            // Each RLE row ends with the end-of-line escape, the last row with end-of-bitmap
            // instead.
            pixels += QByteArray(i == h - 1 ? "\0\1" : "\0\0", 2);
            continue;
        }
        // Rows are padded to a multiple of four bytes: 61 pixels at 24 bits need 183 bytes, and
        // (1464 + 31) / 32 * 4 gives 184.
        QByteArray row((w * o.bits + 31) / 32 * 4, '\0');
        for (int x = 0; x < w; ++x) {
            const QRgb c = image.pixel(x, y);
            switch (o.bits) {
                case 1:
                    // Leftmost pixel in the high bit; any nonzero index sets the bit, so only
                    // indexes 0 and 1 stay distinct.
                    row[x / 8] = char(row.at(x / 8) | (image.pixelIndex(x, y) ? 0x80 >> (x % 8) : 0));
                    break;
                case 4:
                    row[x / 2] = char(row.at(x / 2) | image.pixelIndex(x, y) << (x % 2 ? 0 : 4));
                    break;
                case 8:
                    row[x] = char(image.pixelIndex(x, y));
                    break;
                case 16: {
                    // Keeps the top 5, 6 and 5 bits of red, green and blue, stored low byte first.
                    const int v = (qRed(c) >> 3) << 11 | (qGreen(c) >> 2) << 5 | qBlue(c) >> 3;
                    row[2 * x] = char(v & 0xff);
                    row[2 * x + 1] = char(v >> 8);
                    break;
                }
                default: {
                    // 24 and 32 bits store blue, green, red, with 32 adding a fully set fourth
                    // byte.
                    const int at = x * o.bits / 8;
                    row[at] = char(qBlue(c));
                    row[at + 1] = char(qGreen(c));
                    row[at + 2] = char(qRed(c));
                    if (o.bits == 32)
                        row[at + 3] = char(0xff);
                }
            }
        }
        pixels += row;
    }

    // The core header has no colour-count field, so it always gets a full 1 << bits palette,
    // padded with black past the image's colours; the other headers write exactly colorCount()
    // entries and record that count.
    const int colours = o.bits <= 8 ? (o.header == 12 ? 1 << o.bits : image.colorCount()) : 0;
    // 1 for RLE at 8 bits, 2 for RLE at any other depth, 3 for the 16-bit bit fields and 0 for the
    // rest.
    const int compression = o.rle ? (o.bits == 8 ? 1 : 2) : o.bits == 16 ? 3 : 0;
    const int height = o.top_down ? -h : h;
    QByteArray info;
    put_le32(info, o.header);
    if (o.header == 12) {
        put_le16(info, w);
        put_le16(info, height);
        put_le16(info, 1);
        put_le16(info, o.bits);
    } else {
        put_le32(info, w);
        put_le32(info, height);
        put_le16(info, 1);
        put_le16(info, o.bits);
        put_le32(info, compression);
        // Holds the real pixel byte count unless size_image is false.
        put_le32(info, o.size_image ? pixels.size() : 0);
        put_le32(info, 2835);
        put_le32(info, 2835);
        put_le32(info, o.bits <= 8 ? colours : 0);
        put_le32(info, 0);
    }
    const bool is565 = o.bits == 16;
    // A 40-byte header at 16 bits gets three masks after it, outside the size its first field
    // records; from 108 bytes on the masks belong to the header. Either way info.size() includes
    // them, so the pixel offset below skips them.
    if (o.header >= 108 || (is565 && o.header == 40)) {
        put_le32(info, is565 ? 0xf800 : 0xff0000);
        put_le32(info, is565 ? 0x07e0 : 0xff00);
        put_le32(info, is565 ? 0x001f : 0xff);
    }
    if (o.header >= 108) {
        put_le32(info, 0);                                 // alpha mask
        put_le32(info, 0x73524742);                        // 'sRGB'
        // Pads with zeros up to the recorded header size, 108 or 124.
        info += QByteArray(o.header - info.size(), '\0');  // end points and gamma left 0
    }
    for (int i = 0; i < colours; ++i) {
        const QRgb c = i < image.colorCount() ? image.color(i) : 0;
        // Palette entries are blue, green, red, with a zero fourth byte except under the core
        // header.
        info.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
        if (o.header != 12)
            info.append('\0');
    }
    info += QByteArray(o.gap, '\0');

    QByteArray out("BM");
    // The 14-byte file header records the total size and the pixel offset, which includes any gap.
    put_le32(out, 14 + info.size() + pixels.size());
    put_le32(out, 0);
    put_le32(out, 14 + info.size());
    return out + info + pixels;
}

// Needs at least one frame; its size becomes the logical screen and its colour table the global
// table, padded with black to 256 entries, and later frames' indexes are read against that table.
QByteArray gif(const QVector<QImage>& frames, bool extensions) {
    const QImage& first = frames.first();
    QByteArray out("GIF89a");
    put_le16(out, first.width());
    put_le16(out, first.height());
    out.append(char(0xf7)).append('\0').append('\0');  // a global table of 256 colours
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < first.colorCount() ? first.color(i) : 0;
        // GIF stores red, green, blue, the reverse of BMP.
        out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    }
    if (extensions) {
        out += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
        out += QByteArray("\x21\xfe\x0emade in a test\x00", 18);
    }
    for (const QImage& frame : frames) {
        if (extensions)
            out += QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8);  // 0.1 s a frame
        // Image descriptor at 0,0 with the frame's own size; a zero flags byte means no local
        // colour table and no interlace.
        out.append(char(0x2c));
        put_le16(out, 0);
        put_le16(out, 0);
        put_le16(out, frame.width());
        put_le16(out, frame.height());
        out.append('\0');
        out += gif_pixels(frame);
    }
    return out.append(char(0x3b));
}

// Chunks are written in the given order with no check of type, order or content.
QByteArray png_from_chunks(const QVector<PngChunk>& chunks) {
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    for (const PngChunk& c : chunks)
        chunk(out, c.type.constData(), c.data);
    return out;
}

QVector<PngChunk> png_chunks(const QByteArray& png) {
    QVector<PngChunk> chunks;
    // Starts after the 8-byte signature and steps 12 bytes plus the data length per chunk (length,
    // type, checksum); checksums are not verified, and the walk stops once fewer than 12 bytes
    // remain.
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
    // Compression and filter method bytes are zero; interlace is the last byte.
    ihdr.append(char(depth)).append(char(colour_type)).append('\0').append('\0').append(char(interlace));
    return ihdr;
}

QByteArray png_rows(int row_bytes, int rows, const QByteArray& filters, quint32 seed) {
    QByteArray raw;
    raw.reserve((row_bytes + 1) * rows);
    // A multiply spreads nearby seeds apart; each byte then comes from a linear congruential step,
    // keeping the top byte because the low bits of such a generator repeat quickly.
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < rows; ++y) {
        // Filter bytes repeat in turn: with two filters, rows 0, 2, 4 take the first.
        raw.append(filters.at(y % filters.size()));
        for (int i = 0; i < row_bytes; ++i) {
            state = state * 1664525u + 1013904223u;
            raw.append(char(state >> 24));
        }
    }
    return qCompress(raw, 6).mid(4);  // qCompress puts the length in front of the zlib stream
}

// Compares red, green and blue only, each within tolerance; alpha is ignored.
bool near(QRgb a, QColor b, int tolerance) {
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

}  // namespace fixtures
