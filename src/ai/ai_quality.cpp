// Local checks of what the image model returned: the print and line-art checks with their one retry,
// and the naturalness score that orders try-on results. They read the saved files; nothing is sent.
//
// Choices made once for every statistic here:
// - grey level: ITU-R 601 weights 0.299 R + 0.587 G + 0.114 B in 14-bit fixed point with rounding
//   (OpenCV's own 8-bit conversion);
// - saturation: HSV on 0..255, (max - min) * 255 / max, as OpenCV's 8-bit HSV computes it;
// - the 3 x 3 edge filter replicates the border pixels (a flat picture has no edges at its frame);
// - the standard deviation is the population form (divided by the pixel count).
// Pictures are read with their stored orientation, as they were sent and saved.
#include "ai/ai_model.h"

#include "imaging/convert.h"
#include "imaging/decode.h"
#include "imaging/resample.h"

#include <QFileInfo>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <future>
#include <mutex>
#include <numeric>
#include <vector>

namespace {

// Both sides of the print check are squeezed to this square whatever their shape, so their pixels
// line up for absdiff; the shape itself is compared from the original sizes.
constexpr int kPrintSide = 512;
// Every try-on picture is scored at 384 by 640, a 3:5 portrait, whatever size it came in, so
// scores of differently sized results are comparable.
const QSize kScoreSize(384, 640);

// Decoded with its stored orientation, as 8-bit RGB without alpha; throws EngineError.
QImage read_rgb(const QString& path) {
    QString error;
    const QImage image = imaging::decode_file(path, imaging::Exif::Ignore, &error);
    if (image.isNull())
        throw EngineError(error);
    return imaging::to_rgb(image);
}

// A reduced copy as a 3-channel BGR Mat (OpenCV's channel order), owning its pixels.
cv::Mat reduced_bgr(const QImage& rgb, QSize size) {
    // Any format other than RGB888 is read as four bytes per pixel in B,G,R,A order; cvtColor
    // writes a new Mat, so the result does not point into small.
    const QImage small = imaging::resize_lanczos(rgb, size);
    cv::Mat out;
    cv::cvtColor(imaging::view(small), out,
                 small.format() == QImage::Format_RGB888 ? cv::COLOR_RGB2BGR : cv::COLOR_BGRA2BGR);
    return out;
}

double ratio_of(int w, int h) {
    return h == 0 ? 0.0 : double(w) / h;
}

double mean_of(const cv::Mat& single_channel) {
    return cv::mean(single_channel)[0];
}

// The 8-neighbour Laplacian is 8 times the centre minus its neighbours' mean, so only pixels
// brighter than that mean add to the result. A flat picture gives 0.
double edge_mean(const cv::Mat& bgr) {
    static const cv::Mat kLaplacian8 = (cv::Mat_<float>(3, 3) << -1, -1, -1, -1, 8, -1, -1, -1, -1);
    cv::Mat grey;
    cv::Mat edges;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    // 8-bit output: negative responses clip to 0, large ones to 255.
    cv::filter2D(grey, edges, CV_8U, kLaplacian8, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    return mean_of(edges);
}

// Channel 1 of 8-bit HSV is saturation on 0..255; white, grey and black pixels all add 0 to the
// mean.
double saturation_mean(const cv::Mat& bgr) {
    cv::Mat hsv;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    return cv::mean(hsv)[1];
}

std::pair<bool, QStringList> verdict(const QStringList& reasons) {
    return {reasons.isEmpty(), reasons};
}

// Any failure while reading or measuring fails the check with its reason.
template <typename Check>
std::pair<bool, QStringList> guarded(Check&& check) {
    auto failed = [](const QString& error) {
        return std::pair<bool, QStringList>{false, {QStringLiteral("质检异常: ") + error}};
    };
    // OpenCV's cv::Exception derives from std::exception and lands in the second handler; other
    // thrown types are not caught here.
    try {
        return check();
    } catch (const EngineError& e) {
        return failed(e.message());
    } catch (const std::exception& e) {
        return failed(QString::fromUtf8(e.what()));
    }
}

// --- line art: one pass over the full picture that builds the grey histograms and the saturation sum

struct LineartStats {
    std::array<int64_t, 256> grey{};
    std::array<int64_t, 256> border{};
    int64_t saturation_sum = 0;
    int64_t border_total = 0;

    // Merging is plain addition of integers, so the totals do not depend on how the rows were
    // split or the order in which partial results arrive.
    void add(const LineartStats& o) {
        for (int i = 0; i < 256; ++i) {
            grey[size_t(i)] += o.grey[size_t(i)];
            border[size_t(i)] += o.border[size_t(i)];
        }
        saturation_sum += o.saturation_sum;
        border_total += o.border_total;
    }
};

constexpr int kHsvShift = 12;

// 255 << 12 divided by v, rounded: OpenCV's table for 8-bit saturation.
const std::array<int, 256>& saturation_table() {
    // Built once on first use; C++ runs this initialisation exactly once even when worker threads
    // arrive together. Entry 0 stays 0, so black (v = 0) has saturation 0. Example: v = 255 gives
    // 1044480 / 255 = 4096.
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t{};
        for (int v = 1; v < 256; ++v)
            t[size_t(v)] = int(std::lround(double(255 << kHsvShift) / v));
        return t;
    }();
    return table;
}

// Rows y0..y1 of an RGB picture whose red, green and blue bytes sit at R, G, B of each STEP bytes.
// Border strips are b wide; a pixel counts once per strip it lies in, so corners count twice.
template <int R, int G, int B, int STEP>
void measure_rows(const cv::Mat& m, int y0, int y1, int b, LineartStats* s, std::vector<uchar>* grey_row) {
    const std::array<int, 256>& sdiv = saturation_table();
    const int w = m.cols;
    const int h = m.rows;
    uchar* gr = grey_row->data();
    for (int y = y0; y < y1; ++y) {
        const uchar* p = m.ptr<uchar>(y);
        int64_t sat = 0;
        for (int x = 0; x < w; ++x, p += STEP) {
            const int r = p[R];
            const int g = p[G];
            const int bl = p[B];
            const int v = std::max(r, std::max(g, bl));
            const int lo = std::min(r, std::min(g, bl));
            // Rounded fixed-point (v - lo) * 255 / v. Example: r 200, g 100, b 100 gives v 200,
            // table entry 5222, and (100 * 5222 + 2048) >> 12 = 127.
            sat += ((v - lo) * sdiv[size_t(v)] + (1 << (kHsvShift - 1))) >> kHsvShift;
            // The weights sum to 16384, so white (255, 255, 255) maps to exactly 255, and the
            // added 8192 rounds to nearest.
            const uchar level = uchar((r * 4899 + g * 9617 + bl * 1868 + (1 << 13)) >> 14);
            // The row's grey levels are kept so the border strips below reuse them without
            // recomputing.
            gr[x] = level;
            ++s->grey[level];
        }
        s->saturation_sum += sat;
        // A row in both the top and bottom strips, which happens when h < 2b, adds each of its
        // pixels twice. Example: b 2, h 3, row 1 is in both.
        const int row_strips = int(y < b) + int(y >= h - b);
        if (row_strips > 0) {
            for (int x = 0; x < w; ++x)
                s->border[gr[x]] += row_strips;
            s->border_total += int64_t(row_strips) * w;
        }
        // The left strip stops at w and the right one starts at 0, so a picture narrower than b
        // reads no pixel outside its row; when w < 2b the strips overlap and shared pixels count
        // twice.
        const int left_end = std::min(b, w);
        for (int x = 0; x < left_end; ++x)
            ++s->border[gr[x]];
        for (int x = std::max(0, w - b); x < w; ++x)
            ++s->border[gr[x]];
        s->border_total += left_end + (w - std::max(0, w - b));
    }
}

// OpenCV splits the rows among worker threads; each range fills its own stats and grey-row buffer,
// and only the merge into total is locked.
LineartStats measure_lineart(const QImage& rgb, int b) {
    const cv::Mat m = imaging::view(rgb);
    const bool packed = rgb.format() == QImage::Format_RGB888;
    LineartStats total;
    std::mutex mutex;
    cv::parallel_for_(cv::Range(0, m.rows), [&](const cv::Range& range) {
        LineartStats part;
        std::vector<uchar> grey_row(size_t(m.cols));
        if (packed)
            measure_rows<0, 1, 2, 3>(m, range.start, range.end, b, &part, &grey_row);
        else
            measure_rows<2, 1, 0, 4>(m, range.start, range.end, b, &part, &grey_row);  // B,G,R,A in memory
        const std::lock_guard<std::mutex> lock(mutex);
        total.add(part);
    });
    return total;
}

int64_t levels(const std::array<int64_t, 256>& hist, int from, int to) {
    return std::accumulate(hist.begin() + from, hist.begin() + to + 1, int64_t(0));
}

// One side of the print check: the picture's size and its reduced copy; the full picture is not kept.
struct PrintSide {
    QSize size;
    cv::Mat reduced;
};

PrintSide print_side(const QImage& rgb) {
    return {rgb.size(), reduced_bgr(rgb, QSize(kPrintSide, kPrintSide))};
}

// Runs four independent tests and collects a reason for each that fails, so one verdict can carry
// several reasons.
std::pair<bool, QStringList> print_verdict(const PrintSide& style, const PrintSide& result) {
    QStringList reasons;
    // Shapes come from the original sizes. Example: a 1080 by 1920 style (0.5625) against a 1024
    // by 1024 result (1.0) differs by 0.4375, above 0.25, and fails.
    if (std::fabs(ratio_of(result.size.width(), result.size.height()) -
                  ratio_of(style.size.width(), style.size.height())) > 0.25)
        reasons << QStringLiteral("输出构图比例偏差过大(%1:%2)")
                       .arg(result.size.width())
                       .arg(result.size.height());

    const cv::Mat& s = style.reduced;
    const cv::Mat& r = result.reduced;
    const double style_edges = edge_mean(s);
    // Tested only when the style has edges to keep (mean above 1); the result must then keep at
    // least 58% of the style's edge mean.
    if (style_edges > 1 && edge_mean(r) / style_edges < 0.58)
        reasons << QStringLiteral("服装结构边缘保留不足");

    cv::Mat diff;
    cv::absdiff(s, r, diff);
    const cv::Scalar per_channel = cv::mean(diff);
    // Mean absolute difference over B, G and R of the two reduced copies; values from 4 to 80
    // pass.
    const double change = (per_channel[0] + per_channel[1] + per_channel[2]) / 3.0;
    if (change < 4)
        reasons << QStringLiteral("印花替换变化幅度过低");
    else if (change > 80)
        reasons << QStringLiteral("整体改动过大，疑似破坏原服装结构");

    const double style_saturation = saturation_mean(s);
    // Skipped when the style is nearly grey (mean at most 1); otherwise the result may reach 2.6
    // times the style's saturation.
    if (style_saturation > 1 && saturation_mean(r) / style_saturation > 2.6)
        reasons << QStringLiteral("颜色饱和度异常偏高，可能失真");
    return verdict(reasons);
}

}  // namespace

