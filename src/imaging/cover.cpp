/*
 * Decodes a picture and, when it is at least the target size on both sides, scales it with Lanczos
 * to the smallest size covering the target and crops the centre. With several OpenCV threads it
 * first tries read_png with a row callback. On the first report of an RGB32 or ARGB32 image the
 * callback starts an ArrivingResize, then feeds it each batch of finished rows, and drops it on a
 * negative count. When that path yields no PNG, the file goes through decode_device and the whole
 * image is scaled.
 */
#include "imaging/cover.h"

#include "imaging/convert.h"
#include "imaging/decode.h"
#include "imaging/error_out.h"
#include "imaging/png_reader.h"
#include "imaging/resample.h"

#include <QFile>

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

namespace imaging {
namespace {

QImage covering(QImage image, QSize target) {
    image = to_rgb_or_rgba(image);
    QSize scaled;
    QRect window;
    if (!image.isNull() && cover_window(image.size(), target, &scaled, &window))
        image = resize_lanczos(image, scaled, window);
    return image;
}

}  // namespace

bool cover_window(QSize source, QSize target, QSize* scaled, QRect* window) {
    const int w = source.width(), h = source.height(), tw = target.width(), th = target.height();
    // A picture smaller on either side stays unscaled, for example 150x300 against a 200x200
    // target.
    if (w < tw || h < th || w <= 0 || h <= 0)
        return false;
    // The larger ratio makes both sides reach the target: 400x300 into 200x200 gives max(0.5,
    // 0.667), so scaled is 267x200 and the window starts at x 33, y 0.
    const double scale = std::max(double(tw) / w, double(th) / h);
    *scaled = QSize(std::max(tw, int(std::lround(w * scale))), std::max(th, int(std::lround(h * scale))));
    *window = QRect((scaled->width() - tw) / 2, (scaled->height() - th) / 2, tw, th);
    return true;
}

QImage decode_covering(const QString& path, QSize target, QSize* source_size, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        set_error(error, QStringLiteral("无法打开图片文件 %1: %2").arg(path, file.errorString()));
        return {};
    }
    if (cv::getNumThreads() > 1) {
        // The decode of one stream stays on this thread; the first pass of the scaling takes its rows
        // on the others as they come. The 32-bit pictures are those to_rgb_or_rgba keeps as they are.
        std::unique_ptr<ArrivingResize> resize;
        cv::Mat rows;
        const RowsReady rows_ready = [&](const RowsSoFar& r) {
            QSize scaled;
            QRect window;
            if (r.rows == 0 && (r.format == QImage::Format_RGB32 || r.format == QImage::Format_ARGB32) &&
                cover_window(r.size, target, &scaled, &window)) {
                rows = cv::Mat(r.size.height(), r.size.width(), CV_8UC4, const_cast<uchar*>(r.bits),
                               size_t(r.bytes_per_line));
                resize = std::make_unique<ArrivingResize>(
                    rows, cv::Size(scaled.width(), scaled.height()),
                    cv::Rect(window.x(), window.y(), window.width(), window.height()));
            } else if (r.rows < 0) {
                resize.reset();  // the buffer goes: the rows' readers stop first
            } else if (resize) {
                resize->rows_ready(r.rows);
            }
        };
        if (std::optional<QImage> png = read_png(&file, kMaxPixels, rows_ready)) {
            *source_size = png->size();
            // No resize was started (not a 32-bit format, or no cover window), so the whole
            // decoded image goes through covering.
            if (!resize)
                return covering(*png, target);
            // Keeps png's format, RGB32 or ARGB32 here since the resize starts only for those, and
            // the dot density is copied over below.
            QImage image = to_qimage(resize->finish(), png->format());
            if (!image.isNull()) {
                image.setDotsPerMeterX(png->dotsPerMeterX());
                image.setDotsPerMeterY(png->dotsPerMeterY());
            }
            return image;
        }
    }
    QImage image = decode_device(&file, Exif::Apply, error);
    if (image.isNull())
        return {};
    *source_size = image.size();
    return covering(image, target);
}

}  // namespace imaging
