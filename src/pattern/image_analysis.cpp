/*
 * Treats pixels darker than a white threshold as garment and reduces each picture to the leftmost
 * and rightmost garment column of every row. The bounding box, half-width profile, shape ratios
 * and anchor rows are all derived from those per-row extremes. Pixels are first brought into one
 * of three formats. with_garment_test then picks a per-pixel test for that format and hands it to
 * scan_rows or to the mask loop. The path overloads decode through load_garment_image, which
 * throws ImageReadError when a picture cannot be read.
 */
#include "pattern/image_analysis.h"

#include "imaging/decode.h"

#include <algorithm>

namespace pattern {

namespace {

// Greyscale value scaled by 2^16, BT.601 weights rounded to sixteen bits; (sum + 2^15) >> 16 is the
// 8-bit grey, so "grey < threshold" is "sum + 2^15 < threshold << 16".
inline bool is_garment(QRgb pixel, std::uint32_t limit) {
    // The weights add up to 65536, so pure white sums to 255·65536+32768 = 16,744,448. That is
    // below 2^32 and above the default limit 242<<16 = 15,859,712, so white is never garment.
    const std::uint32_t sum = 19595u * qRed(pixel) + 38470u * qGreen(pixel) + 7471u * qBlue(pixel) + 32768u;
    return sum < limit;
}

inline std::uint32_t garment_limit(int white_threshold) {
    // Clamping to 0..256 keeps the shift inside 32 bits. 0 makes no pixel garment, and 256 (limit
    // 16,777,216) makes every pixel garment.
    const int t = std::clamp(white_threshold, 0, 256);
    return static_cast<std::uint32_t>(t) << 16;
}

// The formats decoders hand back for photos are read in place; anything else is converted once.
// Premultiplied formats are unpremultiplied so the RGB of translucent pixels counts as stored.
QImage readable_pixels(const QImage& image) {
    // Any other format costs one full conversion to ARGB32 here. The 32-bit formats kept as they
    // are are read as one QRgb per pixel.
    switch (image.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_Grayscale8:
            return image;
        default:
            return image.convertToFormat(QImage::Format_ARGB32);
    }
}

// Calls visit(pixels, is_garment_at) with the pixel test that fits the format of pixels.
template <typename Visit>
void with_garment_test(const QImage& pixels, int white_threshold, Visit visit) {
    if (pixels.format() == QImage::Format_Grayscale8) {
        // Grey bytes are compared with the unclamped threshold; this gives the same outcome as the
        // clamped limit, because a byte is never below 0 and always below 256.
        visit(pixels, [white_threshold](const uchar* line, int x) { return line[x] < white_threshold; });
    } else {
        const std::uint32_t limit = garment_limit(white_threshold);
        visit(pixels, [limit](const uchar* line, int x) {
            return is_garment(reinterpret_cast<const QRgb*>(line)[x], limit);
        });
    }
}

template <typename IsGarment>
void scan_rows(const QImage& pixels, GarmentRows& rows, IsGarment is_garment_at) {
    const int w = pixels.width();
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar* line = pixels.constScanLine(y);
        int x = 0;
        while (x < w && !is_garment_at(line, x)) {
            ++x;
        }
        if (x == w) {
            continue;
        }
        int r = w - 1;
        while (!is_garment_at(line, r)) {
            --r;
        }
        rows.left[y] = x;
        rows.right[y] = r;
    }
}

// Truncates toward zero, which is the floor for the non-negative positions passed in here.
int whole(double value) {
    return static_cast<int>(value);
}

AnchorPoints anchor_points_of(const GarmentRows& rows) {
    AnchorPoints anchors;
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < rows.height; ++y) {
        if (rows.has_garment(y)) {
            if (top < 0) {
                top = y;
            }
            bottom = y;
        }
    }
    if (top < 0) {
        return anchors;
    }
    const double w = rows.width;
    const double h = rows.height;
    // At least 1, so a garment one row tall still yields anchors. Positions are fractions of the
    // whole image, not of the garment.
    const int garment_h = std::max(1, bottom - top);
    anchors.meta = AnchorMeta{top / h, bottom / h, garment_h / h};

