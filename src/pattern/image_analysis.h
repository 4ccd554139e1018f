#pragma once

#include "pattern/pattern_records.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Garment mask, silhouette box, width profile and anchor points of a garment on a light background.
namespace pattern {

constexpr int DEFAULT_WHITE_THRESHOLD = 242;

struct SilhouetteBox {
    int img_w = 0;
    int img_h = 0;
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    int bbox_w = 1;
    int bbox_h = 1;
    double width_ratio = 0.0;
    double height_ratio = 0.0;
};

// Rows of 0 (background) and 1 (garment), row by row.
struct BinaryMask {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> data;

    std::uint8_t at(int x, int y) const { return data[static_cast<size_t>(y) * width + x]; }
};

// The extreme garment columns of every row; -1 on both sides for a row without garment pixels.
// Everything the analysis reports follows from these, so a picture is scanned once.
struct GarmentRows {
    int width = 0;
    int height = 0;
    std::vector<int> left;
    std::vector<int> right;

    bool has_garment(int y) const { return left[y] >= 0; }
};

struct RawProfile {
    double shoulder = 0.0;
    double chest = 0.0;
    double waist = 0.0;
    double hip = 0.0;
    double hem = 0.0;
    double neck = 0.0;
};

struct AnchorMeta {
    double top_y = 0.0;
    double bottom_y = 0.0;
    double body_height = 1.0;
};

struct AnchorRow {
    double y = 0.0;
    double left = 0.0;
    double right = 0.0;
    double width = 0.0;
};

struct NeckAnchor {
    double y = 0.0;
    double width = 0.0;
};

// Empty (every member absent) for a picture without garment pixels.
struct AnchorPoints {
    std::optional<AnchorMeta> meta;
    std::optional<AnchorRow> shoulder;
    std::optional<AnchorRow> chest;
    std::optional<AnchorRow> waist;
    std::optional<AnchorRow> hip;
    std::optional<AnchorRow> hem;
    std::optional<NeckAnchor> neck;

    bool empty() const { return !meta && !shoulder && !chest && !waist && !hip && !hem && !neck; }
};

// Shape ratios to the chest width; a caller-built observation may leave any of them out.
struct StyleObservation {
    std::optional<double> neck_to_chest;
    std::optional<double> waist_to_chest;
    std::optional<double> hip_to_chest;
    std::optional<double> hem_to_chest;
    std::optional<double> shoulder_to_chest;
    RawProfile raw_profile;
    AnchorPoints anchor_points;
};

// Decodes a picture without EXIF rotation; throws ImageReadError for a missing, broken, cut-off or too
// large file.
QImage load_garment_image(const QString& image_path);

// Garment pixels: BT.601 luma of the RGB values (alpha ignored) below the white threshold.
GarmentRows scan_garment_rows(const QImage& image, int white_threshold = DEFAULT_WHITE_THRESHOLD);
BinaryMask garment_mask(const QImage& image, int white_threshold = DEFAULT_WHITE_THRESHOLD);

SilhouetteBox _extract_silhouette_bbox(const QString& image_path,
                                       int white_threshold = DEFAULT_WHITE_THRESHOLD);
SilhouetteBox _extract_silhouette_bbox(const GarmentRows& rows);

BinaryMask _extract_binary_mask(const QString& image_path, int white_threshold = DEFAULT_WHITE_THRESHOLD);

StyleObservation infer_style_observation(const QString& image_path);
StyleObservation infer_style_observation(const GarmentRows& rows);

}  // namespace pattern
