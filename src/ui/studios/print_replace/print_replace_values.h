#pragma once

#include "ai/ai_model.h"
#include "ui/common/theme.h"
#include "ui/services/generation_outcome.h"

#include <QString>
#include <QVariantMap>

// The values of the print replace page that do not depend on its widgets.
namespace print_replace {

inline const QString kScene = QStringLiteral("印花替换");
// The feedback rows of the page's own actions carry this function type; runs carry "print_replace".
inline const QString kRunFunctionType = QStringLiteral("print_replace");
inline const QString kPageFunctionType = QStringLiteral("pattern_replace");

// A whole number of grams; 0 when empty or not a whole number ("180.5" included).
int parse_weight(const QString& text);
// A size in cm; 0 when empty, not a number, or not finite ("nan", "inf").
double parse_size_number(const QString& text);
// The shortest decimal text that reads back to the value, always with a fractional part (30 -> "30.0").
QString format_cm(double value);
// "30.0cm × 40.0cm" with both, "30.0cm" with the width alone, "未提供" otherwise.
QString size_text(double width, double height);

struct FieldValues {
    QString material;
    QString weight;
    QString width;
    QString height;
    bool change_color = false;
    QString quality = QStringLiteral("2k");
};

// The print record `print_info` handed to the shared worker.
QVariantMap build_print_info(const FieldValues& values);

// The input payload of a run's feedback row.
QVariantMap run_feedback_payload(const QVariantMap& print_info, int num_images, const QString& quality);

// "印花质检通过" or "印花需复核", and the label's colour.
QString qc_label_text(const QualityRecord& qc);
theme::Role qc_label_color(const QualityRecord& qc);
// The text of the "印花质检详情" box.
QString qc_details_text(const QualityRecord& qc);

// The boxes after a run: the replace pages' texts, with the quality verdict when only real images came.
OutcomeMessage finish_message(const GenerationOutcome& outcome, const QualityRecord& qc);

}  // namespace print_replace
