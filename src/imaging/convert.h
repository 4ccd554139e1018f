#pragma once

#include <QImage>

#include <opencv2/core.hpp>

// QImage <-> OpenCV without copying where the layouts agree, and the few format steps the engine needs.
//
// Byte order as OpenCV sees it: Grayscale8 is one channel; RGB888 is R,G,B; the 32-bit formats
// RGB32 / ARGB32 are B,G,R,A in memory (OpenCV's own BGRA order); RGBA8888 is R,G,B,A.
namespace imaging {

// Formats whose bits a cv::Mat can address as they are (8 bits per channel, 1, 3 or 4 channels).
bool is_mat_compatible(QImage::Format format);

// A Mat over the image's own bits; the image must outlive it and stay unchanged in size.
// The image must be of a compatible format (an empty Mat otherwise). The non-const form detaches
// the image first, so writes through the Mat change only this image.
cv::Mat wrap(QImage& image);
// Read-only view: writing through it is not allowed.
cv::Mat view(const QImage& image);

// A QImage sharing the Mat's buffer (kept alive by the image); the Mat's channel count must fit format.
QImage to_qimage(const cv::Mat& mat, QImage::Format format);

// 8-bit RGB, keeping alpha when the image has it (RGB32 or ARGB32): greyscale, palette, 16-bit and
// premultiplied images are expanded. RGB32 / ARGB32 / RGB888 stay as they are.
QImage to_rgb_or_rgba(const QImage& image);

// 8-bit RGB without alpha: alpha is dropped, greyscale and palette images are expanded.
QImage to_rgb(const QImage& image);

}  // namespace imaging