// The style path is captured by reference; that holds because the future is waited on before this
// lambda returns, by get() or, on a throw, by the future's destructor. A style decoding error is
// rethrown by get() and reported through guarded.
std::pair<bool, QStringList> AIModel::_print_replace_quality_check(const QString& style_path,
                                                                   const QString& result_path) const {
    return guarded([&] {
        // The two sides are independent; the style's runs beside the result's.
        auto style =
            std::async(std::launch::async, [&style_path] { return print_side(read_rgb(style_path)); });
        const PrintSide result = print_side(read_rgb(result_path));  // on a throw the future still joins
        return print_verdict(style.get(), result);
    });
}

// Same verdict as the path overload, but from a picture already in memory, so the style side is
// not decoded again. A null picture fails at once with its own reason.
std::pair<bool, QStringList> AIModel::_print_replace_quality_check(const QImage& style_picture,
                                                                   const QString& result_path) const {
    return guarded([&] {
        if (style_picture.isNull())
            throw EngineError(QStringLiteral("图片为空"));
        // The style is reduced while the result decodes.
        auto style = std::async(std::launch::async,
                                [&style_picture] { return print_side(imaging::to_rgb(style_picture)); });
        const PrintSide result = print_side(read_rgb(result_path));
        return print_verdict(style.get(), result);
    });
}

