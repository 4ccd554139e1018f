#include "imaging/png_writer.h"

#include "imaging/png_deflate.h"
#include "imaging/png_filter.h"
#include "imaging/png_format.h"

#include <QColorSpace>

#include <opencv2/core/utility.hpp>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>  // its Adler-32: faster than zlib's
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace imaging {
namespace {

using png::kSignature;

// Priming a stripe (its deflate state and the 32 KiB before it) costs a few per cent of deflating this
// much at level 6, and its own block adds a few hundred bytes; smaller stripes would cost more than
// another thread saves.
constexpr size_t kMinStripeBytes = size_t(64) << 10;
// Stripes for each thread, so one that the machine holds up delays the file by a fraction of its share.
constexpr size_t kStripesPerThread = 4;
// Filtered rows deflated at a time: still in the core's cache when deflate reads them.
constexpr size_t kPieceBytes = size_t(128) << 10;
constexpr size_t kWindow = 32768;
// Row sums are 32-bit: at most 128 per byte.
constexpr qint64 kMaxRowBytes = (qint64(1) << 32) / 128 - 1;

// PNG colour type for the file's bytes per pixel.
uchar colour_type_of(int bpp) {
    return bpp == 1 ? 0 : bpp == 3 ? 2 : 6;
}

void put32(uchar* p, uint32_t v) {
    p[0] = uchar(v >> 24);
    p[1] = uchar(v >> 16);
    p[2] = uchar(v >> 8);
    p[3] = uchar(v);
}

// A byte buffer that grows without clearing what it adds: its own, or room lent to it in another
// buffer, which it leaves for one of its own only if it has to grow past it.
class Bytes {
  public:
    void lend(uchar* room, size_t capacity) {
        data_ = room;
        capacity_ = capacity;
    }
    bool reserve(size_t n) {
        if (n <= capacity_)
            return true;
        std::unique_ptr<uchar[]> bigger(new (std::nothrow) uchar[n]);
        if (!bigger)
            return false;
        if (size_)
            std::memcpy(bigger.get(), data_, size_);
        own_ = std::move(bigger);
        data_ = own_.get();
        capacity_ = n;
        return true;
    }
    uchar* data() const { return data_; }
    size_t size() const { return size_; }
    size_t room() const { return capacity_ - size_; }
    void grow_by(size_t n) { size_ += n; }

  private:
    std::unique_ptr<uchar[]> own_;
    uchar* data_ = nullptr;
    size_t capacity_ = 0;
    size_t size_ = 0;
};

// A stripe of rows becomes one IDAT chunk of its own, written whole on its thread: length, type, the
// zlib header in the first, raw deflate ending on a byte boundary (the last ends the stream) and the
// CRC. The last chunk's checksum trailer and CRC wait for the other stripes.
struct Stripe {
    int y0 = 0;
    int y1 = 0;
    size_t room = 0;  // the chunk at its largest: chunk_room
    Bytes chunk;
    uint32_t adler = 1;  // of this stripe's filtered rows
    size_t raw_size = 0;
    uint32_t crc = 0;  // of type and data so far
    bool ok = false;
    size_t at = 0;  // where the chunk starts in the file, once placed
};

// Where the stripes' chunks go in a file laid out ahead with room for every chunk at its largest. The
// thread that finishes a stripe places it, and the finished ones after it, as soon as every stripe
// before it is placed, and copies them in while the other threads are still deflating; so no copy is
// left for after the last stripe. A chunk that has no room or a stripe that failed stops the placing.
class Placement {
  public:
    Placement(std::vector<Stripe>* stripes, uchar* file, size_t from, size_t limit)
        : stripes_(*stripes), file_(file), end_(from), limit_(limit), done_(stripes->size(), 0) {}

    void finished(size_t i) {
        size_t first = 0, last = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_[i] = 1;
            first = next_;
            for (; next_ < done_.size() && done_[next_]; ++next_) {
                Stripe& s = stripes_[next_];
                if (broken_ || !s.ok || s.chunk.size() > limit_ - end_) {
                    broken_ = true;
                    continue;
                }
                s.at = end_;
                end_ += s.chunk.size();
            }
            last = broken_ ? first : next_;
        }
        for (size_t k = first; k < last; ++k) {
            const Stripe& s = stripes_[k];
            if (s.chunk.data() != file_ + s.at)
                std::memcpy(file_ + s.at, s.chunk.data(), s.chunk.size());
        }
    }
    // Whether every chunk is in the file; then the end of the last.
    bool whole(size_t* end) const {
        *end = end_;
        return !broken_ && next_ == done_.size();
    }

  private:
    std::vector<Stripe>& stripes_;
    uchar* const file_;
    std::mutex mutex_;
    size_t next_ = 0;  // the first stripe not yet placed
    size_t end_;
    const size_t limit_;
    bool broken_ = false;
    std::vector<char> done_;
};

// Rows deflated at a time for the row length.
int piece_rows_of(size_t row_bytes) {
    return int(std::max<size_t>(1, kPieceBytes / row_bytes));
}

// Room for a stripe's chunk: its length, type, the zlib header, every piece at its largest and the end,
// so the chunk never moves; only the pages written are ever touched.
size_t chunk_room(int rows, size_t row_bytes) {
    const size_t pieces =
        (size_t(rows) + size_t(piece_rows_of(row_bytes)) - 1) / size_t(piece_rows_of(row_bytes));
    return 8 + 2 + png::PieceDeflate::bound(row_bytes * size_t(rows)) + pieces * 1024 + 2 + 8;
}

// Filters the stripe a piece at a time and deflates each piece while it is still in cache, primed
// with the 32 KiB of filtered rows before the stripe as one stream through the whole would have them.
bool deflate_stripe(const QImage& image, int bpp, int level, const uchar* head, bool last, Stripe* s) {
    thread_local std::vector<uchar> piece;
    thread_local std::vector<uchar> before;
    thread_local png::RowFilter filter;
    thread_local png::PieceDeflate deflater;
    const size_t row_bytes = size_t(image.width()) * size_t(bpp) + 1;
    const int piece_rows = piece_rows_of(row_bytes);
    s->raw_size = row_bytes * size_t(s->y1 - s->y0);
    if (!filter.start(image) || !s->chunk.reserve(s->room))
        return false;
    std::memcpy(s->chunk.data() + 4, "IDAT", 4);
    s->chunk.grow_by(8);
    if (head) {
        std::memcpy(s->chunk.data() + 8, head, 2);
        s->chunk.grow_by(2);
    }
    before.clear();
    if (s->y0 > 0) {
        const int rows = int(std::min<size_t>(size_t(s->y0), (kWindow + row_bytes - 1) / row_bytes));
        before.resize(size_t(rows) * row_bytes);
        filter.filter(s->y0 - rows, s->y0, before.data());
    }
    if (!deflater.start(before.data(), before.size(), level))
        return false;
    piece.resize(size_t(piece_rows) * row_bytes);
    uint32_t adler = 1;
    for (int y = s->y0; y < s->y1; y += piece_rows) {
        const int y1 = std::min(s->y1, y + piece_rows);
        const size_t n = size_t(y1 - y) * row_bytes;
        filter.filter(y, y1, piece.data());
        adler = isal_adler32(adler, piece.data(), n);
        const size_t need = png::PieceDeflate::bound(n) + 2 + 8;
        if (s->chunk.room() < need &&
            !s->chunk.reserve(std::max(s->chunk.size() * 2, s->chunk.size() + need)))
            return false;
        const size_t wrote = deflater.add(piece.data(), n, s->chunk.data() + s->chunk.size());
        if (wrote == 0)
            return false;
        s->chunk.grow_by(wrote);
    }
    if (last) {
        std::memcpy(s->chunk.data() + s->chunk.size(), png::PieceDeflate::kEnd,
                    sizeof png::PieceDeflate::kEnd);
        s->chunk.grow_by(sizeof png::PieceDeflate::kEnd);
    }
    s->adler = adler;
    s->crc = crc32_gzip_refl(0, s->chunk.data() + 4, s->chunk.size() - 4);
    if (!last) {
        put32(s->chunk.data(), uint32_t(s->chunk.size() - 8));
        put32(s->chunk.data() + s->chunk.size(), s->crc);
        s->chunk.grow_by(4);
    }
    return true;
}

// Appends whole chunks to a buffer sized in advance. GCC takes a QByteArray's bytes for the end of its
// header and warns of overflows that cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
uchar* put_chunk(uchar* out, const char* type, const uchar* data, size_t size) {
    put32(out, uint32_t(size));
    std::memcpy(out + 4, type, 4);
    if (size)
        std::memcpy(out + 8, data, size);
    put32(out + 8 + size, crc32_gzip_refl(0, out + 4, uint32_t(size + 4)));
    return out + 12 + size;
}
#pragma GCC diagnostic pop

// Resizes the buffer, its bytes kept; false if the size is out of reach.
bool sized(QByteArray* bytes, size_t size) {
    if (size > size_t(std::numeric_limits<int>::max()))
        return false;
    try {
        bytes->resize(int(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return bytes->size() == int(size);
}

// Stripes for the picture: one on one thread; otherwise enough for every thread to take a few (a busy
// machine hands some threads less time), but none so small that priming and handing it over cost more
// than the thread saves.
int stripe_count(size_t raw_bytes, int height) {
    const int threads = std::max(1, cv::getNumThreads());
    if (threads == 1)
        return 1;
    const size_t by_size = (raw_bytes + kMinStripeBytes - 1) / kMinStripeBytes;
    return int(std::max<size_t>(1, std::min({by_size, size_t(threads) * kStripesPerThread, size_t(height)})));
}

}  // namespace

bool can_write_png(const QImage& image) {
    if (image.isNull() || png::file_bytes_per_pixel(image.format()) == 0)
        return false;
    if (image.colorSpace().isValid() || !image.textKeys().isEmpty() || !image.offset().isNull())
        return false;
    const bool dpm_positive = image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0;
    const bool dpm_unset = image.dotsPerMeterX() <= 0 && image.dotsPerMeterY() <= 0;
    return (dpm_positive || dpm_unset) &&
           qint64(image.width()) * png::file_bytes_per_pixel(image.format()) <= kMaxRowBytes;
}

QByteArray write_png(const QImage& image, int level, QString* error) {
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return QByteArray();
    };
    if (!can_write_png(image))
        return fail(QStringLiteral("图片格式无法写成 PNG"));
    const int bpp = png::file_bytes_per_pixel(image.format());
    const size_t row_bytes = size_t(image.width()) * size_t(bpp) + 1;
    const int count = stripe_count(row_bytes * size_t(image.height()), image.height());
    const int rows_per_stripe = (image.height() + count - 1) / count;
    std::vector<Stripe> stripes(
        static_cast<size_t>((image.height() + rows_per_stripe - 1) / rows_per_stripe));
    for (size_t i = 0; i < stripes.size(); ++i) {
        stripes[i].y0 = int(i) * rows_per_stripe;
        stripes[i].y1 = std::min(image.height(), int(i + 1) * rows_per_stripe);
        stripes[i].room = chunk_room(stripes[i].y1 - stripes[i].y0, row_bytes);
    }

    uchar ihdr[13];
    put32(ihdr, uint32_t(image.width()));
    put32(ihdr + 4, uint32_t(image.height()));
    ihdr[8] = 8;
    ihdr[9] = colour_type_of(bpp);
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    const bool phys = image.dotsPerMeterX() > 0;
    uchar phys_data[9];
    put32(phys_data, uint32_t(image.dotsPerMeterX()));
    put32(phys_data + 4, uint32_t(image.dotsPerMeterY()));
    phys_data[8] = 1;  // unit: metre
    const size_t lead = sizeof kSignature + (12 + 13) + (phys ? 12 + 9 : 0);
    constexpr size_t kTail = 4 + 4 + 12;  // the last chunk's trailer and CRC, IEND

    // The file is laid out ahead with room for every chunk at its largest (only the pages written are
    // touched) and the first stripe written where it goes: on one thread that is the whole picture, and
    // nothing is copied. If that room cannot be had, each chunk is copied in after the last is done.
    QByteArray png;
    size_t room = lead + kTail;
    for (const Stripe& s : stripes)
        room += s.room;
    std::unique_ptr<Placement> placement;
    if (sized(&png, room)) {
        try {
            placement = std::make_unique<Placement>(&stripes, reinterpret_cast<uchar*>(png.data()), lead,
                                                    room - kTail);
        } catch (const std::bad_alloc&) {
        }
    }
    if (placement)
        stripes[0].chunk.lend(reinterpret_cast<uchar*>(png.data()) + lead, stripes[0].room);
    else
        png = QByteArray();

    // The zlib header as zlib writes it for the level: deflate with a 32 KiB window.
    uint32_t header = (Z_DEFLATED + ((15 - 8) << 4)) << 8;
    header |= uint32_t(level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3) << 6;
    header += 31 - header % 31;
    const uchar head[2] = {uchar(header >> 8), uchar(header)};
    const size_t last = stripes.size() - 1;
    cv::parallel_for_(
        cv::Range(0, int(stripes.size())),
        [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i) {
                stripes[size_t(i)].ok = deflate_stripe(image, bpp, level, i == 0 ? head : nullptr,
                                                       size_t(i) == last, &stripes[size_t(i)]);
                if (placement)
                    placement->finished(size_t(i));
            }
        },
        double(stripes.size()));

    uLong adler = 1;
    for (const Stripe& s : stripes) {
        if (!s.ok)
            return fail(QStringLiteral("PNG 压缩失败"));
        adler = adler32_combine(adler, s.adler, z_off_t(s.raw_size));
    }

    size_t end = 0;
    if (!placement || !placement->whole(&end)) {
        // Copied in now, into a file of its own: the first chunk may lie in the one laid out ahead.
        end = lead;
        for (const Stripe& s : stripes)
            end += s.chunk.size();
        if (end + kTail > size_t(std::numeric_limits<int>::max()))
            return fail(QStringLiteral("图片过大，无法写成 PNG"));
        QByteArray copied;
        if (!sized(&copied, end + kTail))
            return fail(QStringLiteral("内存不足，无法写成 PNG"));
        Placement in_order(&stripes, reinterpret_cast<uchar*>(copied.data()), lead, end);
        for (size_t i = 0; i < stripes.size(); ++i)
            in_order.finished(i);
        if (!in_order.whole(&end))
            return fail(QStringLiteral("PNG 压缩失败"));
        png = copied;
    }
    const size_t total = end + kTail;
    // Shrinking keeps the bytes; a large buffer is remapped, not copied.
    if (!sized(&png, total))
        return fail(QStringLiteral("内存不足，无法写成 PNG"));
    png.squeeze();
    auto* out = reinterpret_cast<uchar*>(png.data());
    std::memcpy(out, kSignature, sizeof kSignature);
    uchar* p = put_chunk(out + sizeof kSignature, "IHDR", ihdr, sizeof ihdr);
    if (phys)
        p = put_chunk(p, "pHYs", phys_data, sizeof phys_data);
    Q_ASSERT(p == out + lead);
    // The last chunk ends with the checksum of all filtered rows.
    const Stripe& tail = stripes[last];
    uchar* trailer = out + tail.at + tail.chunk.size();
    put32(trailer, uint32_t(adler));
    put32(out + tail.at, uint32_t(tail.chunk.size() - 8 + 4));
    put32(trailer + 4, crc32_gzip_refl(tail.crc, trailer, 4));
    p = put_chunk(trailer + 8, "IEND", nullptr, 0);
    Q_ASSERT(p == out + total);
    return png;
}

}  // namespace imaging
