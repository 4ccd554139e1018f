#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace realtime {

// What one frame becomes before rendering.
struct Conditions {
    // Dark strokes (0) on white (255), one channel.
    cv::Mat line_map;
    // The frame's colours flattened into even areas, 8-bit RGB.
    cv::Mat color_map;
    // The part of the frame that holds drawing; the whole frame when it is blank.
    cv::Rect roi;
};

class RealtimePreprocessor {
  public:
    RealtimePreprocessor() = default;
    virtual ~RealtimePreprocessor() = default;

    // `frame` is 8-bit RGB (CV_8UC3); anything else throws std::invalid_argument.
    // One frame at a time: the steps share the preprocessor's buffers.
    virtual Conditions build_conditions(const cv::Mat& frame);

  private:
    cv::Mat grey_, blurred_grey_, smooth_, ink_;
    std::vector<cv::Point> points_;
};

}  // namespace realtime
