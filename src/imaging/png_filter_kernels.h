// The row filters' loops, written once over a vector type V and compiled once for each instruction set.
// png_filter.cpp (plain and SSE2) and png_filter_avx2.cpp include this file inside an unnamed namespace
// after their own headers and V types, so nothing compiled for AVX2 is shared with code that runs
// without it; for the same reason it includes nothing and calls no inline function from a header.
//
// V gives: T (the vector), Acc (a sum of weights), N (bytes a step), load, store, sub (bytewise, modulo
// 256), mean_up ((x + y + 1) >> 1), less_one ((x - 1)+), min, max, subs (saturated), le (a mask where x <= y,
// unsigned), select (mask ? x : y), flip (x ^ 0x80 in every lane), add_weights (adds the |signed byte| of
// every lane), add_flipped_weights (adds |byte - 128| of every lane) and total.

enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// (lo + hi) >> 1 for lo <= hi, Average's predictor: the rounded-up mean of lo and hi - 1 (for hi = 0,
// lo is 0 too).
template <class V>
inline typename V::T floor_mean(typename V::T lo, typename V::T hi) {
    return V::mean_up(lo, V::less_one(hi));
}

// Paeth's predictor in bytes. With lo = min(a, b), hi = max(a, b), d1 = (hi - c)+ and d2 = (c - lo)+:
// lo where 2 d1 <= d2, else hi where 2 d2 <= d1, else c. This is the usual nearest of a, b and c to
// a + b - c, ties going to a, then b: where c lies outside [lo, hi] one of the distances is 0 and the
// nearer of a and b wins; inside it, c's own distance is |d1 - d2|. 2 d <= e is tested as
// d <= (e - d)+, which stays within a byte.
template <class V>
inline typename V::T paeth_prediction(typename V::T lo, typename V::T hi, typename V::T c) {
    const auto d1 = V::subs(hi, c);
    const auto d2 = V::subs(c, lo);
    const auto take_lo = V::le(d1, V::subs(d2, d1));
    const auto take_hi = V::le(d2, V::subs(d1, d2));
    return V::select(take_lo, lo, V::select(take_hi, hi, c));
}

// From byte `i` on, N bytes a step while they fit: Paeth's output into `paeth` and the weights of all
// five filters into sums. Returns where it stopped. `cur - BPP` and `prev - BPP` are readable from i on.
//
// A byte's weight is |r| as a signed byte, which is |(r ^ 0x80) - 128|; and x - p flipped so is
// (x ^ 0x80) - p. So from the flipped bytes each of the others' weights costs one sum of distances a
// step, and their outputs are not kept: they are cheap to make again in the rare row they win.
template <class V, int BPP>
int weigh_all(const uint8_t* cur, const uint8_t* prev, int i, int len, uint8_t* paeth, uint32_t* sums) {
    typename V::Acc none{}, sub{}, up{}, avg{}, pae{};
    for (; i + V::N <= len; i += V::N) {
        const auto x = V::load(cur + i);
        const auto flipped = V::flip(x);
        const auto a = V::load(cur + i - BPP);
        const auto b = V::load(prev + i);
        const auto lo = V::min(a, b);
        const auto hi = V::max(a, b);
        const auto r = V::sub(x, paeth_prediction<V>(lo, hi, V::load(prev + i - BPP)));
        V::store(paeth + i, r);
        V::add_weights(pae, r);
        V::add_flipped_weights(none, flipped);
        V::add_flipped_weights(sub, V::sub(flipped, a));
        V::add_flipped_weights(up, V::sub(flipped, b));
        V::add_flipped_weights(avg, V::sub(flipped, floor_mean<V>(lo, hi)));
    }
    sums[kNone] += V::total(none);
    sums[kSub] += V::total(sub);
    sums[kUp] += V::total(up);
    sums[kAverage] += V::total(avg);
    sums[kPaeth] += V::total(pae);
    return i;
}

// Sub, Up or Average of the row from byte `i` on into out, N bytes a step while they fit. Returns where
// it stopped.
template <class V, int BPP>
int apply(Filter f, const uint8_t* cur, const uint8_t* prev, int i, int len, uint8_t* out) {
    for (; i + V::N <= len; i += V::N) {
        const auto x = V::load(cur + i);
        const auto a = V::load(cur + i - BPP);
        const auto b = V::load(prev + i);
        V::store(out + i, V::sub(x, f == kSub  ? a
                                    : f == kUp ? b
                                               : floor_mean<V>(V::min(a, b), V::max(a, b))));
    }
    return i;
}

