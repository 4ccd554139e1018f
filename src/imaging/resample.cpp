#include "imaging/resample.h"

#include "imaging/convert.h"
#include "imaging/pixel_memory.h"

#include <opencv2/core/utility.hpp>

#ifdef __SSE2__
#include <smmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace imaging {
namespace {

// 16-bit fixed-point weights, so the row loop maps onto 16-bit multiply-add instructions; the
// rounding error of a weight sum stays far below half a level.
constexpr int kPrecision = 14;
constexpr double kSupport = 3.0;

double lanczos3(double x) {
    x = std::fabs(x);
    if (x < 1e-9)
        return 1.0;
    if (x >= kSupport)
        return 0.0;
    const double px = M_PI * x;
    return kSupport * std::sin(px) * std::sin(px / kSupport) / (px * px);
}

// Filter taps for the outputs first .. first + count - 1 of an axis scaled from in_size to scaled_size.
struct Taps {
    std::vector<int> start;
    std::vector<int> count;
    std::vector<int16_t> weights;  // stride entries per output
    int stride = 0;
};

Taps make_taps(int in_size, int scaled_size, int first, int count) {
    const double scale = double(in_size) / scaled_size;
    const double filter_scale = std::max(scale, 1.0);
    const double support = kSupport * filter_scale;
    Taps t;
    t.stride = int(std::ceil(support)) * 2 + 1;
    t.start.resize(size_t(count));
    t.count.resize(size_t(count));
    t.weights.assign(size_t(count) * size_t(t.stride), 0);
    std::vector<double> w(static_cast<size_t>(t.stride));
    for (int i = 0; i < count; ++i) {
        const double center = (first + i + 0.5) * scale;
        const int lo = std::max(int(center - support + 0.5), 0);
        const int hi = std::min(int(center + support + 0.5), in_size);
        const int n = std::min(std::max(hi - lo, 1), t.stride);
        double sum = 0;
        for (int j = 0; j < n; ++j) {
            w[size_t(j)] = lanczos3((j + lo - center + 0.5) / filter_scale);
            sum += w[size_t(j)];
        }
        if (sum == 0)
            sum = 1;
        int16_t* out = &t.weights[size_t(i) * size_t(t.stride)];
        for (int j = 0; j < n; ++j)
            out[j] =
                int16_t(std::clamp<long>(std::lround(w[size_t(j)] / sum * (1 << kPrecision)), -32768, 32767));
        t.start[size_t(i)] = std::min(lo, in_size - 1);
        t.count[size_t(i)] = std::min(n, in_size - t.start[size_t(i)]);
    }
    return t;
}

inline uchar clip8(int32_t v) {
    v >>= kPrecision;
    return uchar(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The inner loops take their operands as separate restrict pointers and plain values so the
// compiler vectorises them (through a lambda's captured references it cannot).
void accumulate2(int32_t* __restrict acc, const uchar* __restrict s0, const uchar* __restrict s1, int16_t w0,
                 int16_t w1, int len) {
    for (int i = 0; i < len; ++i)
        acc[i] += int16_t(s0[i]) * w0 + int16_t(s1[i]) * w1;
}

void accumulate1(int32_t* __restrict acc, const uchar* __restrict s0, int16_t w0, int len) {
    for (int i = 0; i < len; ++i)
        acc[i] += int16_t(s0[i]) * w0;
}

void store(uchar* __restrict out, int32_t* __restrict acc, int len) {
    constexpr int32_t half = int32_t(1) << (kPrecision - 1);
    for (int i = 0; i < len; ++i) {
        out[i] = clip8(acc[i]);
        acc[i] = half;
    }
}

// Resamples along the rows (each output row is a weighted sum of whole input rows), which runs over
// contiguous memory: output rows y0..y1, with `acc` a row of accumulators at their start value.
void rows_range(const cv::Mat& src, const Taps& t, cv::Mat& out, int y0, int y1, int32_t* acc) {
    const int len = src.cols * src.channels();
    for (int y = y0; y < y1; ++y) {
        const int16_t* w = &t.weights[size_t(y) * size_t(t.stride)];
        const int first = t.start[size_t(y)];
        const int n = t.count[size_t(y)];
        int k = 0;
        for (; k + 1 < n; k += 2)
            accumulate2(acc, src.ptr<uchar>(first + k), src.ptr<uchar>(first + k + 1), w[k], w[k + 1], len);
        if (k < n)
            accumulate1(acc, src.ptr<uchar>(first + k), w[k], len);
        store(out.ptr<uchar>(y), acc, len);
    }
}

std::vector<int32_t> accumulators(const cv::Mat& src) {
    return std::vector<int32_t>(size_t(src.cols) * size_t(src.channels()), int32_t(1) << (kPrecision - 1));
}

cv::Mat resample_rows(const cv::Mat& src, const Taps& t) {
    cv::Mat out = new_mat(int(t.start.size()), src.cols, src.type());
    cv::parallel_for_(
        cv::Range(0, out.rows),
        [&src, &t, &out](const cv::Range& range) {
            std::vector<int32_t> acc = accumulators(src);
            rows_range(src, t, out, range.start, range.end, acc.data());
        },
        cv::getNumThreads());  // one stripe per thread: one accumulator each
    return out;
}

// Resamples within each row; the channels of a pixel are summed side by side.
template <int CH>
void columns_of_row(const uchar* __restrict in, uchar* __restrict out, const Taps& t) {
    const int count = int(t.start.size());
    for (int x = 0; x < count; ++x) {
        const int16_t* w = &t.weights[size_t(x) * size_t(t.stride)];
        const uchar* p = in + size_t(t.start[size_t(x)]) * CH;
        const int n = t.count[size_t(x)];
        int32_t acc[CH];
        for (int c = 0; c < CH; ++c)
            acc[c] = int32_t(1) << (kPrecision - 1);
        for (int k = 0; k < n; ++k)
            for (int c = 0; c < CH; ++c)
                acc[c] += int16_t(p[k * CH + c]) * w[k];
        for (int c = 0; c < CH; ++c)
            out[x * CH + c] = clip8(acc[c]);
    }
}

#ifdef __SSE2__
// Four channels, two taps a step: the two pixels' channels side by side in 16-bit lanes, each pair
// multiplied by the two weights and summed in one instruction. The same integer sums as
// columns_of_row<4>, so the same pixels.
__attribute__((target("sse4.1"))) void columns_of_row4_sse41(const uchar* __restrict in,
                                                             uchar* __restrict out, const Taps& t) {
    const __m128i pairs = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i half = _mm_set1_epi32(int32_t(1) << (kPrecision - 1));
    const int count = int(t.start.size());
    for (int x = 0; x < count; ++x) {
        const int16_t* w = &t.weights[size_t(x) * size_t(t.stride)];
        const uchar* p = in + size_t(t.start[size_t(x)]) * 4;
        const int n = t.count[size_t(x)];
        __m128i acc = half;
        int k = 0;
        for (; k + 1 < n; k += 2) {
            const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 4 * k));
            const __m128i px = _mm_cvtepu8_epi16(_mm_shuffle_epi8(two, pairs));
            const __m128i ww =
                _mm_set1_epi32(int32_t(uint16_t(w[k])) | int32_t(uint32_t(uint16_t(w[k + 1])) << 16));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(px, ww));
        }
        if (k < n) {
            int32_t one;
            std::memcpy(&one, p + 4 * k, 4);
            const __m128i px = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(one));
            acc = _mm_add_epi32(acc, _mm_mullo_epi32(px, _mm_set1_epi32(w[k])));
        }
        const __m128i v = _mm_srai_epi32(acc, kPrecision);
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128()));
        std::memcpy(out + 4 * x, &bytes, 4);
    }
}

