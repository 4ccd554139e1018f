#pragma once

#include <QImage>
#include <QSize>

#include <opencv2/core.hpp>

// Buffers for whole pictures. A 4K picture is tens of megabytes, and touching fresh memory costs a
// page fault per 4 KiB page; on Linux these buffers are advised into transparent huge pages, which
// takes 512 times fewer faults. Elsewhere, and for small pictures, they are plain allocations.
namespace imaging {

// An image whose pixels are not initialised; null when the size is empty or too large.
QImage new_image(QSize size, QImage::Format format);

// A Mat that owns such a buffer (the pixels are not initialised). Throws cv::Exception when the
// memory is not there, as cv::Mat::create does.
cv::Mat new_mat(int rows, int cols, int type);

}  // namespace imaging
