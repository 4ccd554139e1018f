/*
 * Turns one garment picture and one body into pattern files and reports. run_pipeline reads the
 * image once and infers base measures from it. It applies the style fit, then grades each
 * requested size from the fitted measures and writes that size's SVG and DXF. The graded measures
 * collect in a SizeParams list. That list feeds the size-difference JSON and the reviewer CSV,
 * which compare every size with BASE_SIZE. The summary JSON is written last.
 */
#include "pattern/pipeline.h"

#include "pattern/file_output.h"
#include "pattern/json_records.h"

#include <charconv>
#include <cmath>

namespace pattern {

namespace {

// One measure of the size comparison: its column stem, the PatternParams member it reads through a
// pointer-to-member, and the largest allowed gap in cm between the stated and the expected
// difference. The same member pointer is the key cm_per_step matches in GRADE_RULE_PER_STEP.
struct ReportedMeasure {
    const char* name;
    double PatternParams::*member;
    double tolerance_cm;
};

// The measures of the size comparison, in column order, with the reviewer's tolerances.
constexpr ReportedMeasure REPORTED_MEASURES[] = {
    {"chest_width_cm", &PatternParams::chest_width_cm, 0.5},
    {"waist_width_cm", &PatternParams::waist_width_cm, 0.5},
    {"hip_width_cm", &PatternParams::hip_width_cm, 0.5},
    {"shoulder_width_cm", &PatternParams::shoulder_width_cm, 0.3},
    {"garment_length_cm", &PatternParams::garment_length_cm, 0.5},
    {"sleeve_length_cm", &PatternParams::sleeve_length_cm, 0.4},
    {"armhole_depth_cm", &PatternParams::armhole_depth_cm, 0.3},
};

// Linear search by label; the pointer points into size_params and holds only while that vector is
// left unchanged; null when the label is absent.
const PatternParams* find_size(const SizeParams& size_params, const QString& size) {
    for (const auto& [label, params] : size_params) {
        if (label == size) {
            return &params;
        }
    }
    return nullptr;
}

// Keeps one entry per label: a size graded twice replaces its measures in its first position
// instead of adding a second entry.
void put_size(SizeParams& size_params, const QString& size, const PatternParams& params) {
    for (auto& entry : size_params) {
        if (entry.first == size) {
            entry.second = params;
            return;
        }
    }
    size_params.emplace_back(size, params);
}

// A measure without a grade rule grades 0 cm per step, so its target difference in reviewer_row is
// 0 for every size.
double cm_per_step(double PatternParams::*member) {
    for (const GradeRule& rule : GRADE_RULE_PER_STEP) {
        if (rule.member == member) {
            return rule.cm_per_step;
        }
    }
    return 0.0;
}

// Rows from build_size_diff_table carry size and every name_vs_base column that reviewer_row asks
// for; any other row lacking one throws std::out_of_range.
const std::string& row_value(const SizeRow& row, const std::string& key) {
    for (const auto& [name, value] : row) {
        if (name == key) {
            return value;
        }
    }
    throw std::out_of_range("size row without " + key);
}

// The two-decimal difference as the row states it ("+2.00").
double read_signed(const std::string& text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // std::from_chars does not take a leading plus sign, so it is stepped over; a minus sign stays
    // and is read as part of the number.
    if (begin != end && *begin == '+') {
        ++begin;
    }
    double value = 0.0;
    // On text it cannot read, from_chars leaves value untouched, so the result is 0.
    std::from_chars(begin, end, value);
    return value;
}

std::string csv_field(const std::string& field) {
    // Only a field holding a comma, quote, CR or LF is quoted. Inner quotes are doubled, so a"b
    // becomes "a""b".
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        return field;
    }
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    return quoted + '"';
}

std::string csv_line(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        line += csv_field(fields[i]);
    }
    // CR LF ends every line, the last one included.
    return line + "\r\n";
}

// Appends four columns per measure and one overall verdict to a diff row. Example: with a step of
// 1 and 2 cm per step, the target is +2.00. A stated +2.40 deviates by +0.40, which is within 0.5,
// so the measure passes. One failing measure makes overall_pass FAIL.
SizeRow reviewer_row(const SizeRow& size_row) {
    const std::string base = BASE_SIZE.toStdString();
    const int step = size_step(QString::fromStdString(row_value(size_row, "size")));
    SizeRow row = size_row;
    bool all_pass = true;
    for (const ReportedMeasure& m : REPORTED_MEASURES) {
        const std::string name = m.name;
        const double difference = read_signed(row_value(size_row, name + "_vs_" + base));
        const double target = step * cm_per_step(m.member);
        const double deviation = difference - target;
        const bool pass = std::abs(deviation) <= m.tolerance_cm;
        all_pass = all_pass && pass;
        row.emplace_back(name + "_target_vs_" + base, format_signed(target, 2));
        row.emplace_back(name + "_deviation", format_signed(deviation, 2));
        row.emplace_back(name + "_tol", "\xC2\xB1" + format_fixed(m.tolerance_cm, 2));
        row.emplace_back(name + "_pass", pass ? "PASS" : "FAIL");
    }
    row.emplace_back("overall_pass", all_pass ? "PASS" : "FAIL");
    return row;
}

QByteArray json_bytes(const ordered_json& j) {
    return QByteArray::fromStdString(j.dump(2));
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

}  // namespace