bool have_sse41() {
    static const bool sse41 = __builtin_cpu_supports("sse4.1");
    return sse41;
}
#endif

// Rows y0..y1 of src resampled within themselves into the same rows of out.
void columns_range(const cv::Mat& src, const Taps& t, cv::Mat& out, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        const uchar* in = src.ptr<uchar>(y);
        uchar* o = out.ptr<uchar>(y);
        switch (src.channels()) {
            case 1:
                columns_of_row<1>(in, o, t);
                break;
            case 2:
                columns_of_row<2>(in, o, t);
                break;
            case 3:
                columns_of_row<3>(in, o, t);
                break;
            default:
#ifdef __SSE2__
                if (have_sse41()) {
                    columns_of_row4_sse41(in, o, t);
                    break;
                }
#endif
                columns_of_row<4>(in, o, t);
                break;
        }
    }
}

cv::Mat resample_columns(const cv::Mat& src, const Taps& t) {
    cv::Mat out = new_mat(src.rows, int(t.start.size()), src.type());
    cv::parallel_for_(
        cv::Range(0, src.rows),
        [&src, &t, &out](const cv::Range& range) { columns_range(src, t, out, range.start, range.end); },
        cv::getNumThreads());
    return out;
}

// One axis: rows when vertical, columns otherwise; an unscaled axis is only cropped.
cv::Mat resample_axis(const cv::Mat& src, bool vertical, int scaled, int first, int count) {
    const int in = vertical ? src.rows : src.cols;
    if (scaled == in) {
        const cv::Rect roi =
            vertical ? cv::Rect(0, first, src.cols, count) : cv::Rect(first, 0, count, src.rows);
        return src(roi);
    }
    const Taps taps = make_taps(in, scaled, first, count);
    return vertical ? resample_rows(src, taps) : resample_columns(src, taps);
}

