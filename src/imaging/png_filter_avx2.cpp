// Built with AVX2 enabled (see CMakeLists.txt): it includes only the intrinsics and png_filter_avx2.h,
// so no inline function of another header is compiled here with AVX2 and then shared with the rest.
#include "imaging/png_filter_avx2.h"

#include <immintrin.h>

namespace imaging::png::avx2 {
namespace {

struct Avx2 {
    using T = __m256i;
    using Acc = __m256i;
    static constexpr int N = 32;
    static T load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(uint8_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static T sub(T x, T y) { return _mm256_sub_epi8(x, y); }
    static T mean_up(T x, T y) { return _mm256_avg_epu8(x, y); }
    static T less_one(T x) { return _mm256_subs_epu8(x, _mm256_set1_epi8(1)); }
    static T min(T x, T y) { return _mm256_min_epu8(x, y); }
    static T max(T x, T y) { return _mm256_max_epu8(x, y); }
    static T subs(T x, T y) { return _mm256_subs_epu8(x, y); }
    static T le(T x, T y) { return _mm256_cmpeq_epi8(_mm256_min_epu8(x, y), x); }
    static T select(T mask, T x, T y) { return _mm256_blendv_epi8(y, x, mask); }
    static T flip(T x) { return _mm256_xor_si256(x, _mm256_set1_epi8(char(0x80))); }
    // |r| as a signed byte: -128 gives 0x80, which is 128 unsigned
    static void add_weights(Acc& acc, T r) {
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_abs_epi8(r), _mm256_setzero_si256()));
    }
    static void add_flipped_weights(Acc& acc, T r) {
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(r, _mm256_set1_epi8(char(0x80))));
    }
    static uint32_t total(Acc acc) {
        const __m128i v = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        return uint32_t(_mm_cvtsi128_si32(v)) + uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(v, v)));
    }
};

#include "imaging/png_filter_kernels.h"

// Eight 4-byte pixels a step through a shuffle within each half; the three-byte forms then close the
// gap between the halves and write 32 bytes for 24, so they stop while that stays inside the row.
template <bool Pack>
int shuffle_pixels(const uint8_t* in, int width, uint8_t* out, __m256i order) {
    const __m256i close = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    const int bytes = Pack ? 3 : 4;
    int x = 0;
    for (; x + (Pack ? 11 : 8) <= width; x += 8) {
        __m256i v =
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * x)), order);
        if (Pack)
            v = _mm256_permutevar8x32_epi32(v, close);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + bytes * x), v);
    }
    return x;
}

}  // namespace

void filter_row(int bpp, const uint8_t* cur, const uint8_t* prev, int len, uint8_t* out) {
    filter_row_of<Avx2>(bpp, cur, prev, len, out);
}

void weigh_row(int bpp, const uint8_t* cur, const uint8_t* prev, int len, uint8_t* row, uint32_t* sums) {
    weigh_row_of<Avx2>(bpp, cur, prev, len, row, sums);
}

int bgrx_to_rgb(const uint8_t* in, int width, uint8_t* out) {
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    return shuffle_pixels<true>(in, width, out, order);
}

int rgbx_to_rgb(const uint8_t* in, int width, uint8_t* out) {
    const __m256i order = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    return shuffle_pixels<true>(in, width, out, order);
}

int bgra_to_rgba(const uint8_t* in, int width, uint8_t* out) {
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,  //
                                           2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    return shuffle_pixels<false>(in, width, out, order);
}

}  // namespace imaging::png::avx2
