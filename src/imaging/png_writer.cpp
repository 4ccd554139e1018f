#include "imaging/png_writer.h"

#include "imaging/png_deflate.h"
#include "imaging/png_format.h"

#include <QColorSpace>

#include <opencv2/core/utility.hpp>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
#include <new>
#include <vector>

namespace imaging {
namespace {

using png::kSignature;
using png::paeth_predictor;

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

#ifdef __SSE2__
// The weights of 16 filter outputs, summed into two 64-bit lanes.
inline __m128i weights(__m128i x, __m128i predicted) {
    const __m128i r = _mm_sub_epi8(x, predicted);
    return _mm_sad_epu8(_mm_min_epu8(r, _mm_sub_epi8(_mm_setzero_si128(), r)), _mm_setzero_si128());
}

// Paeth's predictions of eight pixels' bytes widened to 16 bits.
inline __m128i paeth8(__m128i a, __m128i b, __m128i c) {
    const __m128i bc = _mm_sub_epi16(b, c);
    const __m128i ac = _mm_sub_epi16(a, c);
    const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(_mm_setzero_si128(), bc));
    const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(_mm_setzero_si128(), ac));
    const __m128i abc = _mm_add_epi16(bc, ac);
    const __m128i pc = _mm_max_epi16(abc, _mm_sub_epi16(_mm_setzero_si128(), abc));
    const __m128i take_a =
        _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)), _mm_set1_epi16(-1));
    const __m128i take_b = _mm_andnot_si128(_mm_cmpgt_epi16(pb, pc), _mm_set1_epi16(-1));
    const __m128i b_or_c = _mm_or_si128(_mm_and_si128(take_b, b), _mm_andnot_si128(take_b, c));
    return _mm_or_si128(_mm_and_si128(take_a, a), _mm_andnot_si128(take_a, b_or_c));
}
#endif

// libpng's choice: the filter whose output has the least sum of weights; the first on a tie.
template <int BPP>
Filter choose_filter(const uchar* __restrict cur, const uchar* __restrict prev, int len) {
    uint32_t none = 0, sub = 0, up = 0, avg = 0, paeth = 0;
    for (int i = 0; i < BPP && i < len; ++i) {  // left neighbours are zero
        const int x = cur[i];
        const int b = prev[i];
        none += weight(x);
        sub += weight(x);
        up += weight(x - b);
        avg += weight(x - (b >> 1));
        paeth += weight(x - b);
    }
    int i = BPP;
#ifdef __SSE2__
    // Sixteen bytes at a time; the sums are those of the bytes one by one.
    __m128i s_none = _mm_setzero_si128(), s_sub = s_none, s_up = s_none, s_avg = s_none, s_paeth = s_none;
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= len; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i - BPP));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i - BPP));
        s_none = _mm_add_epi64(s_none, weights(x, zero));
        s_sub = _mm_add_epi64(s_sub, weights(x, a));
        s_up = _mm_add_epi64(s_up, weights(x, b));
        // (a + b) >> 1: the rounded-up mean less the carried-off bit
        const __m128i mean =
            _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
        s_avg = _mm_add_epi64(s_avg, weights(x, mean));
        const __m128i lo =
            paeth8(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i hi =
            paeth8(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
        s_paeth = _mm_add_epi64(s_paeth, weights(x, _mm_packus_epi16(lo, hi)));
    }
    auto total = [](__m128i v) {
        return uint32_t(_mm_cvtsi128_si32(v)) + uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(v, v)));
    };
    none += total(s_none);
    sub += total(s_sub);
    up += total(s_up);
    avg += total(s_avg);
    paeth += total(s_paeth);
