#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <functional>
#include <optional>

#include <opencv2/core.hpp>

namespace realtime {

// Grabs one region of the screen on each call.
class ScreenRegionCapture {
  public:
    // Grabs a rectangle of the primary screen; no value when there is none.
    using Grabber = std::function<std::optional<QPixmap>(const QRect& rect)>;

    // An empty grabber takes the primary screen through Qt.
    explicit ScreenRegionCapture(Grabber grabber = {});

    // Whole screen pixels. A region without area makes every grab give nothing.
    void set_region(int x, int y, int w, int h);
    QRect region() const { return region_; }

    // The region's current content as 8-bit RGB (CV_8UC3, its own buffer); no value when no region is
    // set or the screen gave no picture.
    std::optional<cv::Mat> grab_rgb();
    // The same content as the screen gave it, unconverted: the only part of a grab that needs the GUI
    // thread, so that a caller can convert it elsewhere.
    std::optional<QImage> grab_image();

  private:
    Grabber grabber_;
    QRect region_;
};

}  // namespace realtime
