#pragma once

#include "pattern/pattern_records.h"

#include <QString>
#include <QStringList>
#include <optional>

// What the pattern export page reads from its fields and from the engine's summary, kept apart from
// the widgets so each rule can be checked on its own.
namespace pattern_export {

// A decimal number in the C locale; "nan", "inf", a decimal comma and empty text are not numbers.
std::optional<double> read_number(const QString& text);

// The sizes text split at ",", each piece trimmed and upper-cased, empty pieces dropped; order and
// repeats stay. Nothing left is the single size M.
QStringList parse_sizes(const QString& text);
// The sizes not in SIZE_ORDER, in the order given.
QStringList unsupported_sizes(const QStringList& sizes);
// "不支持尺码: ..." and, on a second line, "支持: XS, S, M, L, XL, 2XL".
QString unsupported_sizes_text(const QStringList& unsupported);

double clamp_fit_strength(double value);

// The export's inputs as the fields give them, in the order they are read.
struct FieldTexts {
    QString bust, waist, hip, shoulder, height, weight, seam, fit, sizes;
};
struct ExportInputs {
    pattern::BodySpec body;
    double fabric_weight_gsm = 180.0;
    double seam_allowance_cm = 1.0;
    double fit_strength = 0.45;
    QStringList sizes;
};
// The inputs, or the first failure: an error box "导出失败" naming the first field that is not a number
// (or, for the five body measures, not above zero), or the warning "尺码错误" listing the unsupported sizes.
struct ParsedInputs {
    std::optional<ExportInputs> inputs;
    QString error_title;
    QString error_text;
    bool error_is_warning = false;
};
ParsedInputs parse_inputs(const FieldTexts& fields);

// The fit label's verdict and text from the summary file of an export folder.
struct FitLabel {
    enum class State { none, pass, review, unreadable };
    State state = State::none;
    QString text;
    // Pass colours for none and pass, review colours otherwise.
    bool pass_colours() const { return state == State::none || state == State::pass; }
};
inline const QString kFitNone = QStringLiteral("拟合报告：暂无");
inline const QString kFitUnreadable = QStringLiteral("拟合报告读取失败，请检查导出 JSON");
// From the bytes of inferred_params_and_grading.json.
FitLabel fit_label_from_summary(const QByteArray& json);
// The label's look: "pass" (green) or "review" (orange), the value of its property "fit".
QString fit_label_tone(const FitLabel& label);

// The pattern files of a folder (.dxf, .svg, .json, .csv in any case), sorted by name.
QStringList export_file_names(const QString& folder);

inline const QString kSummaryFile = QStringLiteral("inferred_params_and_grading.json");

}  // namespace pattern_export
