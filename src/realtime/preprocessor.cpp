#include "realtime/preprocessor.h"

#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace realtime {
namespace {

// Colour steps of the flattened map: few enough to give even areas, enough to keep the palette.
constexpr int kColourStep = 24;

cv::Mat posterise(const cv::Mat& rgb) {
    cv::Mat lut(1, 256, CV_8U);
    for (int v = 0; v < 256; ++v)
        lut.at<uchar>(v) = cv::saturate_cast<uchar>((v / kColourStep) * kColourStep + kColourStep / 2);
    cv::Mat out;
    cv::LUT(rgb, lut, out);
    return out;
}

}  // namespace

Conditions RealtimePreprocessor::build_conditions(const cv::Mat& frame) {
    if (frame.empty() || frame.type() != CV_8UC3)
        throw std::invalid_argument("frame is not 8-bit RGB");

    // The steps between write into the preprocessor's own buffers, reused by the next frame of the
    // same size; only what it hands back is new.
    Conditions out;
    cv::cvtColor(frame, grey_, cv::COLOR_RGB2GRAY);
    cv::medianBlur(grey_, blurred_grey_, 3);
    // Local threshold so that pencil strokes survive uneven canvas brightness.
    cv::adaptiveThreshold(blurred_grey_, out.line_map, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 9,
                          6);

    cv::medianBlur(frame, smooth_, 5);
    out.color_map = posterise(smooth_);

    cv::bitwise_not(out.line_map, ink_);
    cv::findNonZero(ink_, points_);
    out.roi = points_.empty() ? cv::Rect(0, 0, frame.cols, frame.rows) : cv::boundingRect(points_);
    return out;
}

}  // namespace realtime