// One byte at a time: the first pixel (no left neighbours: they count as zero) and the bytes after the
// last whole vector.
struct Bytes {
    using T = uint8_t;
    using Acc = uint32_t;
    static constexpr int N = 1;
    static T load(const uint8_t* p) { return *p; }
    static void store(uint8_t* p, T v) { *p = v; }
    static T sub(T x, T y) { return T(x - y); }
    static T mean_up(T x, T y) { return T((x + y + 1) >> 1); }
    static T less_one(T x) { return x ? T(x - 1) : T(0); }
    static T min(T x, T y) { return x < y ? x : y; }
    static T max(T x, T y) { return x < y ? y : x; }
    static T subs(T x, T y) { return x > y ? T(x - y) : T(0); }
    static T le(T x, T y) { return x <= y ? T(0xff) : T(0); }
    static T select(T mask, T x, T y) { return mask ? x : y; }
    static T flip(T x) { return T(x ^ 0x80); }
    static void add_weights(Acc& acc, T r) { acc += r < 128 ? r : 256u - r; }
    static void add_flipped_weights(Acc& acc, T r) { acc += r < 128 ? 128u - r : r - 128u; }
    static uint32_t total(Acc acc) { return acc; }
};

// A filter's predictor for a byte of the first pixel, above which is b: its left neighbours count as
// zero, and Paeth of (0, b, 0) is b.
inline uint8_t first_pixel_prediction(Filter f, uint8_t b) {
    return f == kUp || f == kPaeth ? b : f == kAverage ? uint8_t(b >> 1) : uint8_t(0);
}

// The weights of all five filters of a row into sums (which start at zero) and Paeth's output into row.
template <class V, int BPP>
void weigh_row(const uint8_t* cur, const uint8_t* prev, int len, uint8_t* row, uint32_t* sums) {
    const int head = BPP < len ? BPP : len;
    for (int i = 0; i < head; ++i) {
        for (int f = kNone; f <= kPaeth; ++f)
            Bytes::add_weights(sums[f], Bytes::sub(cur[i], first_pixel_prediction(Filter(f), prev[i])));
        row[i] = Bytes::sub(cur[i], first_pixel_prediction(kPaeth, prev[i]));
    }
    if (len > BPP)
        weigh_all<Bytes, BPP>(cur, prev, weigh_all<V, BPP>(cur, prev, BPP, len, row, sums), len, row, sums);
}

// libpng's choice, the filter whose output has the least sum of weights (the first on a tie), and that
// filter applied: out gets the filter's byte and len bytes. Paeth, the usual choice for photographs,
// goes straight to out as it is weighed; another that wins is made again over it.
template <class V, int BPP>
void filter_row(const uint8_t* cur, const uint8_t* prev, int len, uint8_t* out) {
    uint32_t sums[5] = {};
    uint8_t* const row = out + 1;
    weigh_row<V, BPP>(cur, prev, len, row, sums);
    Filter f = kNone;
    for (int k = 1; k < 5; ++k)
        if (sums[k] < sums[f])
            f = Filter(k);
    *out = f;
    if (f == kNone) {
        for (int i = 0; i < len; ++i)
            row[i] = cur[i];
    } else if (f != kPaeth) {
        const int head = BPP < len ? BPP : len;
        for (int i = 0; i < head; ++i)
            row[i] = Bytes::sub(cur[i], first_pixel_prediction(f, prev[i]));
        if (len > BPP)
            apply<Bytes, BPP>(f, cur, prev, apply<V, BPP>(f, cur, prev, BPP, len, row), len, row);
    }
}

// The row filter for a pixel size: 1, 3 or 4 bytes.
template <class V>
void filter_row_of(int bpp, const uint8_t* cur, const uint8_t* prev, int len, uint8_t* out) {
    if (bpp == 1)
        filter_row<V, 1>(cur, prev, len, out);
    else if (bpp == 3)
        filter_row<V, 3>(cur, prev, len, out);
    else
        filter_row<V, 4>(cur, prev, len, out);
}

template <class V>
void weigh_row_of(int bpp, const uint8_t* cur, const uint8_t* prev, int len, uint8_t* row, uint32_t* sums) {
    if (bpp == 1)
        weigh_row<V, 1>(cur, prev, len, row, sums);
    else if (bpp == 3)
        weigh_row<V, 3>(cur, prev, len, row, sums);
    else
        weigh_row<V, 4>(cur, prev, len, row, sums);
}
