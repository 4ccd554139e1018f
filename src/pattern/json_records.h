#pragma once

#include "pattern/image_analysis.h"
#include "pattern/inference.h"
#include "pattern/pattern_records.h"

#include <nlohmann/json.hpp>

// The engine's records as JSON objects whose key order is part of the file format.
namespace pattern {

using ordered_json = nlohmann::ordered_json;

ordered_json to_json(const BodySpec& body);
ordered_json to_json(const PatternParams& params);
ordered_json to_json(const SilhouetteBox& box);
ordered_json to_json(const StyleObservation& observation);
ordered_json to_json(const FitReport& report);
ordered_json grade_rule_json();

}  // namespace pattern
