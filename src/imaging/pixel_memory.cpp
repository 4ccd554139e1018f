#include "imaging/pixel_memory.h"

#include <cstdlib>
#include <limits>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace imaging {
namespace {

constexpr size_t kHugePage = size_t(2) << 20;
// Below this a picture spans few pages and rounding up to whole huge pages would waste memory.
constexpr size_t kHugeFrom = size_t(4) << 20;

// Memory released with std::free.
void* allocate(size_t bytes) {
#ifdef Q_OS_LINUX
    if (bytes >= kHugeFrom) {
        void* p = nullptr;
        const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        if (posix_memalign(&p, kHugePage, rounded) != 0)
            return nullptr;
        madvise(p, rounded, MADV_HUGEPAGE);  // advice only: without it the memory still works
        return p;
    }
#endif
    return std::malloc(bytes == 0 ? 1 : bytes);
}

// cv::Mat memory from allocate(); laid out as OpenCV's own allocator lays it out.
class PictureAllocator : public cv::MatAllocator {
  public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag,
                           cv::UMatUsageFlags) const override {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step) {
                if (data0 && step[i] != cv::Mat::AUTO_STEP)
                    total = step[i];
                else
                    step[i] = total;
            }
            total *= size_t(sizes[i]);
        }
        uchar* data = static_cast<uchar*>(data0);
        if (!data) {
            data = static_cast<uchar*>(imaging::allocate(total));
            if (!data)
                CV_Error(cv::Error::StsNoMem, "out of memory for a picture");
        }
        auto* u = new cv::UMatData(this);
        u->data = u->origdata = data;
        u->size = total;
        if (data0)
            u->flags |= cv::UMatData::USER_ALLOCATED;
        return u;
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

    void deallocate(cv::UMatData* u) const override {
        if (!u)
            return;
        if (!(u->flags & cv::UMatData::USER_ALLOCATED))
            std::free(u->origdata);
        delete u;
    }
};

}  // namespace

QImage new_image(QSize size, QImage::Format format) {
    if (size.isEmpty() || format == QImage::Format_Invalid)
        return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Rows padded to 32 bits, as QImage lays out its own.
    const qint64 bytes_per_line = (qint64(size.width()) * depth + 31) / 32 * 4;
    const qint64 bytes = bytes_per_line * size.height();
    if (bytes_per_line > std::numeric_limits<int>::max() || bytes > std::numeric_limits<int>::max())
        return {};
    void* data = allocate(size_t(bytes));
    if (!data)
        return {};
    return QImage(
        static_cast<uchar*>(data), size.width(), size.height(), bytes_per_line, format,
        [](void* p) { std::free(p); }, data);
}

cv::Mat new_mat(int rows, int cols, int type) {
    static PictureAllocator* const allocator = new PictureAllocator;  // never destroyed: Mats outlive statics
    cv::Mat mat;
    mat.allocator = allocator;
    mat.create(rows, cols, type);
    return mat;
}

}  // namespace imaging
