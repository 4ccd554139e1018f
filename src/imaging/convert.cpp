/*
 * Bridges QImage and cv::Mat by pointing one at the other's pixel memory. channels_of maps each
 * 8-bit format OpenCV can address to its channel count and gives 0 for the rest, which every Mat
 * wrapper takes as refusal. wrap and view build Mats over an image's rows using its stride,
 * to_qimage does the reverse while owning a Mat header, and the to_rgb helpers pass suitable
 * formats through and convert the rest.
 */
#include "imaging/convert.h"

namespace imaging {
namespace {

int channels_of(QImage::Format format) {
    switch (format) {
        case QImage::Format_Grayscale8:
            return 1;
        case QImage::Format_RGB888:
        case QImage::Format_BGR888:
            return 3;
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
        case QImage::Format_RGBX8888:
        case QImage::Format_RGBA8888:
        case QImage::Format_RGBA8888_Premultiplied:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

bool is_mat_compatible(QImage::Format format) {
    return channels_of(format) != 0;
}

cv::Mat wrap(QImage& image) {
    const int ch = channels_of(image.format());
    if (ch == 0 || image.isNull())
        return {};
    // Passing bytesPerLine keeps the row padding: a 3-pixel RGB888 row has 9 bytes of pixels but a
    // 12-byte stride.
    return cv::Mat(image.height(), image.width(), CV_8UC(ch), image.bits(), size_t(image.bytesPerLine()));
}

cv::Mat view(const QImage& image) {
    const int ch = channels_of(image.format());
    if (ch == 0 || image.isNull())
        return {};
    // constBits does not detach, so the Mat addresses memory that other QImage copies may share.
    return cv::Mat(image.height(), image.width(), CV_8UC(ch), const_cast<uchar*>(image.constBits()),
                   size_t(image.bytesPerLine()));
}

QImage to_qimage(const cv::Mat& mat, QImage::Format format) {
    if (mat.empty() || mat.depth() != CV_8U || mat.channels() != channels_of(format))
        return {};
    // The image holds its own reference to the Mat's buffer and drops it when it goes.
    auto* keep = new cv::Mat(mat);
    // The Mat copy holds a reference to the buffer; the lambda deletes it once the last QImage
    // sharing this data lets go.
    return QImage(
        keep->data, keep->cols, keep->rows, int(keep->step), format,
        [](void* m) { delete static_cast<cv::Mat*>(m); }, keep);
}

QImage to_rgb_or_rgba(const QImage& image) {
    switch (image.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_RGB888:
            return image;
        default:
            return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                 : QImage::Format_RGB32);
    }
}

QImage to_rgb(const QImage& image) {
    switch (image.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_RGB888:
            return image;
        case QImage::Format_ARGB32: {
            // Drop alpha without touching the colour bytes.
            QImage out = image;
            // out is a shared copy until bits() detaches it, so the caller's image keeps its
            // alpha.
            out.reinterpretAsFormat(QImage::Format_RGB32);
            uchar* bits = out.bits();
            for (int y = 0; y < out.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(bits + qsizetype(y) * out.bytesPerLine());
                for (int x = 0; x < out.width(); ++x)
                    row[x] |= 0xff000000u;
            }
            return out;
        }
        default:
            return image.convertToFormat(QImage::Format_RGB32);
    }
}

}  // namespace imaging