    const auto row_anchor = [&](double fraction) -> std::optional<AnchorRow> {
        // With top 100 and bottom 600, garment_h is 500 and the chest fraction 0.28 picks row 240.
        // If that row has no garment pixels, the anchor is absent.
        const int y = std::clamp(whole(top + garment_h * fraction), top, bottom);
        if (!rows.has_garment(y)) {
            return std::nullopt;
        }
        const double left = rows.left[y] / w;
        const double right = rows.right[y] / w;
        return AnchorRow{y / h, left, right, right - left};
    };
    anchors.shoulder = row_anchor(0.14);
    anchors.chest = row_anchor(0.28);
    anchors.waist = row_anchor(0.52);
    anchors.hip = row_anchor(0.72);
    anchors.hem = row_anchor(0.96);

    // The neck is the narrowest garment row near the top; the first one wins ties.
    const int end = std::max(top + 1, whole(top + 0.18 * garment_h));
    int neck_row = -1;
    int neck_span = 0;
    for (int y = top; y < end && y < rows.height; ++y) {
        if (!rows.has_garment(y)) {
            continue;
        }
        const int span = rows.right[y] - rows.left[y];
        if (neck_row < 0 || span < neck_span) {
            neck_row = y;
            neck_span = span;
        }
    }
    // Widths are right minus left, in pixels divided by the image width, so a one-pixel row has
    // width 0.
    anchors.neck = neck_row < 0 ? NeckAnchor{top / h, 0.0} : NeckAnchor{neck_row / h, neck_span / w};
    return anchors;
}

}  // namespace

QImage load_garment_image(const QString& image_path) {
    QString error;
    QImage image = imaging::decode_file(image_path, imaging::Exif::Ignore, &error);
    if (image.isNull()) {
        throw ImageReadError(QStringLiteral("无法读取图片: %1: %2").arg(image_path, error).toStdString());
    }
    return image;
}

GarmentRows scan_garment_rows(const QImage& image, int white_threshold) {
    GarmentRows rows;
    rows.width = image.width();
    rows.height = image.height();
    // Every row starts as -1 so that has_garment is false until scan_rows finds a pixel.
    rows.left.assign(rows.height, -1);
    rows.right.assign(rows.height, -1);
    with_garment_test(
        readable_pixels(image), white_threshold,
        [&rows](const QImage& pixels, auto is_garment_at) { scan_rows(pixels, rows, is_garment_at); });
    return rows;
}

BinaryMask garment_mask(const QImage& image, int white_threshold) {
    BinaryMask mask;
    mask.width = image.width();
    mask.height = image.height();
    // The size is computed in size_t so that width times height cannot overflow int. Rows are
    // stored row by row, as BinaryMask::at reads them.
    mask.data.assign(static_cast<size_t>(mask.width) * mask.height, 0);
    with_garment_test(readable_pixels(image), white_threshold,
                      [&mask](const QImage& pixels, auto is_garment_at) {
                          for (int y = 0; y < mask.height; ++y) {
                              const uchar* line = pixels.constScanLine(y);
                              std::uint8_t* out = mask.data.data() + static_cast<size_t>(y) * mask.width;
                              for (int x = 0; x < mask.width; ++x) {
                                  out[x] = is_garment_at(line, x) ? 1 : 0;
                              }
                          }
                      });
    return mask;
}

