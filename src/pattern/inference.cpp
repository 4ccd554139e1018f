/*
 * Turns body measures and a silhouette box into base-size pattern measures by fixed rules, then
 * pulls some of those measures toward the shape observed in a picture. infer_pattern_params makes
 * the base, and apply_style_fit blends from it with a strength from 0 to 1. build_fit_report
 * scores the base and the fitted measures against the same observation, using the depth ratios the
 * fit aims for but clamped to wider bounds. grade_params then shifts measures by size step. Stored
 * measures pass through round_to, to two decimals for centimetres and four for report values.
 */
#include "pattern/inference.h"

#include <algorithm>
#include <cmath>

namespace pattern {

namespace {

double round2(double value) {
    return round_to(value, 2);
}
double round4(double value) {
    return round_to(value, 4);
}

struct DepthRatios {
    double neck = 0.0;
    double armhole = 0.0;
};

// Neck and armhole rows relative to the garment's top and height; missing anchors fall back to defaults.
DepthRatios raw_depth_ratios(const AnchorPoints& anchors) {
    // With no meta the top is 0 and the height 1, so the ratios are the raw y values. Example: top
    // 100, height 500, neck at 150 and no chest row gives neck 0.1 and armhole (100 + 150 - 100) /
    // 500 = 0.3; a missing neck row gives 0.
    const double top = anchors.meta ? anchors.meta->top_y : 0.0;
    const double body = anchors.meta ? anchors.meta->body_height : 1.0;
    const double neck_y = anchors.neck ? anchors.neck->y : top;
    const double armhole_y = anchors.chest ? anchors.chest->y : top + 0.3 * body;
    return {(neck_y - top) / body, (armhole_y - top) / body};
}

// Absolute errors are taken from the unrounded values and only then rounded.
FitEntry fit_entry(const std::string& key, double target, double before, double after) {
    return {key,
            round4(target),
            round4(before),
            round4(after),
            round4(std::abs(before - target)),
            round4(std::abs(after - target))};
}

struct Means {
    double before = 0.0;
    double after = 0.0;
};

// Reads before and after at the indices of targets; callers pass five or two entries, so the
// division is never by zero.
Means mean_errors(const std::vector<double>& targets, const std::vector<double>& before,
                  const std::vector<double>& after) {
    Means means;
    for (size_t i = 0; i < targets.size(); ++i) {
        means.before += std::abs(before[i] - targets[i]);
        means.after += std::abs(after[i] - targets[i]);
    }
    means.before /= static_cast<double>(targets.size());
    means.after /= static_cast<double>(targets.size());
    return means;
}

std::vector<double> shape_ratios(const PatternParams& p) {
    // The 1e-6 floor keeps the ratios finite when the chest width is zero or below.
    const double chest = std::max(p.chest_width_cm, 1e-6);
    // The measures have no hem width, so the hip stands in for it.
    return {p.neck_width_cm / chest, p.waist_width_cm / chest, p.hip_width_cm / chest, p.hip_width_cm / chest,
            p.shoulder_width_cm / chest};
}

std::vector<double> structure_ratios(const PatternParams& p) {
    const double length = std::max(p.garment_length_cm, 1e-6);
    return {p.neck_depth_front_cm / length, p.armhole_depth_cm / length};
}

}  // namespace

// Searches detail first, then structure_detail, and returns the first match; the reference is
// valid only while the report lives.
const FitEntry& FitReport::entry(const std::string& key) const {
    for (const auto* list : {&detail, &structure_detail}) {
        for (const FitEntry& e : *list) {
            if (e.key == key) {
                return e;
            }
        }
    }
    throw std::out_of_range("no fit report entry " + key);
}

PatternParams infer_pattern_params(const BodySpec& body, const SilhouetteBox& box, double fabric_weight_gsm) {
    const double w = box.width_ratio;
    const double h = box.height_ratio;
    // Fullness is 0 at width ratio 0.3 and 1 at 0.65 (0.475 gives 0.5); drape is 0 at 220 gsm or
    // heavier and 1 at 80 or lighter, so the default 180 gives 40 / 140 ≈ 0.286.
    const double fullness = std::clamp((w - 0.3) / 0.35, 0.0, 1.0);
    const double drape = std::clamp((220.0 - fabric_weight_gsm) / 140.0, 0.0, 1.0);

    // Example: fullness 0.5 and drape 0.286 give 6 + 6 + 0.571 ≈ 12.57 cm ease.
    const double ease = 6.0 + 12.0 * fullness + 2.0 * drape;
    // Example: height 165 and height ratio 0.5 give 165 × 0.44 = 72.6 cm.
    const double length = body.height_cm * (0.33 + 0.22 * h);
    const double shoulder = body.shoulder_cm + 0.8 + 1.8 * fullness;
    const double neck = 0.33 * shoulder;

    PatternParams p;
    p.garment_length_cm = round2(length);
    // Chest gets the whole ease, waist 85 % and hip 95 % of it, each added to half the girth.
    p.chest_width_cm = round2(body.bust_cm / 2.0 + ease);
    p.waist_width_cm = round2(body.waist_cm / 2.0 + 0.85 * ease);
    p.hip_width_cm = round2(body.hip_cm / 2.0 + 0.95 * ease);
    p.shoulder_width_cm = round2(shoulder);
    p.neck_width_cm = round2(neck);
    p.neck_depth_front_cm = round2(0.78 * neck);
    p.neck_depth_back_cm = round2(0.32 * neck);
    p.armhole_depth_cm = round2(body.bust_cm / 12.0 + 7.0 + 1.2 * fullness);
    // Sleeves never drop below 16 cm; a 72.6 cm garment gives 21.78.
    p.sleeve_length_cm = round2(std::max(16.0, 0.3 * length));
    p.sleeve_opening_cm = round2(0.12 * body.bust_cm + 6.0);
    p.ease_cm = round2(ease);
    return p;
}

PatternParams apply_style_fit(const PatternParams& base, const StyleObservation& observation,
                              double fit_strength) {
    // Strength 0 keeps the base values, 1 takes the targets outright.
    const double f = std::clamp(fit_strength, 0.0, 1.0);
    const double c = base.chest_width_cm;
    const auto blend = [f](double base_value, double target) { return (1.0 - f) * base_value + f * target; };
    // A missing ratio uses the given default; the target stays between low and high times chest.
    // Example: chest 50, waist ratio 0.6 gives 30, raised to 36; blended at 0.45 with a base of 45
    // that is 0.55 × 45 + 0.45 × 36 = 40.95.
    const auto width_target = [c](const std::optional<double>& ratio, double missing, double low,
                                  double high) {
        // Not std::clamp: with a chest width below zero the bounds swap, which clamp leaves undefined.
        return std::min(std::max(c * ratio.value_or(missing), low * c), high * c);
    };

    // Chest, length, sleeve and ease are copied unchanged and are never fitted.
    PatternParams fitted = base;
    fitted.waist_width_cm =
        round2(blend(base.waist_width_cm, width_target(observation.waist_to_chest, 1.0, 0.72, 1.08)));
    fitted.hip_width_cm =
        round2(blend(base.hip_width_cm, width_target(observation.hip_to_chest, 1.0, 0.82, 1.2)));
    fitted.shoulder_width_cm =
        round2(blend(base.shoulder_width_cm, width_target(observation.shoulder_to_chest, 0.7, 0.58, 0.88)));
    // The default 0.4 lies above the bound 0.38, so a missing neck ratio always targets 0.38 ×
    // chest.
    fitted.neck_width_cm =
        round2(blend(base.neck_width_cm, width_target(observation.neck_to_chest, 0.4, 0.2, 0.38)));

    const DepthRatios raw = raw_depth_ratios(observation.anchor_points);
    // These bounds are tighter than the ones build_fit_report uses for its targets.
    const double neck_ratio = std::clamp(raw.neck, 0.05, 0.42);
    const double armhole_ratio = std::clamp(raw.armhole, 0.16, 0.62);
    const double length = base.garment_length_cm;
    fitted.neck_depth_front_cm = round2(std::max(3.0, blend(base.neck_depth_front_cm, length * neck_ratio)));
    // The back depth follows the front one, also at strength 0.
    fitted.neck_depth_back_cm = round2(std::max(1.2, 0.42 * fitted.neck_depth_front_cm));
    // The armhole never falls below 10 cm, whatever the blend gives.
    fitted.armhole_depth_cm = round2(std::max(10.0, blend(base.armhole_depth_cm, length * armhole_ratio)));
    return fitted;
}

FitReport build_fit_report(const StyleObservation& observation, const PatternParams& before,
                           const PatternParams& after) {
    static const char* const shape_keys[] = {"neck_to_chest", "waist_to_chest", "hip_to_chest",
                                             "hem_to_chest", "shoulder_to_chest"};
    static const char* const structure_keys[] = {"neck_depth_front_ratio", "armhole_depth_ratio"};

    FitReport report;
    // A missing observed ratio counts as target 0, so its error is the whole measured ratio.
    const std::vector<double> targets = {
        observation.neck_to_chest.value_or(0.0), observation.waist_to_chest.value_or(0.0),
        observation.hip_to_chest.value_or(0.0), observation.hem_to_chest.value_or(0.0),
        observation.shoulder_to_chest.value_or(0.0)};
    const std::vector<double> shape_before = shape_ratios(before);
    const std::vector<double> shape_after = shape_ratios(after);
    // shape_keys follows the order of shape_ratios, so the hem entry measures the hip ratio
    // against the hem target.
    for (size_t i = 0; i < targets.size(); ++i) {
        report.detail.push_back(fit_entry(shape_keys[i], targets[i], shape_before[i], shape_after[i]));
    }
    const Means shape = mean_errors(targets, shape_before, shape_after);
    report.before_mae = round4(shape.before);
    report.after_mae = round4(shape.after);
    // Positive when the fitted measures are closer to the observation.
    report.improvement = round4(shape.before - shape.after);

    const DepthRatios raw = raw_depth_ratios(observation.anchor_points);
    // A ratio clipped by apply_style_fit's tighter bounds still shows an error here, even at
    // strength 1.
    const std::vector<double> structure_targets = {std::clamp(raw.neck, 0.0, 0.45),
                                                   std::clamp(raw.armhole, 0.0, 0.7)};
    // The fit never changes garment length, so before and after divide by the same length.
    const std::vector<double> structure_before = structure_ratios(before);
    const std::vector<double> structure_after = structure_ratios(after);
    for (size_t i = 0; i < structure_targets.size(); ++i) {
        report.structure_detail.push_back(
            fit_entry(structure_keys[i], structure_targets[i], structure_before[i], structure_after[i]));
    }
    const Means structure = mean_errors(structure_targets, structure_before, structure_after);
    report.structure_before_mae = round4(structure.before);
    report.structure_after_mae = round4(structure.after);
    report.structure_improvement = round4(structure.before - structure.after);
    return report;
}

int size_step(const QString& size) {
    // Matching is exact and case-sensitive.
    const int index = SIZE_ORDER.indexOf(size);
    if (index < 0) {
        const QString message =
            QStringLiteral("不支持的尺码: %1, 支持: %2").arg(size, SIZE_ORDER.join(QStringLiteral(", ")));
        throw UnsupportedSizeError(message.toStdString());
    }
    // M sits at index 2, so XS gives -2 and 2XL gives 3.
    return index - SIZE_ORDER.indexOf(BASE_SIZE);
}

PatternParams grade_params(const PatternParams& base, const QString& size) {
    const int step = size_step(size);
    PatternParams graded = base;
    for (const GradeRule& rule : GRADE_RULE_PER_STEP) {
        // Each rule starts from the base value, not from a graded one. Example: L is step 1, so
        // chest grows by 2.0; XS is step -2, so chest shrinks by 4.0. Fields without a rule stay
        // as copied.
        graded.*rule.member = round2(base.*rule.member + step * rule.cm_per_step);
    }
    return graded;
}

}  // namespace pattern
