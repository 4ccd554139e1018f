/*
 * Filters picture rows for the PNG writer with AVX2, SSE2 or plain byte loops. Sse2 supplies the
 * vector operations that the templated kernels are built over. best_kernel fixes the fastest
 * available loop once. RowFilter converts each scan line into the file's byte order and hands it,
 * with the row above, to that kernel. start must run before filter, and the image must outlive
 * both calls.
 */
#include "imaging/png_filter.h"

#if defined(__x86_64__) || defined(__i386__)
#include "imaging/png_filter_avx2.h"
// Only x86 builds get the AVX2 code; have_avx2 still checks at run time whether the processor runs
// it.
#define QOVA_PNG_AVX2 1
#endif

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <new>

namespace imaging::png {
namespace {

#ifdef __SSE2__
struct Sse2 {
    using T = __m128i;
    using Acc = __m128i;
    static constexpr int N = 16;
    static T load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(uint8_t* p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static T sub(T x, T y) { return _mm_sub_epi8(x, y); }
    static T mean_up(T x, T y) { return _mm_avg_epu8(x, y); }
    static T less_one(T x) { return _mm_subs_epu8(x, _mm_set1_epi8(1)); }
    static T min(T x, T y) { return _mm_min_epu8(x, y); }
    static T max(T x, T y) { return _mm_max_epu8(x, y); }
    static T subs(T x, T y) { return _mm_subs_epu8(x, y); }
    // This is unsigned x <= y as an all-ones byte, since min(x, y) equals x exactly then.
    static T le(T x, T y) { return _mm_cmpeq_epi8(_mm_min_epu8(x, y), x); }
    static T select(T mask, T x, T y) {
        return _mm_or_si128(_mm_and_si128(mask, x), _mm_andnot_si128(mask, y));
    }
    // Toggling the top bit moves bytes between unsigned and signed order; for example, 0xFF
    // becomes 0x7F.
    static T flip(T x) { return _mm_xor_si128(x, _mm_set1_epi8(char(0x80))); }
    static void add_weights(Acc& acc, T r) {
        const __m128i zero = _mm_setzero_si128();
        // min(r, -r) is each byte's size read as signed; for example, 0xFE gives min(0xFE, 0x02) =
        // 2. The sum of absolute differences adds the sixteen sizes into two halves.
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_min_epu8(r, _mm_sub_epi8(zero, r)), zero));
    }
    static void add_flipped_weights(Acc& acc, T r) {
        acc = _mm_add_epi64(acc, _mm_sad_epu8(r, _mm_set1_epi8(char(0x80))));
    }
    static uint32_t total(Acc acc) {
        return uint32_t(_mm_cvtsi128_si32(acc)) + uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(acc, acc)));
    }
};
#endif

#include "imaging/png_filter_kernels.h"

bool have_avx2() {
#ifdef QOVA_PNG_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

using RowKernel = void (*)(int, const uint8_t*, const uint8_t*, int, uint8_t*);
using WeighKernel = void (*)(int, const uint8_t*, const uint8_t*, int, uint8_t*, uint32_t*);

// One kind of loop's two entries: filter_row and its first step, weigh_row.
struct Kernels {
    RowKernel filter;
    WeighKernel weigh;
};

Kernels kernels_of(Kernel kernel) {
    switch (kernel) {
#ifdef QOVA_PNG_AVX2
        case Kernel::Avx2:
            return {avx2::filter_row, avx2::weigh_row};
#endif
#ifdef __SSE2__
        case Kernel::Sse2:
            return {filter_row_of<Sse2>, weigh_row_of<Sse2>};
#endif
        // Also reached for a kernel whose case is not compiled in, such as Avx2 on another
        // architecture.
        default:
            return {filter_row_of<Bytes>, weigh_row_of<Bytes>};
    }
}

RowKernel best_kernel() {
    // Chosen once: AVX2 when the processor has it, else SSE2 when compiled in, else the byte
    // loops.
    static const RowKernel best = kernels_of(has_kernel(Kernel::Avx2)   ? Kernel::Avx2
                                             : has_kernel(Kernel::Sse2) ? Kernel::Sse2
                                                                        : Kernel::Bytes)
                                      .filter;
    return best;
}

}  // namespace

