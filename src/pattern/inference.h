#pragma once

#include "pattern/image_analysis.h"
#include "pattern/pattern_records.h"

#include <string>
#include <vector>

// Rule-based base-size measures, the fit towards the observed shape, its report, and grading.
namespace pattern {

struct FitEntry {
    std::string key;
    double target = 0.0;
    double before = 0.0;
    double after = 0.0;
    double before_abs_err = 0.0;
    double after_abs_err = 0.0;
};

// Every number rounded to four decimals.
struct FitReport {
    std::vector<FitEntry> detail;  // neck, waist, hip, hem, shoulder (each "<name>_to_chest")
    double before_mae = 0.0;
    double after_mae = 0.0;
    double improvement = 0.0;
    std::vector<FitEntry> structure_detail;  // neck_depth_front_ratio, armhole_depth_ratio
    double structure_before_mae = 0.0;
    double structure_after_mae = 0.0;
    double structure_improvement = 0.0;

    // The entry of detail or structure_detail named key; throws std::out_of_range when there is none.
    const FitEntry& entry(const std::string& key) const;
};

PatternParams infer_pattern_params(const BodySpec& body, const SilhouetteBox& box,
                                   double fabric_weight_gsm = 180.0);

PatternParams apply_style_fit(const PatternParams& base, const StyleObservation& observation,
                              double fit_strength = 0.45);

FitReport build_fit_report(const StyleObservation& observation, const PatternParams& before,
                           const PatternParams& after);

// Throws UnsupportedSizeError for a label outside SIZE_ORDER (case-sensitive).
PatternParams grade_params(const PatternParams& base, const QString& size);

// Position of size in SIZE_ORDER minus that of the base size M; throws like grade_params.
int size_step(const QString& size);

}  // namespace pattern
