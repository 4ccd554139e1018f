#include "realtime/local_engine.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace realtime {

cv::Mat LocalRealtimeEngine::render_preview(const cv::Mat& color_map, double detail_strength) {
    if (color_map.empty() || color_map.type() != CV_8UC3)
        throw std::invalid_argument("colour map is not 8-bit RGB");
    const double d = std::isfinite(detail_strength) ? std::clamp(detail_strength, 0.0, 1.0) : 0.5;

    // Edge-keeping smoothing: less detail means wider colour averaging. The steps between write into
    // the engine's own buffers, which the next frame of the same size reuses: fresh buffers of a few
    // megabytes a frame cost more in page faults than the filters themselves.
    cv::bilateralFilter(color_map, smooth_, 5, 40.0 + 60.0 * (1.0 - d), 5.0);

    // Unsharp mask weighted by the detail wanted.
    cv::GaussianBlur(smooth_, blurred_, cv::Size(0, 0), 2.0);
    cv::addWeighted(smooth_, 1.0 + d, blurred_, -d, 0.0, sharp_);

    // A little more colour, as a rendered garment reads better than the flat map.
    cv::cvtColor(sharp_, hsv_, cv::COLOR_RGB2HSV);
    cv::split(hsv_, channels_);
    channels_[1].convertTo(channels_[1], -1, 1.0 + 0.25 * d, 0.0);
    cv::merge(channels_, hsv_);
    cv::Mat out;
    cv::cvtColor(hsv_, out, cv::COLOR_HSV2RGB);

    // Ink the outlines, darker with more detail.
    cv::cvtColor(color_map, grey_, cv::COLOR_RGB2GRAY);
    const double low = 120.0 - 80.0 * d;
    cv::Canny(grey_, edges_, low, 2.0 * low);
    out.convertTo(inked_, -1, 1.0 - 0.6 * d, 0.0);
    inked_.copyTo(out, edges_);
    return out;
}

}  // namespace realtime
