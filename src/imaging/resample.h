#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <opencv2/core.hpp>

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

}  // namespace imaging
