#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>

#include <opencv2/core.hpp>

namespace realtime {

class SharedMemoryGrab;

// Grabs one region of the screen on each call.
class ScreenRegionCapture {
  public:
    // Grabs a rectangle of the primary screen; no value when there is none.
    using Grabber = std::function<std::optional<QPixmap>(const QRect& rect)>;
    // Asked at each grab: whether the capture may take the real screen itself. Where the platform has X
    // shared memory it then grabs into two buffers that it reuses from grab to grab, at a fraction of
    // what a grab through Qt costs the calling thread; otherwise, and when this says no, the grabber
    // serves.
    using DirectAllowed = std::function<bool()>;

    // An empty grabber takes the primary screen through Qt. Without `direct`, the capture grabs the
    // screen itself only when it has no grabber of its own.
    explicit ScreenRegionCapture(Grabber grabber = {}, DirectAllowed direct = {});
    ~ScreenRegionCapture();

    // Whole screen pixels. A region without area makes every grab give nothing.
    void set_region(int x, int y, int w, int h);
    QRect region() const { return region_; }

    // The region's current content as 8-bit RGB (CV_8UC3, its own buffer); no value when no region is
    // set or the screen gave no picture.
    std::optional<cv::Mat> grab_rgb();
    // The same content as the screen gave it, unconverted: the only part of a grab that needs the GUI
    // thread, so that a caller can convert it elsewhere. A picture from shared memory lies in the
    // capture's buffer; holding it keeps that buffer from being written again.
    std::optional<QImage> grab_image();

  private:
    std::optional<QImage> grab_directly();

    Grabber grabber_;
    DirectAllowed direct_;
    QRect region_;
    bool direct_opened_ = false;
    std::unique_ptr<SharedMemoryGrab> shared_memory_;
};

}  // namespace realtime