// Gives no rows unless the base size was graded. Rows follow SIZE_ORDER rather than grading order,
// and a graded label missing from SIZE_ORDER gets no row. Each row holds size, then for each
// measure its value and its signed difference from the base, both to two decimals.
std::vector<SizeRow> build_size_diff_table(const SizeParams& size_params) {
    std::vector<SizeRow> rows;
    const PatternParams* base = find_size(size_params, BASE_SIZE);
    if (!base) {
        return rows;
    }
    const std::string base_label = BASE_SIZE.toStdString();
    for (const QString& size : SIZE_ORDER) {
        const PatternParams* params = find_size(size_params, size);
        if (!params) {
            continue;
        }
        SizeRow row;
        row.emplace_back("size", size.toStdString());
        for (const ReportedMeasure& m : REPORTED_MEASURES) {
            const double value = params->*m.member;
            row.emplace_back(m.name, format_fixed(value, 2));
            row.emplace_back(std::string(m.name) + "_vs_" + base_label,
                             format_signed(value - base->*m.member, 2));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The header comes from the first reviewer row. Every row has the same columns in the same order,
// because all come from REPORTED_MEASURES: 1 size, 7×2 diff columns, 7×4 check columns and
// overall_pass give 44.
bool export_reviewer_csv(const SizeParams& size_params, const QString& out_path) {
    const std::vector<SizeRow> size_rows = build_size_diff_table(size_params);
    if (size_rows.empty()) {
        return false;
    }
    // The whole file is built in memory and written in one call.
    std::string text;
    for (size_t i = 0; i < size_rows.size(); ++i) {
        const SizeRow row = reviewer_row(size_rows[i]);
        if (i == 0) {
            std::vector<std::string> header;
            for (const auto& column : row) {
                header.push_back(column.first);
            }
            text += csv_line(header);
        }
        std::vector<std::string> fields;
        for (const auto& column : row) {
            fields.push_back(column.second);
        }
        text += csv_line(fields);
    }
    write_file(out_path, QByteArray::fromStdString(text));
    return true;
}

PipelineResult run_pipeline(const QString& image_path, const BodySpec& body, const QString& outdir,
                            double fabric_weight_gsm, double seam_allowance_cm, const QStringList& sizes,
                            double fit_strength) {
    // The body is checked before the image is read or any file is written.
    check_body_spec(body);
    make_output_dir(outdir);

    // One decode and one scan serve both the box and the observation.
    const GarmentRows rows = scan_garment_rows(load_garment_image(image_path), DEFAULT_WHITE_THRESHOLD);
    const SilhouetteBox box = _extract_silhouette_bbox(rows);
    const StyleObservation observation = infer_style_observation(rows);

    // The fit starts from the rule-based measures; both sets are kept for the fit report and the
    // summary.
    const PatternParams base = infer_pattern_params(body, box, fabric_weight_gsm);
    const PatternParams fitted = apply_style_fit(base, observation, fit_strength);
    const FitReport report = build_fit_report(observation, base, fitted);

    // An empty list grades the base size only.
    const QStringList used_sizes = sizes.isEmpty() ? QStringList{BASE_SIZE} : sizes;
    SizeParams size_params;
    ordered_json size_json = ordered_json::object();
    ordered_json files_json = ordered_json::object();
    for (const QString& size : used_sizes) {
        // Every size is graded from the same fitted measures, never from another graded size.
        const PatternParams graded = grade_params(fitted, size);
        const Pieces pieces = build_tshirt_panels(graded, seam_allowance_cm);
        const QString svg_path = join_path(outdir, QStringLiteral("pattern_%1.svg").arg(size));
        const QString dxf_path = join_path(outdir, QStringLiteral("pattern_%1.dxf").arg(size));
        export_svg(pieces, svg_path);
        export_dxf(pieces, dxf_path, seam_allowance_cm);
        put_size(size_params, size, graded);
        size_json[utf8(size)] = to_json(graded);
        files_json[utf8(size)] = {{"svg", utf8(svg_path)}, {"dxf", utf8(dxf_path)}};
    }

    const QString diff_path = join_path(outdir, QStringLiteral("size_diff_report.json"));
    ordered_json diff_json = ordered_json::array();
    // ordered_json keeps insertion order, so each object lists its keys in column order.
    for (const SizeRow& row : build_size_diff_table(size_params)) {
        ordered_json row_json = ordered_json::object();
        for (const auto& [key, value] : row) {
            row_json[key] = value;
        }
        diff_json.push_back(std::move(row_json));
    }
    write_file(diff_path, json_bytes(diff_json));

    const QString csv_path = join_path(outdir, QStringLiteral("reviewer_size_check.csv"));
    // If the base size was not graded, the diff report above is an empty array and this writes no
    // CSV.
    export_reviewer_csv(size_params, csv_path);

    ordered_json sizes_json = ordered_json::array();
    for (const QString& size : used_sizes) {
        sizes_json.push_back(utf8(size));
    }
    ordered_json summary = ordered_json::object();
    summary["body_spec"] = to_json(body);
    summary["silhouette"] = to_json(box);
    summary["style_observation"] = to_json(observation);
    summary["fit_report"] = to_json(report);
    summary["fit_strength"] = fit_strength;
    summary["base_rule_params"] = to_json(base);
    summary["base_fitted_params"] = to_json(fitted);
    summary["base_size"] = utf8(BASE_SIZE);
    summary["sizes"] = sizes_json;
    summary["grade_rule_per_step"] = grade_rule_json();
    summary["fabric_weight_gsm"] = fabric_weight_gsm;
    summary["seam_allowance_cm"] = seam_allowance_cm;
    summary["size_params"] = size_json;
    summary["files"] = files_json;
    summary["size_diff_report"] = utf8(diff_path);
    summary["reviewer_csv"] = utf8(csv_path);

    // Written last, so a throw anywhere above leaves no summary file.
    const QString summary_path = join_path(outdir, QStringLiteral("inferred_params_and_grading.json"));
    write_file(summary_path, json_bytes(summary));
    return {summary_path, outdir};
}

}  // namespace pattern