QImage::Format working_format(const QImage& image) {
    switch (image.format()) {
        case QImage::Format_Grayscale8:
        case QImage::Format_RGB888:
        case QImage::Format_BGR888:
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_RGBX8888:
        case QImage::Format_RGBA8888:
            return image.format();
        default:
            // Premultiplied colours could ring above their alpha; palette and 16-bit images have no
            // 8-bit channel layout.
            return image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    }
}

// Run the pass that leaves the smaller intermediate first. Decided on the whole scaled image, so a
// window gives exactly the pixels of the full result.
bool rows_first(const cv::Mat& src, const cv::Size& scaled) {
    return double(scaled.height) * src.cols <= double(src.rows) * scaled.width;
}

cv::Mat owned(cv::Mat out, const cv::Mat& src) {
    // A pure crop still points into src; the result owns its pixels.
    if (out.data >= src.datastart && out.data < src.dataend)
        out = out.clone();
    return out;
}

}  // namespace

cv::Mat resize_lanczos(const cv::Mat& src, const cv::Size& scaled, const cv::Rect& window) {
    if (src.empty() || src.depth() != CV_8U || src.channels() > 4 || scaled.width < 1 || scaled.height < 1)
        return {};
    const cv::Rect win = window & cv::Rect(0, 0, scaled.width, scaled.height);
    if (win.empty())
        return {};
    cv::Mat out;
    if (rows_first(src, scaled)) {
        out = resample_axis(src, true, scaled.height, win.y, win.height);
        out = resample_axis(out, false, scaled.width, win.x, win.width);
    } else {
        out = resample_axis(src, false, scaled.width, win.x, win.width);
        out = resample_axis(out, true, scaled.height, win.y, win.height);
    }
    return owned(out, src);
}

// The first pass, along the rows, runs in chunks of rows, taken in order by each of its threads as the
// decode finishes them; the second waits for the whole first.
struct ArrivingResize::State {
    cv::Mat src;
    cv::Size scaled;
    cv::Rect win;
    bool streaming = false;  // false: the first pass is down the columns, or only a crop
    Taps taps;
    cv::Mat mid;
    std::atomic<int> next_chunk{0};
    std::mutex mutex;
    std::condition_variable more;
    int ready = 0;
    bool stopped = false;
    bool failed = false;  // set by the worker before it ends
    std::thread worker;