std::pair<bool, QStringList> AIModel::_lineart_quality_check(const QString& result_path) const {
    return guarded([&] {
        const QImage image = read_rgb(result_path);
        const int w = image.width();
        const int h = image.height();
        QStringList reasons;
        // 16:9 is about 1.778 with 0.2 either side; 1920 by 1080 passes and 1024 by 1024 (1.0)
        // fails.
        if (std::fabs(ratio_of(w, h) - 16.0 / 9.0) > 0.2)
            reasons << QStringLiteral("宽高比异常(%1:%2)").arg(w).arg(h);

        // Strips are 5% of the shorter side, at least 2 pixels: 1920 by 1080 gives 54.
        const int b = std::max(2, std::min(w, h) / 20);
        const LineartStats stats = measure_lineart(image, b);
        const double total = double(std::max<int64_t>(1, int64_t(w) * h));
        const double white = double(levels(stats.grey, 245, 255)) / total;
        // Levels 220 to 244 and below 80 count in neither fraction, so dark line work does not
        // raise grey.
        const double grey = double(levels(stats.grey, 80, 219)) / total;
        const double border_white =
            double(levels(stats.border, 245, 255)) / double(std::max<int64_t>(1, stats.border_total));
        const double saturation = double(stats.saturation_sum) / total;

        // Thresholds: at least 82% of border entries and 68% of all pixels white, at most 24%
        // mid-grey, and mean saturation at most 20.
        if (border_white < 0.82)
            reasons << QStringLiteral("边缘背景不够白");
        if (white < 0.68)
            reasons << QStringLiteral("整体底色偏灰");
        if (grey > 0.24)
            reasons << QStringLiteral("灰阶纹理过多");
        if (saturation > 20)
            reasons << QStringLiteral("存在明显彩色纹理");
        return verdict(reasons);
    });
}

