/*
 * Defines the name-to-member tables and the number helpers. round_to prints a value in fixed
 * notation with std::to_chars and parses it back, so a stored value equals the text format_fixed
 * writes for it; format_signed builds on format_fixed. check_body_spec runs is_valid_measure over
 * every body measure.
 */
#include "pattern/pattern_records.h"

#include <charconv>
#include <cmath>

namespace pattern {

// This order decides the order of fields in JSON and other written files.
const std::array<ParamField, 12> PATTERN_PARAM_FIELDS{{
    {"garment_length_cm", &PatternParams::garment_length_cm},
    {"chest_width_cm", &PatternParams::chest_width_cm},
    {"waist_width_cm", &PatternParams::waist_width_cm},
    {"hip_width_cm", &PatternParams::hip_width_cm},
    {"shoulder_width_cm", &PatternParams::shoulder_width_cm},
    {"neck_width_cm", &PatternParams::neck_width_cm},
    {"neck_depth_front_cm", &PatternParams::neck_depth_front_cm},
    {"neck_depth_back_cm", &PatternParams::neck_depth_back_cm},
    {"armhole_depth_cm", &PatternParams::armhole_depth_cm},
    {"sleeve_length_cm", &PatternParams::sleeve_length_cm},
    {"sleeve_opening_cm", &PatternParams::sleeve_opening_cm},
    {"ease_cm", &PatternParams::ease_cm},
}};

// ease_cm has no rule, so grading leaves it unchanged.
const std::array<GradeRule, 11> GRADE_RULE_PER_STEP{{
    {"chest_width_cm", &PatternParams::chest_width_cm, 2.0},
    {"waist_width_cm", &PatternParams::waist_width_cm, 1.8},
    {"hip_width_cm", &PatternParams::hip_width_cm, 2.0},
    {"shoulder_width_cm", &PatternParams::shoulder_width_cm, 0.4},
    {"garment_length_cm", &PatternParams::garment_length_cm, 0.8},
    {"sleeve_length_cm", &PatternParams::sleeve_length_cm, 0.6},
    {"sleeve_opening_cm", &PatternParams::sleeve_opening_cm, 0.3},
    {"armhole_depth_cm", &PatternParams::armhole_depth_cm, 0.35},
    {"neck_width_cm", &PatternParams::neck_width_cm, 0.2},
    {"neck_depth_front_cm", &PatternParams::neck_depth_front_cm, 0.15},
    {"neck_depth_back_cm", &PatternParams::neck_depth_back_cm, 0.1},
}};

std::string format_fixed(double value, int decimals) {
    // NaN and infinities get fixed words before reaching to_chars.
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // Wide enough for the largest double in fixed notation; to_chars rounds the exact binary value.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // result.ptr marks the end of the written text; the buffer has no terminator.
    return std::string(buffer, result.ptr);
}

// Non-finite values come back unchanged. Because the rounding works on the stored binary value,
// 2.675, stored slightly below itself, rounds to 2.67.
double round_to(double value, int decimals) {
    if (!std::isfinite(value)) {
        return value;
    }
    const std::string text = format_fixed(value, decimals);
    double rounded = value;
    // If parsing fails, rounded keeps the input value.
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

// Example: 1.5 gives "+1.50", -0.001 at two decimals prints "-0.00" and becomes "+0.00", while
// "-0.01" stays as it is.
std::string format_signed(double value, int decimals) {
    std::string text = format_fixed(value, decimals);
    if (text.empty() || text[0] != '-') {
        return "+" + text;
    }
    // A tiny negative difference rounds to zero, which carries no sign of its own.
    if (text.find_first_not_of("-0.") == std::string::npos) {
        text[0] = '+';
    }
    return text;
}

// Zero, negative, NaN and infinite measures are rejected; the fields are checked in this order and
// the first bad one throws.
void check_body_spec(const BodySpec& body) {
    const std::pair<const char*, double> fields[] = {{"bust_cm", body.bust_cm},
                                                     {"waist_cm", body.waist_cm},
                                                     {"hip_cm", body.hip_cm},
                                                     {"shoulder_cm", body.shoulder_cm},
                                                     {"height_cm", body.height_cm}};
    for (const auto& [name, value] : fields) {
        if (!is_valid_measure(value)) {
            throw InvalidMeasureError(QStringLiteral("人体尺寸必须是大于 0 的有限数值: %1 = %2")
                                          .arg(name)
                                          .arg(value)
                                          .toStdString());
        }
    }
}

}  // namespace pattern