#endif
    for (; i < len; ++i) {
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

void put32(uchar* p, uint32_t v) {
    p[0] = uchar(v >> 24);
    p[1] = uchar(v >> 16);
    p[2] = uchar(v >> 8);
    p[3] = uchar(v);
}

// A byte buffer that grows without clearing what it adds.
class Bytes {
  public:
    bool reserve(size_t n) {
        if (n <= capacity_)
            return true;
        std::unique_ptr<uchar[]> bigger(new (std::nothrow) uchar[n]);
        if (!bigger)
            return false;
        if (size_)
            std::memcpy(bigger.get(), data_.get(), size_);
        data_ = std::move(bigger);
        capacity_ = n;
        return true;
    }
    uchar* data() const { return data_.get(); }
    size_t size() const { return size_; }
    size_t room() const { return capacity_ - size_; }
    void grow_by(size_t n) { size_ += n; }

  private:
    std::unique_ptr<uchar[]> data_;
    size_t capacity_ = 0;
    size_t size_ = 0;
};

// A stripe of rows becomes one IDAT chunk of its own, written whole on its thread: length, type, the
// zlib header in the first, raw deflate ending on a byte boundary (the last ends the stream) and the
// CRC. The last chunk's checksum trailer and CRC wait for the other stripes.
struct Stripe {
    int y0 = 0;
    int y1 = 0;
    Bytes chunk;
    uint32_t adler = 1;  // of this stripe's filtered rows
    size_t raw_size = 0;
    uint32_t crc = 0;  // of type and data so far
    bool ok = false;
};

// Filters the stripe a piece at a time and deflates each piece while it is still in cache, primed
// with the 32 KiB of filtered rows before the stripe as one stream through the whole would have them.
bool deflate_stripe(const QImage& image, int bpp, int level, const uchar* head, bool last, Stripe* s) {
    thread_local std::vector<uchar> piece;
    thread_local std::vector<uchar> before;
    thread_local std::vector<uchar> scratch;
    thread_local png::PieceDeflate deflater;
    const size_t row_bytes = size_t(image.width()) * size_t(bpp) + 1;
    const int piece_rows = int(std::max<size_t>(1, kPieceBytes / row_bytes));
    s->raw_size = row_bytes * size_t(s->y1 - s->y0);

    // Room for the chunk's length, type, the zlib header, the first piece and the end.
    if (!s->chunk.reserve(8 + 2 + png::PieceDeflate::bound(size_t(piece_rows) * row_bytes) + 2 + 8))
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
        filter_rows(image, bpp, s->y0 - rows, s->y0, before.data(), &scratch);
    }
    if (!deflater.start(before.data(), before.size(), level))
        return false;
    piece.resize(size_t(piece_rows) * row_bytes);
    uint32_t adler = 1;
    for (int y = s->y0; y < s->y1; y += piece_rows) {
        const int y1 = std::min(s->y1, y + piece_rows);
        const size_t n = size_t(y1 - y) * row_bytes;
        filter_rows(image, bpp, y, y1, piece.data(), &scratch);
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
    const int count = stripe_count(row_bytes * size_t(image.height()), image.height());
    const int rows_per_stripe = (image.height() + count - 1) / count;
    std::vector<Stripe> stripes(
        static_cast<size_t>((image.height() + rows_per_stripe - 1) / rows_per_stripe));
    for (size_t i = 0; i < stripes.size(); ++i) {
        stripes[i].y0 = int(i) * rows_per_stripe;
        stripes[i].y1 = std::min(image.height(), int(i + 1) * rows_per_stripe);
    }

    // The zlib header as zlib writes it for the level: deflate with a 32 KiB window.
    uint32_t header = (Z_DEFLATED + ((15 - 8) << 4)) << 8;
    header |= uint32_t(level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3) << 6;
    header += 31 - header % 31;
    const uchar head[2] = {uchar(header >> 8), uchar(header)};
    const size_t last = stripes.size() - 1;
    cv::parallel_for_(
        cv::Range(0, int(stripes.size())),
        [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i)
                stripes[size_t(i)].ok = deflate_stripe(image, layout.bpp, level, i == 0 ? head : nullptr,
                                                       size_t(i) == last, &stripes[size_t(i)]);
        },
        double(stripes.size()));

    uLong adler = 1;
    for (const Stripe& s : stripes) {
        if (!s.ok)
            return fail(QStringLiteral("PNG 压缩失败"));
        adler = adler32_combine(adler, s.adler, z_off_t(s.raw_size));
    }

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

    const size_t lead = sizeof kSignature + (12 + 13) + (phys ? 12 + 9 : 0);
    std::vector<size_t> at(stripes.size());
    size_t total = lead;
    for (size_t i = 0; i < stripes.size(); ++i) {
        at[i] = total;
        total += stripes[i].chunk.size();
    }
    total += 4 + 4 + 12;  // the last chunk's trailer and CRC, IEND
    if (total > size_t(std::numeric_limits<int>::max()))
        return fail(QStringLiteral("图片过大，无法写成 PNG"));
    QByteArray png;
    png.resize(int(total));
    if (png.size() != int(total))
        return fail(QStringLiteral("内存不足，无法写成 PNG"));
    auto* out = reinterpret_cast<uchar*>(png.data());
    std::memcpy(out, kSignature, sizeof kSignature);
    uchar* p = put_chunk(out + sizeof kSignature, "IHDR", ihdr, sizeof ihdr);
    if (phys)
        p = put_chunk(p, "pHYs", phys_data, sizeof phys_data);
    Q_ASSERT(p == out + lead);
    // Copying a 4K result's chunks is a few milliseconds of page faults and memory traffic; shared out.
    cv::parallel_for_(
        cv::Range(0, int(stripes.size())),
        [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i)
                std::memcpy(out + at[size_t(i)], stripes[size_t(i)].chunk.data(),
                            stripes[size_t(i)].chunk.size());
        },
        double(stripes.size()));
    // The last chunk ends with the checksum of all filtered rows.
    uchar* end = out + at[last] + stripes[last].chunk.size();
    put32(end, uint32_t(adler));
    put32(out + at[last], uint32_t(stripes[last].chunk.size() - 8 + 4));
    put32(end + 4, crc32_gzip_refl(stripes[last].crc, end, 4));
    p = put_chunk(end + 8, "IEND", nullptr, 0);
    Q_ASSERT(p == out + total);
    return png;
}

}  // namespace imaging