int file_bytes_per_pixel(QImage::Format format) {
    switch (format) {
        case QImage::Format_Grayscale8:
            return 1;
        case QImage::Format_RGB32:
        case QImage::Format_RGB888:
        case QImage::Format_RGBX8888:
            return 3;
        case QImage::Format_ARGB32:
        case QImage::Format_RGBA8888:
            return 4;
        // Any other format gives 0, which makes RowFilter::start return false.
        default:
            return 0;
    }
}

bool has_kernel(Kernel kernel) {
    switch (kernel) {
        case Kernel::Avx2:
            return have_avx2();
        case Kernel::Sse2:
#ifdef __SSE2__
            return true;
#else
            return false;
#endif
        default:
            return true;
    }
}

void filter_row(Kernel kernel, int bpp, const uint8_t* cur, const uint8_t* prev, int len, uint8_t* out) {
    kernels_of(kernel).filter(bpp, cur, prev, len, out);
}

void weigh_row(Kernel kernel, int bpp, const uint8_t* cur, const uint8_t* prev, int len, uint8_t* paeth,
               uint32_t* sums) {
    // The five sums start from zero before the kernel fills them.
    for (int k = 0; k < 5; ++k)
        sums[k] = 0;
    kernels_of(kernel).weigh(bpp, cur, prev, len, paeth, sums);
}

bool RowFilter::start(const QImage& image) {
    image_ = &image;
    bpp_ = file_bytes_per_pixel(image.format());
    len_ = image.width() * bpp_;
    next_ = -1;
    try {
        // Three rows: two take turns holding converted rows, and a zero row stands in for the row
        // above row 0.
        scratch_.assign(size_t(len_) * 3, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return bpp_ > 0;
}

namespace {

// 4-byte pixels from x on into `bytes` of the file's order each, taking the source bytes in `order`.
void reorder_pixels(const uint8_t* s, int x, int w, const int (&order)[4], int bytes, uint8_t* out) {
    // x starts where the AVX2 helper's returned count leaves off, or at 0, so this loop converts
    // only the remaining pixels.
    for (; x < w; ++x)
        for (int c = 0; c < bytes; ++c)
            out[bytes * x + c] = s[4 * x + order[c]];
}

}  // namespace

// One row of the picture in the file's bytes: the scan line itself, or converted into `scratch`.
const uint8_t* RowFilter::row(int y, uint8_t* scratch) const {
    static constexpr int kFromBgra[4] = {2, 1, 0, 3};  // RGB32 and ARGB32: B, G, R, A in memory
    static constexpr int kFromRgba[4] = {0, 1, 2, 3};
    const uint8_t* s = image_->constScanLine(y);
    const int w = image_->width();
    const bool avx2 = have_avx2();
    switch (image_->format()) {
        case QImage::Format_RGB32:
            reorder_pixels(s, avx2 ? avx2::bgrx_to_rgb(s, w, scratch) : 0, w, kFromBgra, 3, scratch);
            return scratch;
        case QImage::Format_ARGB32:
            reorder_pixels(s, avx2 ? avx2::bgra_to_rgba(s, w, scratch) : 0, w, kFromBgra, 4, scratch);
            return scratch;
        case QImage::Format_RGBX8888:
            reorder_pixels(s, avx2 ? avx2::rgbx_to_rgb(s, w, scratch) : 0, w, kFromRgba, 3, scratch);
            return scratch;
        default:
            // Grayscale8, RGB888 and RGBA8888 are already in the file's order, so the scan line is
            // used without a copy.
            return s;
    }
}

void RowFilter::filter(int y0, int y1, uint8_t* out) {
    // Converted rows alternate between the two buffers because above_ must still hold the previous
    // row while the current one is converted.
    uint8_t* const rows[2] = {scratch_.data(), scratch_.data() + len_};
    // A call that starts where the last one ended keeps above_ and which_. For example, filter(0,
    // 4) then filter(4, 8) reuses row 3 without converting it again.
    if (y0 != next_) {
        above_ = y0 > 0 ? row(y0 - 1, rows[1]) : scratch_.data() + 2 * size_t(len_);
        which_ = 0;
    }
    const RowKernel kernel = best_kernel();
    for (int y = y0; y < y1; ++y, which_ ^= 1) {
        const uint8_t* cur = row(y, rows[which_]);
        // Output rows lie len_ + 1 bytes apart, counted from y0.
        kernel(bpp_, cur, above_, len_, out + size_t(y - y0) * (size_t(len_) + 1));
        above_ = cur;
    }
    next_ = y1;
}

}  // namespace imaging::png