SilhouetteBox _extract_silhouette_bbox(const GarmentRows& rows) {
    SilhouetteBox box;
    box.img_w = rows.width;
    box.img_h = rows.height;
    int x0 = -1;
    int x1 = -1;
    int y0 = -1;
    int y1 = -1;
    // x0 and x1 are the minimum and maximum over all garment rows, not the extremes of the first
    // or last row.
    for (int y = 0; y < rows.height; ++y) {
        if (!rows.has_garment(y)) {
            continue;
        }
        if (y0 < 0) {
            y0 = y;
            x0 = rows.left[y];
            x1 = rows.right[y];
        }
        y1 = y;
        x0 = std::min(x0, rows.left[y]);
        x1 = std::max(x1, rows.right[y]);
    }
    // For a 400×1000 picture this gives x 100..300 and y 120..900.
    if (y0 < 0) {
        // No garment at all: a typical garment's place in the frame.
        x0 = whole(0.25 * rows.width);
        x1 = whole(0.75 * rows.width);
        y0 = whole(0.12 * rows.height);
        y1 = whole(0.90 * rows.height);
    }
    box.x0 = x0;
    box.y0 = y0;
    box.x1 = x1;
    box.y1 = y1;
    // At least 1, so the ratios below are never zero, even for a single-pixel garment.
    box.bbox_w = std::max(1, x1 - x0);
    box.bbox_h = std::max(1, y1 - y0);
    box.width_ratio = static_cast<double>(box.bbox_w) / rows.width;
    box.height_ratio = static_cast<double>(box.bbox_h) / rows.height;
    return box;
}

SilhouetteBox _extract_silhouette_bbox(const QString& image_path, int white_threshold) {
    return _extract_silhouette_bbox(scan_garment_rows(load_garment_image(image_path), white_threshold));
}

BinaryMask _extract_binary_mask(const QString& image_path, int white_threshold) {
    return garment_mask(load_garment_image(image_path), white_threshold);
}

StyleObservation infer_style_observation(const GarmentRows& rows) {
    const auto half_width = [&rows](double fraction) {
        // Rows are picked as fractions of the image height, not of the garment. The result is half
        // the span as a fraction of the width, and 0 for a row without garment.
        const int y = std::clamp(whole(rows.height * fraction), 0, rows.height - 1);
        if (!rows.has_garment(y)) {
            return 0.0;
        }
        return static_cast<double>(rows.right[y] - rows.left[y]) / rows.width / 2.0;
    };
    StyleObservation observation;
    // This check has to come before any call to half_width, whose clamp range is empty when the
    // height is 0. Empty input leaves every ratio absent and the anchors empty.
    if (rows.width <= 0 || rows.height <= 0) {
        return observation;
    }
    RawProfile& profile = observation.raw_profile;
    profile.shoulder = half_width(0.18);
    profile.chest = half_width(0.32);
    profile.waist = half_width(0.54);
    profile.hip = half_width(0.74);
    profile.hem = half_width(0.92);
    profile.neck = half_width(0.08);

    // The 1e-6 floor avoids division by zero. A chest row without garment then drives every
    // non-zero ratio to its upper bound. Otherwise, for example, chest 0.2 and waist 0.18 give
    // 0.9, inside 0.5..1.4.
    const double chest = std::max(profile.chest, 1e-6);
    const auto ratio = [chest](double half, double low, double high) {
        return std::clamp(half / chest, low, high);
    };
    observation.neck_to_chest = ratio(profile.neck, 0.2, 1.2);
    observation.waist_to_chest = ratio(profile.waist, 0.5, 1.4);
    observation.hip_to_chest = ratio(profile.hip, 0.6, 1.6);
    observation.hem_to_chest = ratio(profile.hem, 0.6, 1.8);
    observation.shoulder_to_chest = ratio(profile.shoulder, 0.5, 1.3);
    observation.anchor_points = anchor_points_of(rows);
    return observation;
}

// Uses DEFAULT_WHITE_THRESHOLD.
StyleObservation infer_style_observation(const QString& image_path) {
    return infer_style_observation(scan_garment_rows(load_garment_image(image_path)));
}

}  // namespace pattern
