#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <opencv2/core.hpp>

#include <memory>

// The one Lanczos resampling of the program (a = 3, separable). When shrinking, the kernel is widened
// by the shrink factor so fine detail is averaged instead of aliasing.
namespace imaging {

// src scaled to `size`. The format is kept for 8-bit formats (grey, RGB888, the 32-bit formats);
// anything else is expanded to RGB32 / ARGB32 first.
QImage resize_lanczos(const QImage& src, const QSize& size);

// Only the `window` part of src scaled to `scaled`, computed without producing the rest: the same
// pixels as resizing fully and cropping. The window is clipped to the scaled image.
QImage resize_lanczos(const QImage& src, const QSize& scaled, const QRect& window);

// The same on an 8-bit Mat of 1 to 4 channels.
cv::Mat resize_lanczos(const cv::Mat& src, const cv::Size& scaled, const cv::Rect& window);

// Lanczos scaling of a picture whose rows are still arriving from a decode on another thread: where
// the first pass is the one along the rows, it runs on the rows as they come, on other threads;
// finish() does the rest. The same pixels as resize_lanczos(src, scaled, window).
class ArrivingResize {
  public:
    // `src` is the picture's whole buffer, none of its rows final yet; it must outlive this object.
    ArrivingResize(const cv::Mat& src, const cv::Size& scaled, const cv::Rect& window);
    // Stops the work still waiting for rows (a decode that gave up).
    ~ArrivingResize();
    ArrivingResize(const ArrivingResize&) = delete;
    ArrivingResize& operator=(const ArrivingResize&) = delete;

    // The first `rows` rows of src are final. From the decoding thread.
    void rows_ready(int rows);
    // Once every row of src is final: the scaled window.
    cv::Mat finish();

  private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace imaging
