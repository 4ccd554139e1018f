#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace realtime {

// Renders a shaded preview from a colour map on this machine; nothing leaves it.
class LocalRealtimeEngine {
  public:
    LocalRealtimeEngine() = default;
    virtual ~LocalRealtimeEngine() = default;

    // `color_map` is 8-bit RGB (anything else throws std::invalid_argument); the preview has its size.
    // `detail_strength` is clamped to 0..1; a value that is not a number counts as 0.5.
    // One frame at a time: the steps share the engine's buffers.
    virtual cv::Mat render_preview(const cv::Mat& color_map, double detail_strength);

  private:
    cv::Mat smooth_, blurred_, sharp_, hsv_, grey_, edges_, inked_;
    std::vector<cv::Mat> channels_;
};

}  // namespace realtime
