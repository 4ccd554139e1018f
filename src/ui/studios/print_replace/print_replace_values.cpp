/*
 * Turns the page's raw field texts into the print record and a run's feedback payload, and turns a
 * quality record into the label's text and colour, the details box and the finish message. Bad
 * numbers become 0, and size_text reads 0 as "not given", so a width of "abc" shows "未提供".
 */
#include "ui/studios/print_replace/print_replace_values.h"

#include "ui/common/theme.h"

#include <QLocale>
#include <QStringList>
#include <cmath>

namespace print_replace {

int parse_weight(const QString& text) {
    bool ok = false;
    // Trimming lets " 180 " parse as 180.
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

double parse_size_number(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

QString format_cm(double value) {
    // 'f' with shortest precision gives 30 as "30" and 12.5 as "12.5"; only the first needs ".0"
    // added.
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString size_text(double width, double height) {
    if (width != 0.0 && height != 0.0)
        return format_cm(width) + QStringLiteral("cm × ") + format_cm(height) + QStringLiteral("cm");
    // A height without a width is dropped: width 0 and height 40 give "未提供".
    if (width != 0.0)
        return format_cm(width) + QStringLiteral("cm");
    return QStringLiteral("未提供");
}

// The material text goes in as both the material and the composition, at the top and again in
// material_info.
QVariantMap build_print_info(const FieldValues& v) {
    const QString material = v.material.trimmed();
    const int weight = parse_weight(v.weight);
    const double width = parse_size_number(v.width);
    const double height = parse_size_number(v.height);
    // The top-level weight stays the number 0 when missing, while material_info gets empty text;
    // "180" gives 180 and "180".
    const QString weight_text = weight == 0 ? QString() : QString::number(weight);
    return {
        {QStringLiteral("material"), material},
        {QStringLiteral("composition"), material},
        {QStringLiteral("weight"), weight},
        {QStringLiteral("print_width"), width},
        {QStringLiteral("print_height"), height},
        {QStringLiteral("print_size"), size_text(width, height)},
        {QStringLiteral("change_color"), v.change_color},
        {QStringLiteral("quality"), v.quality},
        {QStringLiteral("material_info"), QVariantMap{{QStringLiteral("name"), material},
                                                      {QStringLiteral("composition"), material},
                                                      {QStringLiteral("weight"), weight_text}}},
    };
}

QVariantMap run_feedback_payload(const QVariantMap& print_info, int num_images, const QString& quality) {
    return {{QStringLiteral("print_info"), print_info},
            {QStringLiteral("num_images"), num_images},
            {QStringLiteral("quality"), quality}};
}

QString qc_label_text(const QualityRecord& qc) {
    return qc.passed ? QStringLiteral("印花质检通过") : QStringLiteral("印花需复核");
}

theme::Role qc_label_color(const QualityRecord& qc) {
    return qc.passed ? theme::Role::success : theme::Role::orange;
}

QString qc_details_text(const QualityRecord& qc) {
    // An empty stage is shown as "none".
    const QString stage = qc.stage.isEmpty() ? QStringLiteral("none") : qc.stage;
    QStringList lines{
        QStringLiteral("状态：") + (qc.passed ? QStringLiteral("通过") : QStringLiteral("需复核")),
        QStringLiteral("阶段：") + stage, QString(), QStringLiteral("原因：")};
    // At most five reasons are listed; with none, the single line "- 无" stands in.
    const QStringList reasons = qc.reasons.mid(0, 5);
    if (reasons.isEmpty())
        lines << QStringLiteral("- 无");
    for (const QString& reason : reasons)
        lines << QStringLiteral("- ") + reason;
    return lines.join(QLatin1Char('\n'));
}

OutcomeMessage finish_message(const GenerationOutcome& outcome, const QualityRecord& qc) {
    // Every outcome kind except only_real uses the shared replace-page texts, and the quality
    // record is not used.
    if (outcome.kind() != GenerationOutcome::Kind::only_real)
        return replace_page_texts::finish_message(outcome);
    if (qc.passed)
        return {OutcomeMessage::Level::information, QStringLiteral("成功"),
                QStringLiteral("成功生成 %1 张图片（质检通过）！").arg(outcome.real_count)};
    // Up to three reasons, joined by "；": [a, b, c, d] gives "a；b；c".
    const QStringList first = qc.reasons.mid(0, 3);
    const QString reason_text =
        first.isEmpty() ? QStringLiteral("请手动复核印花细节") : first.join(QStringLiteral("；"));
    return {OutcomeMessage::Level::warning, QStringLiteral("完成（需复核）"),
            QStringLiteral("成功生成 %1 张图片，但质检提示：%2").arg(outcome.real_count).arg(reason_text)};
}

}  // namespace print_replace
