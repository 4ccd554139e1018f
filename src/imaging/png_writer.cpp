#include "imaging/png_writer.h"

#include "imaging/png_format.h"

#include <QColorSpace>

#include <opencv2/core/utility.hpp>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace imaging {
namespace {

using png::kSignature;
using png::paeth_predictor;

// Rows of about this many filtered bytes make one stripe: enough for deflate to find its matches,
// small enough that a 4K picture gives every thread several stripes to share out.
constexpr size_t kStripeBytes = size_t(1) << 20;
constexpr size_t kWindow = 32768;
constexpr size_t kChunkData = size_t(1) << 20;  // IDAT payload per chunk
// Row sums are 32-bit: at most 128 per byte.
constexpr qint64 kMaxRowBytes = (qint64(1) << 32) / 128 - 1;

enum Filter : uchar { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

struct Layout {
    uchar colour_type;  // PNG colour type
    int bpp;            // bytes per pixel in the file
};

Layout layout_of(QImage::Format format) {
    switch (format) {
        case QImage::Format_Grayscale8:
            return {0, 1};
        case QImage::Format_RGB32:
        case QImage::Format_RGB888:
        case QImage::Format_RGBX8888:
            return {2, 3};
        case QImage::Format_ARGB32:
        case QImage::Format_RGBA8888:
            return {6, 4};
        default:
            return {0, 0};
    }
}

// One row of the picture as the file's bytes; either the scan line itself or `scratch`, converted.
const uchar* file_row(const QImage& image, int y, uchar* scratch) {
    const uchar* s = image.constScanLine(y);
    const int w = image.width();
    switch (image.format()) {
        case QImage::Format_RGB32:  // B, G, R, X in memory
            for (int x = 0; x < w; ++x, s += 4) {
                scratch[3 * x] = s[2];
                scratch[3 * x + 1] = s[1];
                scratch[3 * x + 2] = s[0];
            }
            return scratch;
        case QImage::Format_ARGB32:  // B, G, R, A in memory
            for (int x = 0; x < w; ++x, s += 4) {
                scratch[4 * x] = s[2];
                scratch[4 * x + 1] = s[1];
                scratch[4 * x + 2] = s[0];
                scratch[4 * x + 3] = s[3];
            }
            return scratch;
        case QImage::Format_RGBX8888:
            for (int x = 0; x < w; ++x, s += 4) {
                scratch[3 * x] = s[0];
                scratch[3 * x + 1] = s[1];
                scratch[3 * x + 2] = s[2];
            }
            return scratch;
        default:
            return s;
    }
}

// |v| of the byte read as signed.
inline uint32_t weight(int v) {
    const uchar u = uchar(v);
    return std::min<uint32_t>(u, uchar(-u));
}

// libpng's choice: the filter whose output has the least sum of weights; the first on a tie.
template <int BPP>
Filter choose_filter(const uchar* __restrict cur, const uchar* __restrict prev, int len) {
    uint32_t none = 0, sub = 0, up = 0, avg = 0, paeth = 0;
    for (int i = 0; i < BPP; ++i) {  // left neighbours are zero
        const int x = cur[i];
        const int b = prev[i];
        none += weight(x);
        sub += weight(x);
        up += weight(x - b);
        avg += weight(x - (b >> 1));
        paeth += weight(x - b);
    }
    for (int i = BPP; i < len; ++i) {
        const int x = cur[i];
        const int a = cur[i - BPP];
        const int b = prev[i];
        const int c = prev[i - BPP];
        none += weight(x);
        sub += weight(x - a);
        up += weight(x - b);
        avg += weight(x - ((a + b) >> 1));
        paeth += weight(x - paeth_predictor(a, b, c));
    }
    const uint32_t sums[] = {none, sub, up, avg, paeth};
    return Filter(std::min_element(std::begin(sums), std::end(sums)) - std::begin(sums));
}

template <int BPP>
void apply_filter(Filter f, const uchar* __restrict cur, const uchar* __restrict prev, int len,
                  uchar* __restrict out) {
    const int head = std::min(BPP, len);
    switch (f) {
        case None:
            std::memcpy(out, cur, size_t(len));
            break;
        case Sub:
            std::memcpy(out, cur, size_t(head));
            for (int i = BPP; i < len; ++i)
                out[i] = uchar(cur[i] - cur[i - BPP]);
            break;
        case Up:
            for (int i = 0; i < len; ++i)
                out[i] = uchar(cur[i] - prev[i]);
            break;
        case Average:
            for (int i = 0; i < head; ++i)
                out[i] = uchar(cur[i] - (prev[i] >> 1));
            for (int i = BPP; i < len; ++i)
                out[i] = uchar(cur[i] - ((cur[i - BPP] + prev[i]) >> 1));
            break;
        case Paeth:
            for (int i = 0; i < head; ++i)
                out[i] = uchar(cur[i] - prev[i]);
            for (int i = BPP; i < len; ++i)
                out[i] = uchar(cur[i] - paeth_predictor(cur[i - BPP], prev[i], prev[i - BPP]));
            break;
    }
}

template <int BPP>
void filter_row(const uchar* cur, const uchar* prev, int len, uchar* out) {
    const Filter f = choose_filter<BPP>(cur, prev, len);
    out[0] = f;
    apply_filter<BPP>(f, cur, prev, len, out + 1);
}

// Filters rows y0..y1 into out (len + 1 bytes a row). The row above y0 is read from the picture, so
// any run of rows filters exactly as it does within the whole.
void filter_rows(const QImage& image, int bpp, int y0, int y1, uchar* out, std::vector<uchar>* scratch) {
    const int len = image.width() * bpp;
    scratch->resize(size_t(len) * 3);
    uchar* rows[2] = {scratch->data(), scratch->data() + len};
    uchar* const zero = scratch->data() + 2 * size_t(len);
    std::memset(zero, 0, size_t(len));
    const uchar* prev = y0 > 0 ? file_row(image, y0 - 1, rows[1]) : zero;
    int which = 0;
    for (int y = y0; y < y1; ++y, which ^= 1) {
        const uchar* cur = file_row(image, y, rows[which]);
        uchar* o = out + size_t(y - y0) * size_t(len + 1);
        switch (bpp) {
            case 1:
                filter_row<1>(cur, prev, len, o);
                break;
            case 3:
                filter_row<3>(cur, prev, len, o);
                break;
            default:
                filter_row<4>(cur, prev, len, o);
                break;
        }
        prev = cur;
    }
}

struct Stripe {
    int y0 = 0;
    int y1 = 0;
    std::unique_ptr<uchar[]> data;  // raw deflate, byte-aligned at its end
    size_t size = 0;
    uLong adler = 1;
    size_t raw_size = 0;
    bool ok = false;
};

// One stripe with libpng's stream parameters for filtered rows, primed with the 32 KiB before it. The
// buffers stay with the thread, so the stripes after the first write into memory already mapped.
bool deflate_stripe(const QImage& image, int bpp, int level, bool last, Stripe* s) {
    thread_local std::vector<uchar> filtered;
    thread_local std::vector<uchar> before;
    thread_local std::vector<uchar> scratch;
    const size_t row_bytes = size_t(image.width()) * size_t(bpp) + 1;
    s->raw_size = row_bytes * size_t(s->y1 - s->y0);
    filtered.resize(s->raw_size);
    filter_rows(image, bpp, s->y0, s->y1, filtered.data(), &scratch);
    s->adler = adler32(1, filtered.data(), uInt(s->raw_size));

    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK)
        return false;
    bool ok = true;
    if (s->y0 > 0) {
        // The window the previous stripes leave: their last 32 KiB of filtered rows.
        const int rows = int(std::min<size_t>(size_t(s->y0), (kWindow + row_bytes - 1) / row_bytes));
        before.resize(size_t(rows) * row_bytes);
        filter_rows(image, bpp, s->y0 - rows, s->y0, before.data(), &scratch);
        const size_t take = std::min(kWindow, before.size());
        ok = deflateSetDictionary(&z, before.data() + before.size() - take, uInt(take)) == Z_OK;
    }
    const size_t capacity = deflateBound(&z, uLong(s->raw_size)) + 16;
    s->data.reset(new (std::nothrow) uchar[capacity]);
    ok = ok && s->data;
    if (ok) {
        z.next_in = filtered.data();
        z.avail_in = uInt(s->raw_size);
        z.next_out = s->data.get();
        z.avail_out = uInt(capacity);
        const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        ok = (last ? rc == Z_STREAM_END : rc == Z_OK) && z.avail_in == 0 && z.avail_out > 0;
        s->size = capacity - z.avail_out;
    }
    deflateEnd(&z);
    return ok;
}

void put32(uchar* p, uint32_t v) {
    p[0] = uchar(v >> 24);
    p[1] = uchar(v >> 16);
    p[2] = uchar(v >> 8);
    p[3] = uchar(v);
}

// Appends whole chunks to a buffer sized in advance. GCC takes a QByteArray's bytes for the end of its
// header and warns of overflows that cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
class ChunkWriter {
  public:
    explicit ChunkWriter(uchar* out) : out_(out) {}
    void chunk(const char* type, const uchar* data, size_t size) {
        begin(type);
        append(data, size);
        end();
    }
    void begin(const char* type) {
        length_at_ = out_;
        out_ += 4;
        std::memcpy(out_, type, 4);
        crc_ = crc32(0, out_, 4);
        out_ += 4;
        length_ = 0;
    }
    void append(const uchar* data, size_t size) {
        if (size == 0)
            return;
        std::memcpy(out_, data, size);
        crc_ = crc32_z(crc_, out_, size);
        out_ += size;
        length_ += size;
    }
    void end() {
        put32(length_at_, uint32_t(length_));
        put32(out_, uint32_t(crc_));
        out_ += 4;
    }
    size_t length() const { return length_; }
    uchar* position() const { return out_; }

