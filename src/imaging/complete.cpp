#include "imaging/complete.h"

#include <QIODevice>
#include <QImage>

#include <algorithm>
#include <cstring>

namespace imaging {
namespace {

// Reads a device in blocks, one byte at a time for the structure walks below.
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
    bool read(uchar* out, int count) {
        for (int i = 0; i < count; ++i)
            if (!next(out + i))
                return false;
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

quint32 le16(const uchar* p) {
    return quint32(p[0]) | quint32(p[1]) << 8;
}
quint32 le32(const uchar* p) {
    return le16(p) | le16(p + 2) << 16;
}
quint32 be32(const uchar* p) {
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

// libjpeg pads a stream that ends early with grey rows and only warns. Walks the segments and the
// entropy-coded data up to the end-of-image marker.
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

// Qt's reader leaves the pixels the run-length codes skip (moves, short rows, an early end)
// uninitialised, so a picture would carry whatever that memory held before. They become palette entry 0, as
// in a fresh bitmap. Rows are settled in the order the codes fill them.
class SkippedPixels {
  public:
    SkippedPixels(QImage* image, qint64 width, qint64 height, bool top_down)
        : image_(image && image->format() == QImage::Format_Indexed8 &&
                         image->size() == QSize(int(width), int(height))
                     ? image
                     : nullptr),
          width_(width),
          height_(height),
          top_down_(top_down) {}
    void wrote(qint64 x, qint64 count) {
        clear(row_, settled_, std::min(x, width_));
        settled_ = std::max(settled_, std::min(x + count, width_));
    }
    // Everything the codes did not write before row y is skipped.
    void move_to(qint64 y) {
        clear(row_, settled_, width_);
        for (qint64 r = row_ + 1; r < y; ++r)
            clear(r, 0, width_);
        row_ = y;
        settled_ = 0;
    }
    void end() { move_to(height_); }

  private:
    void clear(qint64 y, qint64 from, qint64 to) {
        if (!image_ || y >= height_ || from >= to)
            return;
        // The file's first row is the bottom one unless the height was negative.
        uchar* line = image_->scanLine(int(top_down_ ? y : height_ - 1 - y));
        std::memset(line + from, 0, size_t(to - from));
    }

    QImage* image_;
    qint64 width_;
    qint64 height_;
    bool top_down_;
    qint64 row_ = 0;
    qint64 settled_ = 0;
};

// Follows the run-length codes as Qt's BMP reader does, which stops at the end-of-bitmap mark or after
// the last row's end-of-line and takes a missing byte for the end. Runs are clipped where the reader
// clips them (its buffer ends with the first row it fills), so the walk stays in step with it.
bool bmp_rle_complete(QIODevice* device, qint64 width, qint64 height, bool four_bit, SkippedPixels* skipped) {
    ByteSource in(device);
    const qint64 line = (width + 3) & ~qint64(3);  // one byte a pixel in the reader's buffer
    qint64 x = 0;
    qint64 y = 0;
    while (y < height) {
        uchar count = 0;
        uchar code = 0;
        if (!in.next(&count) || !in.next(&code))
            return false;
        const qint64 room = y * line + width - x;
        if (count != 0) {  // a run of one value (or two alternating nibbles)
            const qint64 pixels = std::min<qint64>(count, room);
            skipped->wrote(x, pixels);
            x += pixels;
            continue;
        }
        if (code == 0) {  // end of line
            x = 0;
            skipped->move_to(++y);
        } else if (code == 1) {  // end of bitmap
            break;
        } else if (code == 2) {  // move
            uchar dx = 0;
            uchar dy = 0;
            if (!in.next(&dx) || !in.next(&dy))
                return false;
            x = std::min(x + dx, width - 1);
            const qint64 to = std::min(y + dy, height - 1);
            if (to > y)
                skipped->move_to(y = to);
        } else {  // literal pixels, padded to a 16-bit boundary
            const qint64 pixels = std::min<qint64>(code, room);
            const qint64 bytes = four_bit ? (pixels + 1) / 2 : pixels;
            if (!in.skip(bytes + (bytes & 1)))
                return false;
            skipped->wrote(x, pixels);
            x += pixels;
        }
    }
    skipped->end();
    return true;
}

// The reader takes the rows the header promises and leaves any it cannot read as they were.
bool bmp_complete(QIODevice* device, QImage* image) {
    const qint64 start = device->pos();
    const QByteArray head = device->read(14 + 40);
    const auto* p = reinterpret_cast<const uchar*>(head.constData());
    if (head.size() < 14 + 12 || p[0] != 'B' || p[1] != 'M')
        return false;
    const qint32 offset = qint32(le32(p + 10));
    const quint32 info_size = le32(p + 14);
    qint64 width = 0;
    qint64 height = 0;
    quint32 bits = 0;
    quint32 compression = 0;
    quint32 colours = 0;
    if (info_size == 40 || info_size == 64 || info_size == 108 || info_size == 124) {
        if (head.size() < 14 + 40)
            return false;
        width = qint32(le32(p + 18));
        height = qint32(le32(p + 22));
        bits = le16(p + 28);
        compression = le32(p + 30);
        colours = le32(p + 46);
    } else {  // the old 12-byte header, as the reader takes every other size
        width = qint16(le16(p + 18));
        height = qint16(le16(p + 20));
        bits = le16(p + 24);
    }
    const bool top_down = height < 0;
    height = top_down ? -height : height;
    if (width <= 0 || height == 0 || bits == 0 || bits > 32)
        return false;

    qint64 header_end = start + 14 + info_size;
    if (compression == 3 && info_size < 108)
        header_end += 12;  // the three masks follow the shorter headers
    if (bits <= 8)
        header_end += qint64(colours ? colours : 1u << bits) * (info_size == 12 ? 3 : 4);
    // The reader jumps to the pixel offset only when it lies past the palette.
    const qint64 pixels = offset >= 0 && start + offset > header_end ? start + offset : header_end;

    if ((compression == 1 && bits == 8) || (compression == 2 && bits == 4)) {
        SkippedPixels skipped(image, width, height, top_down);
        return device->seek(pixels) && bmp_rle_complete(device, width, height, bits == 4, &skipped);
    }
    const qint64 stride = (width * bits + 31) / 32 * 4;
    return pixels + stride * height <= device->size();
}

// Qt's GIF reader hands over a frame whose data ran out as if it were whole. Walks the blocks to the
// trailer.
bool gif_reaches_trailer(QIODevice* device) {
    ByteSource in(device);
    uchar screen[13];  // signature, version, logical screen descriptor
    if (!in.read(screen, sizeof screen))
        return false;
    if ((screen[10] & 0x80) && !in.skip(3 << ((screen[10] & 7) + 1)))
        return false;
    for (;;) {
        uchar introducer = 0;
        if (!in.next(&introducer))
            return false;
        if (introducer == 0x3B)
            return true;
        if (introducer == 0x2C) {  // image: descriptor, local colours, LZW code size
            uchar image[9];
            if (!in.read(image, sizeof image))
                return false;
            if ((image[8] & 0x80) && !in.skip(3 << ((image[8] & 7) + 1)))
                return false;
            if (!in.skip(1))
                return false;
        } else if (introducer == 0x21) {  // extension: its label
            if (!in.skip(1))
                return false;
        } else {
            // Stray bytes where a block should begin end the reader's walk as the trailer would; a
            // file cut short never shows them.
            return true;
        }
        for (;;) {  // data sub-blocks up to the empty one
            uchar size = 0;
            if (!in.next(&size))
                return false;
            if (size == 0)
                break;
            if (!in.skip(size))
                return false;
        }
    }
}

// libpng already refuses a cut inside the image data; without this a file that lost its tail after
// the data would still pass.
bool png_reaches_iend(QIODevice* device) {
    ByteSource in(device);
    if (!in.skip(8))  // signature
        return false;
    for (;;) {
        uchar chunk[8];  // length, type
        if (!in.read(chunk, sizeof chunk))
            return false;
        const quint32 length = be32(chunk);
        if (length > 0x7FFFFFFFu || !in.skip(qint64(length) + 4))  // data, CRC
            return false;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0)
            return true;
    }
}

bool walk_to_end(QIODevice* device, const QByteArray& format, QImage* image) {
    if (format == "bmp")
        return bmp_complete(device, image);
    if (format == "gif")
        return gif_reaches_trailer(device);
    if (format == "png")
        return png_reaches_iend(device);
    return jpeg_reaches_end(device);
}

}  // namespace

bool stream_complete(QIODevice* device, qint64 start, const QByteArray& format, QImage* image) {
    if (format != "jpeg" && format != "jpg" && format != "bmp" && format != "gif" && format != "png")
        return true;
    const qint64 after = device->pos();
    const bool complete = device->seek(start) && walk_to_end(device, format, image);
    device->seek(after);
    return complete;
}

}  // namespace imaging
