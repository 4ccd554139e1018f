// The row filters' loops, written once over a vector type V and compiled once for each instruction set.
// png_filter.cpp (plain and SSE2) and png_filter_avx2.cpp include this file inside an unnamed namespace
// after their own headers and V types, so nothing compiled for AVX2 is shared with code that runs
// without it; for the same reason it includes nothing and calls no inline function from a header.
//
// V gives: T (the vector), Acc (a sum of weights), N (bytes a step), load, store, sub (bytewise, modulo
// 256), floor_mean, min, absdiff, subs and adds (saturated), bit_or, le (a mask where x <= y,
// unsigned), eq (a mask where equal), is_zero, select (mask ? x : y), add_weights (adds the |signed
// byte| of every lane) and total.

enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Paeth's predictor in bytes: pc = |a + b - 2c| is |b - c| + |a - c| where the two differences have
// the same sign, and their difference otherwise; saturating it at 255 keeps every comparison's answer.
template <class V>
inline typename V::T paeth_prediction(typename V::T a, typename V::T b, typename V::T c) {
    const auto b_under_c = V::subs(c, b);  // c - b where c > b, else 0
    const auto a_under_c = V::subs(c, a);
    const auto pa = V::bit_or(b_under_c, V::subs(b, c));
    const auto pb = V::bit_or(a_under_c, V::subs(a, c));
    const auto same_sign = V::eq(V::is_zero(b_under_c), V::is_zero(a_under_c));
    const auto pc = V::select(same_sign, V::adds(pa, pb), V::absdiff(pa, pb));
    const auto take_a = V::le(pa, V::min(pb, pc));
    return V::select(take_a, a, V::select(V::le(pb, pc), b, c));
}

// From byte `i` on, N bytes a step while they fit: the outputs of Sub, Up, Average and Paeth into
// out[0..3] and the weights of all five into sums. Returns where it stopped. `cur - BPP` and
// `prev - BPP` are readable from i on.
template <class V, int BPP>
int filter_all(const uint8_t* cur, const uint8_t* prev, int i, int len, uint8_t* const* out, uint32_t* sums) {
    typename V::Acc none{}, sub{}, up{}, avg{}, paeth{};
    for (; i + V::N <= len; i += V::N) {
        const auto x = V::load(cur + i);
        const auto a = V::load(cur + i - BPP);
        const auto b = V::load(prev + i);
        const auto c = V::load(prev + i - BPP);
        const auto r_sub = V::sub(x, a);
        const auto r_up = V::sub(x, b);
        const auto r_avg = V::sub(x, V::floor_mean(a, b));
        const auto r_paeth = V::sub(x, paeth_prediction<V>(a, b, c));
        V::store(out[0] + i, r_sub);
        V::store(out[1] + i, r_up);
        V::store(out[2] + i, r_avg);
        V::store(out[3] + i, r_paeth);
        V::add_weights(none, x);
        V::add_weights(sub, r_sub);
        V::add_weights(up, r_up);
        V::add_weights(avg, r_avg);
        V::add_weights(paeth, r_paeth);
    }
    sums[kNone] += V::total(none);
    sums[kSub] += V::total(sub);
    sums[kUp] += V::total(up);
    sums[kAverage] += V::total(avg);
    sums[kPaeth] += V::total(paeth);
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
    static T floor_mean(T x, T y) { return T((x + y) >> 1); }
    static T min(T x, T y) { return x < y ? x : y; }
    static T absdiff(T x, T y) { return x > y ? T(x - y) : T(y - x); }
    static T subs(T x, T y) { return x > y ? T(x - y) : T(0); }
    static T adds(T x, T y) { return x + y > 255 ? T(255) : T(x + y); }
    static T bit_or(T x, T y) { return T(x | y); }
    static T is_zero(T x) { return x == 0 ? T(0xff) : T(0); }
    static T le(T x, T y) { return x <= y ? T(0xff) : T(0); }
    static T eq(T x, T y) { return x == y ? T(0xff) : T(0); }
    static T select(T mask, T x, T y) { return mask ? x : y; }
    static void add_weights(Acc& acc, T r) { acc += r < 128 ? r : 256u - r; }
    static uint32_t total(Acc acc) { return acc; }
};

// libpng's choice, the filter whose output has the least sum of weights (the first on a tie), and that
// filter applied: out gets the filter's byte and len bytes. Every filter's output is kept as it is made
// (in `spare`, 4 * len bytes) and the chosen one copied: cheaper than making it again.
template <class V, int BPP>
void filter_row(const uint8_t* cur, const uint8_t* prev, int len, uint8_t* out, uint8_t* spare) {
    uint32_t sums[5] = {};
    uint8_t* const outputs[4] = {spare, spare + len, spare + 2 * len, spare + 3 * len};
    const int head = BPP < len ? BPP : len;
    for (int i = 0; i < head; ++i) {  // no left neighbours: they count as zero, and Paeth of (0, b, 0) is b
        const uint8_t x = cur[i], b = prev[i];
        outputs[0][i] = x;
        outputs[1][i] = outputs[3][i] = Bytes::sub(x, b);
        outputs[2][i] = Bytes::sub(x, uint8_t(b >> 1));
        Bytes::add_weights(sums[kNone], x);
        Bytes::add_weights(sums[kSub], x);
        Bytes::add_weights(sums[kUp], outputs[1][i]);
        Bytes::add_weights(sums[kAverage], outputs[2][i]);
        Bytes::add_weights(sums[kPaeth], outputs[3][i]);
    }
    if (len > BPP)
        filter_all<Bytes, BPP>(cur, prev, filter_all<V, BPP>(cur, prev, BPP, len, outputs, sums), len,
                               outputs, sums);
    Filter f = kNone;
    for (int k = 1; k < 5; ++k)
        if (sums[k] < sums[f])
            f = Filter(k);
    *out = f;
    const uint8_t* chosen = f == kNone ? cur : outputs[f - 1];
    for (int i = 0; i < len; ++i)
        out[1 + i] = chosen[i];
}

// The row filter for a pixel size: 1, 3 or 4 bytes.
template <class V>
void filter_row_of(int bpp, const uint8_t* cur, const uint8_t* prev, int len, uint8_t* out, uint8_t* spare) {
    if (bpp == 1)
        filter_row<V, 1>(cur, prev, len, out, spare);
    else if (bpp == 3)
        filter_row<V, 3>(cur, prev, len, out, spare);
    else
        filter_row<V, 4>(cur, prev, len, out, spare);
}
