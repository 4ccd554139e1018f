#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

// Records, size list and number helpers of the garment pattern engine. All measures are centimetres.
namespace pattern {

struct BodySpec {
    double bust_cm = 0.0;
    double waist_cm = 0.0;
    double hip_cm = 0.0;
    double shoulder_cm = 0.0;
    double height_cm = 0.0;
};

// Chest, waist and hip widths are half girths plus ease.
struct PatternParams {
    double garment_length_cm = 0.0;
    double chest_width_cm = 0.0;
    double waist_width_cm = 0.0;
    double hip_width_cm = 0.0;
    double shoulder_width_cm = 0.0;
    double neck_width_cm = 0.0;
    double neck_depth_front_cm = 0.0;
    double neck_depth_back_cm = 0.0;
    double armhole_depth_cm = 0.0;
    double sleeve_length_cm = 0.0;
    double sleeve_opening_cm = 0.0;
    double ease_cm = 0.0;
};

struct ParamField {
    const char* name;
    double PatternParams::*member;
};

// The fields of PatternParams by name, in their order (file formats list them this way).
extern const std::array<ParamField, 12> PATTERN_PARAM_FIELDS;

struct GradeRule {
    const char* name;
    double PatternParams::*member;
    double cm_per_step;
};

// Change per size step; ease and the fields missing here are never graded.
extern const std::array<GradeRule, 11> GRADE_RULE_PER_STEP;

inline const QStringList SIZE_ORDER{QStringLiteral("XS"), QStringLiteral("S"),  QStringLiteral("M"),
                                    QStringLiteral("L"),  QStringLiteral("XL"), QStringLiteral("2XL")};
inline const QString BASE_SIZE = QStringLiteral("M");

// An unsupported size label.
class UnsupportedSizeError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// A picture that cannot be opened or decoded (also one above the decoding limit).
class ImageReadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A folder that cannot be created or a file that cannot be written completely.
class FileWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A body measure that is not a finite number above zero, or a drawing coordinate that is not finite.
class InvalidMeasureError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// Body measures must be finite and above zero; anything else makes the inference meaningless.
inline bool is_valid_measure(double cm) {
    return std::isfinite(cm) && cm > 0.0;
}

// Throws InvalidMeasureError naming the first field of the body that is not a valid measure.
void check_body_spec(const BodySpec& body);

// The nearest value with `decimals` decimals to the stored double, an exact half to even.
double round_to(double value, int decimals);

// Fixed-point text, locale-independent, rounded like round_to ("-0.000" keeps its sign).
std::string format_fixed(double value, int decimals);

// Fixed-point text that always carries a sign; zero is "+0.00", never "-0.00".
std::string format_signed(double value, int decimals);

}  // namespace pattern