  private:
    uchar* out_;
    uchar* length_at_ = nullptr;
    uLong crc_ = 0;
    size_t length_ = 0;
};
#pragma GCC diagnostic pop

// IDAT chunks of at most kChunkData bytes over a stream given in pieces.
class IdatWriter {
  public:
    explicit IdatWriter(ChunkWriter* w) : w_(w) {}
    void append(const uchar* data, size_t size) {
        while (size > 0) {
            if (!open_) {
                w_->begin("IDAT");
                open_ = true;
            }
            const size_t n = std::min(size, kChunkData - w_->length());
            w_->append(data, n);
            data += n;
            size -= n;
            if (w_->length() == kChunkData) {
                w_->end();
                open_ = false;
            }
        }
    }
    void finish() {
        if (open_)
            w_->end();
        open_ = false;
    }
    static size_t chunks_for(size_t stream) { return (stream + kChunkData - 1) / kChunkData; }

  private:
    ChunkWriter* w_;
    bool open_ = false;
};

}  // namespace

bool can_write_png(const QImage& image) {
    if (image.isNull() || layout_of(image.format()).bpp == 0)
        return false;
    if (image.colorSpace().isValid() || !image.textKeys().isEmpty() || !image.offset().isNull())
        return false;
    const bool dpm_positive = image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0;
    const bool dpm_unset = image.dotsPerMeterX() <= 0 && image.dotsPerMeterY() <= 0;
    return (dpm_positive || dpm_unset) &&
           qint64(image.width()) * layout_of(image.format()).bpp <= kMaxRowBytes;
}

