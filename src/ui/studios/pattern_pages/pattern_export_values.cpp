/*
 * Turns the export page's field texts into engine inputs and the engine's summary JSON into the
 * fit label, with no widgets involved. parse_inputs reads the eight numeric fields in a fixed
 * order through read_number and stops at the first failure, then parses and checks the sizes and
 * clamps the fit strength. fit_label_from_summary reads six MAE numbers from the summary's
 * fit_report object and passes when neither after-error exceeds its before-error.
 * export_file_names lists the files the page offers to open.
 */
#include "ui/studios/pattern_pages/pattern_export_values.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cmath>

namespace pattern_export {

std::optional<double> read_number(const QString& text) {
    bool ok = false;
    // Trimming first lets " 88 " read as 88; the ok flag catches text that is not a number, and
    // isfinite catches text that converts to an infinite or NaN value.
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QStringList parse_sizes(const QString& text) {
    QStringList sizes;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        // For example " s, m ,,l " gives S, M, L.
        const QString size = piece.trimmed().toUpper();
        if (!size.isEmpty())
            sizes << size;
    }
    if (sizes.isEmpty())
        sizes << pattern::BASE_SIZE;
    return sizes;
}

QStringList unsupported_sizes(const QStringList& sizes) {
    QStringList out;
    for (const QString& size : sizes) {
        // Matching is exact and case-sensitive; parse_sizes has already upper-cased each entry.
        if (!pattern::SIZE_ORDER.contains(size))
            out << size;
    }
    return out;
}

QString unsupported_sizes_text(const QStringList& unsupported) {
    return QStringLiteral("不支持尺码: ") + unsupported.join(QStringLiteral(", ")) +
           QStringLiteral("\n支持: ") + pattern::SIZE_ORDER.join(QStringLiteral(", "));
}

double clamp_fit_strength(double value) {
    // For example 1.7 becomes 1.0 and -0.2 becomes 0.0.
    return std::clamp(value, 0.0, 1.0);
}

ParsedInputs parse_inputs(const FieldTexts& f) {
    ParsedInputs out;
    struct Field {
        const QString* text;
        const char* name;
        double* target;
        bool body_measure;
    };
    ExportInputs in;
    // Each target points into in, so a successful read lands straight in the result; this order
    // decides which field is named when several are wrong.
    const Field fields[] = {
        {&f.bust, "胸围", &in.body.bust_cm, true},       {&f.waist, "腰围", &in.body.waist_cm, true},
        {&f.hip, "臀围", &in.body.hip_cm, true},         {&f.shoulder, "肩宽", &in.body.shoulder_cm, true},
        {&f.height, "身高", &in.body.height_cm, true},   {&f.weight, "克重", &in.fabric_weight_gsm, false},
        {&f.seam, "缝份", &in.seam_allowance_cm, false}, {&f.fit, "拟合强度", &in.fit_strength, false},
    };
    for (const Field& field : fields) {
        const std::optional<double> value = read_number(*field.text);
        // Only the five body measures go through is_valid_measure; weight, seam and fit accept any
        // finite number, and fit is clamped further down.
        const bool refused = !value || (field.body_measure && !pattern::is_valid_measure(*value));
        if (refused) {
            out.error_title = QStringLiteral("导出失败");
            // A readable number that failed the measure check is reported as "must be above 0",
            // unreadable text as "must be a number".
            out.error_text = QString::fromUtf8(field.name) +
                             (value ? QStringLiteral(" 必须是大于 0 的数字") : QStringLiteral(" 必须是数字"));
            return out;
        }
        *field.target = *value;
    }
    in.sizes = parse_sizes(f.sizes);
    const QStringList unsupported = unsupported_sizes(in.sizes);
    if (!unsupported.isEmpty()) {
        out.error_title = QStringLiteral("尺码错误");
        out.error_text = unsupported_sizes_text(unsupported);
        out.error_is_warning = true;
        return out;
    }
    // Clamped only after every check has passed, so a fit of 1.7 is sent as 1.0 rather than
    // refused.
    in.fit_strength = clamp_fit_strength(in.fit_strength);
    out.inputs = in;
    return out;
}

namespace {

// A missing or empty value counts as 0; anything else must be a finite number.
std::optional<double> report_number(const QJsonObject& report, const char* key) {
    const QJsonValue value = report.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return 0.0;
    if (value.isDouble())
        return std::isfinite(value.toDouble()) ? std::optional<double>(value.toDouble()) : std::nullopt;
    // A number written as a string, such as "0.0123", is read the same way as a field; a string
    // that is only blanks counts as 0.
    if (value.isString()) {
        if (value.toString().trimmed().isEmpty())
            return 0.0;
        return read_number(value.toString());
    }
    // Booleans, arrays and objects make the whole summary unreadable.
    return std::nullopt;
}

// Four decimals each, giving for example "形态误差 MAE: 0.1234 -> 0.0567 (改善 0.0667)".
QString mae_line(const QString& title, double before, double after, double improvement) {
    return title + QStringLiteral(" MAE: ") + QString::number(before, 'f', 4) + QStringLiteral(" -> ") +
           QString::number(after, 'f', 4) + QStringLiteral(" (改善 ") + QString::number(improvement, 'f', 4) +
           QStringLiteral(")");
}

}  // namespace

FitLabel fit_label_from_summary(const QByteArray& json) {
    FitLabel unreadable{FitLabel::State::unreadable, kFitUnreadable};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return unreadable;
    const QJsonValue report_value = doc.object().value(QLatin1String("fit_report"));
    // A missing or null fit_report gives an empty object, so all six values read as 0 and the
    // label passes; any other value that is not an object is unreadable.
    if (!report_value.isUndefined() && !report_value.isNull() && !report_value.isObject())
        return unreadable;
    const QJsonObject report = report_value.toObject();
    double v[6];
    const char* keys[6] = {"before_mae",           "after_mae",           "improvement",
                           "structure_before_mae", "structure_after_mae", "structure_improvement"};
    for (int i = 0; i < 6; ++i) {
        const std::optional<double> n = report_number(report, keys[i]);
        if (!n)
            return unreadable;
        v[i] = *n;
    }
    // Improvement values are only displayed; for example before 0.12 and after 0.08 with structure
    // 0.05 and 0.05 passes, while a structure after-error of 0.06 gives review.
    const bool pass = v[1] <= v[0] && v[4] <= v[3];
    FitLabel out;
    out.state = pass ? FitLabel::State::pass : FitLabel::State::review;
    out.text = (pass ? QStringLiteral("拟合效果：合格") : QStringLiteral("拟合效果：需复核")) +
               QLatin1Char('\n') + mae_line(QStringLiteral("形态误差"), v[0], v[1], v[2]) +
               QLatin1Char('\n') + mae_line(QStringLiteral("结构误差"), v[3], v[4], v[5]);
    return out;
}

QString fit_label_tone(const FitLabel& label) {
    return label.pass_colours() ? QStringLiteral("pass") : QStringLiteral("review");
}

QStringList export_file_names(const QString& folder) {
    QStringList names;
    // Directories are left out; a folder that does not exist gives an empty list.
    const QStringList entries = QDir(folder).entryList(QDir::Files);
    for (const QString& name : entries) {
        // The suffix is compared in lower case so that ".DXF" also counts.
        const QString lower = name.toLower();
        if (lower.endsWith(QLatin1String(".dxf")) || lower.endsWith(QLatin1String(".svg")) ||
            lower.endsWith(QLatin1String(".json")) || lower.endsWith(QLatin1String(".csv")))
            names << name;
    }
    // Character code order, whatever the locale.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    return names;
}

}  // namespace pattern_export