// Scores 0 to 100 from four parts: edge density near 0.18 (40 points), mean brightness near 145,
// brightness spread near 52, and left-right difference up to 0.1 (20 points each), more asymmetry
// scoring higher. Any exception scores 0. Example: density 0.09 earns 40 * (1 - 0.09 / 0.18) = 20.
double AIModel::_score_tryon_naturalness(const QString& path) const {
    try {
        const cv::Mat bgr = reduced_bgr(read_rgb(path), kScoreSize);
        const int w = bgr.cols;
        const int h = bgr.rows;
        std::vector<double> lum(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y) {
            const cv::Vec3b* row = bgr.ptr<cv::Vec3b>(y);
            for (int x = 0; x < w; ++x)
                lum[size_t(y) * size_t(w) + size_t(x)] = (double(row[x][0]) + row[x][1] + row[x][2]) / 3.0;
        }
        auto at = [&](int x, int y) { return lum[size_t(y) * size_t(w) + size_t(x)]; };

        int64_t horizontal = 0;
        int64_t vertical = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x + 1 < w; ++x)
                horizontal += std::fabs(at(x + 1, y) - at(x, y)) > 14;
        for (int y = 0; y + 1 < h; ++y)
            for (int x = 0; x < w; ++x)
                vertical += std::fabs(at(x, y + 1) - at(x, y)) > 14;
        // Each direction is divided by its own number of neighbour pairs, then the two fractions
        // are averaged; the fixed 384 by 640 size keeps both divisors above 0.
        const double density =
            (double(horizontal) / (double(w - 1) * h) + double(vertical) / (double(w) * (h - 1))) / 2.0;

        const double n = double(lum.size());
        const double mean = std::accumulate(lum.begin(), lum.end(), 0.0) / n;
        double squares = 0;
        for (const double v : lum)
            squares += (v - mean) * (v - mean);
        const double deviation = std::sqrt(squares / n);

        const int half = w / 2;
        double asymmetry_sum = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < half; ++x)
                asymmetry_sum += std::fabs(at(x, y) - at(w - 1 - x, y));
        // Each left-half pixel is compared with its mirror across the vertical centre line;
        // dividing by 255 brings the mean to 0..1.
        const double asymmetry = asymmetry_sum / (double(half) * h) / 255.0;

        return 40 * std::max(0.0, 1 - std::fabs(density - 0.18) / 0.18) +
               20 * std::max(0.0, 1 - std::fabs(mean - 145) / 90) +
               20 * std::max(0.0, 1 - std::fabs(deviation - 52) / 40) + 20 * std::min(1.0, asymmetry / 0.1);
    } catch (...) {
        return 0;
    }
}

