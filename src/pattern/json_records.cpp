/*
 * Converts the engine's records into nlohmann ordered_json objects, which keep keys in insertion
 * order. An optional ratio or anchor row is left out, not written as null. PatternParams and the
 * grade rules are written by walking PATTERN_PARAM_FIELDS and GRADE_RULE_PER_STEP, so their key
 * names and order follow those tables.
 */
#include "pattern/json_records.h"

namespace pattern {

namespace {

// The entry's key is not written here; entries_json uses it as the object key instead.
ordered_json entry_json(const FitEntry& e) {
    ordered_json j = ordered_json::object();
    j["target"] = e.target;
    j["before"] = e.before;
    j["after"] = e.after;
    j["before_abs_err"] = e.before_abs_err;
    j["after_abs_err"] = e.after_abs_err;
    return j;
}

// Two entries with the same key would leave one member, holding the later entry's values.
ordered_json entries_json(const std::vector<FitEntry>& entries) {
    ordered_json j = ordered_json::object();
    for (const FitEntry& e : entries) {
        j[e.key] = entry_json(e);
    }
    return j;
}

// A missing row leaves the key absent.
void put_row(ordered_json& anchors, const char* key, const std::optional<AnchorRow>& row) {
    if (row) {
        anchors[key] = {{"y", row->y}, {"left", row->left}, {"right", row->right}, {"width", row->width}};
    }
}

void put_ratio(ordered_json& j, const char* key, const std::optional<double>& ratio) {
    if (ratio) {
        j[key] = *ratio;
    }
}

}  // namespace

// A brace list of name-value pairs becomes a JSON object in the order written.
ordered_json to_json(const BodySpec& body) {
    return {{"bust_cm", body.bust_cm},
            {"waist_cm", body.waist_cm},
            {"hip_cm", body.hip_cm},
            {"shoulder_cm", body.shoulder_cm},
            {"height_cm", body.height_cm}};
}

ordered_json to_json(const PatternParams& params) {
    ordered_json j = ordered_json::object();
    // Names and order come from the table, so a field added there shows up here without further
    // changes.
    for (const ParamField& field : PATTERN_PARAM_FIELDS) {
        j[field.name] = params.*field.member;
    }
    return j;
}

ordered_json to_json(const SilhouetteBox& box) {
    return {{"img_w", box.img_w},
            {"img_h", box.img_h},
            {"x0", box.x0},
            {"y0", box.y0},
            {"x1", box.x1},
            {"y1", box.y1},
            {"bbox_w", box.bbox_w},
            {"bbox_h", box.bbox_h},
            {"width_ratio", box.width_ratio},
            {"height_ratio", box.height_ratio}};
}

// Ratios come first and only when present; raw_profile and anchor_points are always written,
// anchor_points as an empty object when no anchor exists.
ordered_json to_json(const StyleObservation& observation) {
    ordered_json j = ordered_json::object();
    put_ratio(j, "neck_to_chest", observation.neck_to_chest);
    put_ratio(j, "waist_to_chest", observation.waist_to_chest);
    put_ratio(j, "hip_to_chest", observation.hip_to_chest);
    put_ratio(j, "hem_to_chest", observation.hem_to_chest);
    put_ratio(j, "shoulder_to_chest", observation.shoulder_to_chest);

    const RawProfile& p = observation.raw_profile;
    j["raw_profile"] = {{"shoulder", p.shoulder}, {"chest", p.chest}, {"waist", p.waist},
                        {"hip", p.hip},           {"hem", p.hem},     {"neck", p.neck}};

    const AnchorPoints& a = observation.anchor_points;
    ordered_json anchors = ordered_json::object();
    if (a.meta) {
        anchors["meta"] = {
            {"top_y", a.meta->top_y}, {"bottom_y", a.meta->bottom_y}, {"body_height", a.meta->body_height}};
    }
    put_row(anchors, "shoulder", a.shoulder);
    put_row(anchors, "chest", a.chest);
    put_row(anchors, "waist", a.waist);
    put_row(anchors, "hip", a.hip);
    put_row(anchors, "hem", a.hem);
    // The neck anchor has only a y and a width, no left or right.
    if (a.neck) {
        anchors["neck"] = {{"y", a.neck->y}, {"width", a.neck->width}};
    }
    j["anchor_points"] = anchors;
    return j;
}

// The report's numbers are already rounded, so they are written as they are.
ordered_json to_json(const FitReport& report) {
    ordered_json j = ordered_json::object();
    j["detail"] = entries_json(report.detail);
    j["before_mae"] = report.before_mae;
    j["after_mae"] = report.after_mae;
    j["improvement"] = report.improvement;
    j["structure_detail"] = entries_json(report.structure_detail);
    j["structure_before_mae"] = report.structure_before_mae;
    j["structure_after_mae"] = report.structure_after_mae;
    j["structure_improvement"] = report.structure_improvement;
    return j;
}

// Maps each graded field name to its centimetres per step, in the table's order.
ordered_json grade_rule_json() {
    ordered_json j = ordered_json::object();
    for (const GradeRule& rule : GRADE_RULE_PER_STEP) {
        j[rule.name] = rule.cm_per_step;
    }
    return j;
}

}  // namespace pattern