    static constexpr int kChunkRows = 16;

    // Waits for the chunk's rows; false when stopped first.
    bool wait_for(int chunk) {
        const int need = std::min(src.rows, (chunk + 1) * kChunkRows);
        std::unique_lock<std::mutex> lock(mutex);
        more.wait(lock, [&] { return stopped || ready >= need; });
        return !stopped;
    }

    void first_pass() {
        // The decode hands on rows at a pace about three threads keep up with; more would only take
        // cores from the decode, which is the longer part.
        const int threads = std::clamp(cv::getNumThreads() - 1, 1, 3);
        const int chunks = (src.rows + kChunkRows - 1) / kChunkRows;
        cv::parallel_for_(
            cv::Range(0, threads),
            [this, chunks](const cv::Range&) {
                for (int k = next_chunk++; k < chunks; k = next_chunk++) {
                    if (!wait_for(k))
                        return;
                    columns_range(src, taps, mid, k * kChunkRows, std::min(src.rows, (k + 1) * kChunkRows));
                }
            },
            threads);
    }
};

ArrivingResize::ArrivingResize(const cv::Mat& src, const cv::Size& scaled, const cv::Rect& window)
    : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.src = src;
    s.scaled = scaled;
    s.win = window & cv::Rect(0, 0, scaled.width, scaled.height);
    // Down the columns first, a chunk of the first pass needs rows that are still to come long after
    // the chunk before; measured, that gained nothing over scaling once the decode is done.
    if (src.empty() || src.depth() != CV_8U || src.channels() > 4 || s.win.empty() ||
        rows_first(src, scaled) || src.cols == scaled.width)
        return;
    s.streaming = true;
    s.taps = make_taps(src.cols, scaled.width, s.win.x, s.win.width);
    s.mid = new_mat(src.rows, s.win.width, src.type());
    s.worker = std::thread([&s] {
        try {
            s.first_pass();
        } catch (...) {  // nothing may leave a thread; finish() scales the whole picture instead
            s.failed = true;
        }
    });
}

ArrivingResize::~ArrivingResize() {
    if (s_->worker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(s_->mutex);
            s_->stopped = true;
        }
        s_->more.notify_all();
        s_->worker.join();
    }
}

void ArrivingResize::rows_ready(int rows) {
    if (!s_->streaming)
        return;
    {
        std::lock_guard<std::mutex> lock(s_->mutex);
        s_->ready = rows;
    }
    s_->more.notify_all();
}

cv::Mat ArrivingResize::finish() {
    State& s = *s_;
    if (!s.streaming)
        return resize_lanczos(s.src, s.scaled, s.win);
    rows_ready(s.src.rows);
    s.worker.join();
    if (s.failed)
        return resize_lanczos(s.src, s.scaled, s.win);
    return owned(resample_axis(s.mid, true, s.scaled.height, s.win.y, s.win.height), s.src);
}

QImage resize_lanczos(const QImage& src, const QSize& scaled, const QRect& window) {
    if (src.isNull() || scaled.isEmpty())
        return {};
    const QImage::Format format = working_format(src);
    const QImage work = src.format() == format ? src : src.convertToFormat(format);
    const cv::Mat out = resize_lanczos(view(work), cv::Size(scaled.width(), scaled.height()),
                                       cv::Rect(window.x(), window.y(), window.width(), window.height()));
    QImage image = to_qimage(out, format);
    if (!image.isNull()) {
        image.setDotsPerMeterX(src.dotsPerMeterX());
        image.setDotsPerMeterY(src.dotsPerMeterY());
    }
    return image;
}

QImage resize_lanczos(const QImage& src, const QSize& size) {
    return resize_lanczos(src, size, QRect(QPoint(0, 0), size));
}

}  // namespace imaging