// Checks only the first returned path, an empty string when there is none. On failure it calls the
// model once more with emphasis appended to the last text part and returns the retry whatever its
// verdict; the first result is dropped.
GenerationResult AIModel::checked_generation(const QVariantList& parts, int num_images,
                                             const QString& quality, const QString& aspect_ratio,
                                             const QString& emphasis, const QString& label,
                                             const QualityCheck& check) const {
    GenerationResult first = _call_flash(parts, num_images, quality, aspect_ratio);
    const auto [first_passed, first_reasons] = check(first.paths().value(0));
    if (first_passed) {
        first.quality = QualityRecord{true, {}, QStringLiteral("first")};
        print(label + QStringLiteral("质检通过：首次生成"));
        return first;
    }
    print(label + QStringLiteral("质检未通过，准备自动重试一次，原因: ") +
          first_reasons.join(QStringLiteral(", ")));

    // Walks from the end and changes only the first part met with a "text" key, the last text
    // part; the caller's list is left as it was, and with no text part the retry is sent
    // unchanged.
    QVariantList retry_parts = parts;
    for (auto it = retry_parts.rbegin(); it != retry_parts.rend(); ++it) {
        QVariantMap part = it->toMap();
        if (!part.contains(QStringLiteral("text")))
            continue;
        part.insert(QStringLiteral("text"),
                    part.value(QStringLiteral("text")).toString() + QLatin1Char('\n') + emphasis);
        *it = part;
        break;
    }
    GenerationResult retry = _call_flash(retry_parts, num_images, quality, aspect_ratio);
    const auto [retry_passed, retry_reasons] = check(retry.paths().value(0));
    if (retry_passed) {
        // A pass on retry keeps the first attempt's reasons, which explain why the retry happened.
        retry.quality = QualityRecord{true, first_reasons, QStringLiteral("retry")};
        print(label + QStringLiteral("质检通过：重试后通过"));
    } else {
        retry.quality = QualityRecord{false, retry_reasons, QStringLiteral("retry")};
        print(label + QStringLiteral("质检仍未通过，返回重试结果，原因: ") +
              retry_reasons.join(QStringLiteral(", ")));
    }
    return retry;
}

// Drops images with an empty path or no file, then orders the rest by descending naturalness
// score; the stable sort keeps the model's order for ties. A single usable image is not scored.
GenerationResult AIModel::_rank_tryon_results(const GenerationResult& results) const {
    QList<GenerationResult::Image> usable;
    for (const GenerationResult::Image& image : results.images)
        if (!image.path.isEmpty() && QFileInfo(image.path).isFile())
            usable << image;
    if (usable.size() > 1) {
        std::vector<std::pair<double, GenerationResult::Image>> scored;
        for (const GenerationResult::Image& image : usable)
            scored.emplace_back(_score_tryon_naturalness(image.path), image);
        std::stable_sort(scored.begin(), scored.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        usable.clear();
        for (const auto& entry : scored)
            usable << entry.second;
    }
    GenerationResult ranked = results;
    ranked.images = usable;
    // With no usable image the list is empty and the record is a failure tagged "none" with one
    // reason.
    if (!usable.isEmpty() && QFileInfo(usable.first().path).isFile())
        ranked.quality = QualityRecord{true, {}, QStringLiteral("first")};
    else
        ranked.quality = QualityRecord{false, {QStringLiteral("未返回有效试穿图")}, QStringLiteral("none")};
    return ranked;
}
