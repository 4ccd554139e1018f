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

    // Edge-keeping smoothing: less detail means wider colour averaging.
    cv::Mat smooth;
    cv::bilateralFilter(color_map, smooth, 5, 40.0 + 60.0 * (1.0 - d), 5.0);

    // Unsharp mask weighted by the detail wanted.
    cv::Mat blurred, sharp;
    cv::GaussianBlur(smooth, blurred, cv::Size(0, 0), 2.0);
    cv::addWeighted(smooth, 1.0 + d, blurred, -d, 0.0, sharp);

    // A little more colour, as a rendered garment reads better than the flat map.
    cv::Mat hsv;
    cv::cvtColor(sharp, hsv, cv::COLOR_RGB2HSV);
    std::vector<cv::Mat> channels;
    cv::split(hsv, channels);
    channels[1].convertTo(channels[1], -1, 1.0 + 0.25 * d, 0.0);
    cv::merge(channels, hsv);
    cv::Mat out;
    cv::cvtColor(hsv, out, cv::COLOR_HSV2RGB);

    // Ink the outlines, darker with more detail.
    cv::Mat grey, edges;
    cv::cvtColor(color_map, grey, cv::COLOR_RGB2GRAY);
    const double low = 120.0 - 80.0 * d;
    cv::Canny(grey, edges, low, 2.0 * low);
    cv::Mat inked;
    out.convertTo(inked, -1, 1.0 - 0.6 * d, 0.0);
    inked.copyTo(out, edges);
    return out;
}

}  // namespace realtime