QByteArray write_png(const QImage& image, int level, QString* error) {
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return QByteArray();
    };
    if (!can_write_png(image))
        return fail(QStringLiteral("图片格式无法写成 PNG"));
    const Layout layout = layout_of(image.format());
    const size_t row_bytes = size_t(image.width()) * size_t(layout.bpp) + 1;
    const int rows_per_stripe = int(std::max<size_t>(1, kStripeBytes / row_bytes));
    const int count = (image.height() + rows_per_stripe - 1) / rows_per_stripe;
    std::vector<Stripe> stripes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        stripes[size_t(i)].y0 = i * rows_per_stripe;
        stripes[size_t(i)].y1 = std::min(image.height(), (i + 1) * rows_per_stripe);
    }
    cv::parallel_for_(
        cv::Range(0, count),
        [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i)
                stripes[size_t(i)].ok =
                    deflate_stripe(image, layout.bpp, level, i == count - 1, &stripes[size_t(i)]);
        },
        count);

    // The zlib wrapper around the stripes: header, then the checksum of all filtered bytes.
    uint32_t header = (Z_DEFLATED + ((15 - 8) << 4)) << 8;
    header |= uint32_t(level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3) << 6;
    header += 31 - header % 31;
    const uchar head[2] = {uchar(header >> 8), uchar(header)};
    uLong adler = 1;
    size_t stream = sizeof head + 4;
    for (const Stripe& s : stripes) {
        if (!s.ok)
            return fail(QStringLiteral("PNG 压缩失败"));
        adler = adler32_combine(adler, s.adler, z_off_t(s.raw_size));
        stream += s.size;
    }
    uchar trailer[4];
    put32(trailer, uint32_t(adler));

    uchar ihdr[13];
    put32(ihdr, uint32_t(image.width()));
    put32(ihdr + 4, uint32_t(image.height()));
    ihdr[8] = 8;
    ihdr[9] = layout.colour_type;
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    const bool phys = image.dotsPerMeterX() > 0;
    uchar phys_data[9];
    put32(phys_data, uint32_t(image.dotsPerMeterX()));
    put32(phys_data + 4, uint32_t(image.dotsPerMeterY()));
    phys_data[8] = 1;  // unit: metre

    const size_t total = sizeof kSignature + (12 + 13) + (phys ? 12 + 9 : 0) + stream +
                         12 * IdatWriter::chunks_for(stream) + 12;
    if (total > size_t(std::numeric_limits<int>::max()))
        return fail(QStringLiteral("图片过大，无法写成 PNG"));
    QByteArray png;
    png.resize(int(total));
    if (png.size() != int(total))
        return fail(QStringLiteral("内存不足，无法写成 PNG"));
    auto* out = reinterpret_cast<uchar*>(png.data());
    std::memcpy(out, kSignature, sizeof kSignature);
    ChunkWriter chunks(out + sizeof kSignature);
    chunks.chunk("IHDR", ihdr, sizeof ihdr);
    if (phys)
        chunks.chunk("pHYs", phys_data, sizeof phys_data);
    IdatWriter idat(&chunks);
    idat.append(head, sizeof head);
    for (const Stripe& s : stripes)
        idat.append(s.data.get(), s.size);
    idat.append(trailer, sizeof trailer);
    idat.finish();
    chunks.chunk("IEND", nullptr, 0);
    Q_ASSERT(chunks.position() == out + total);
    return png;
}

}  // namespace imaging
