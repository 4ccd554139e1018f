#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// The values of the fabric replace page that do not depend on its widgets.
namespace fabric_replace {

inline const QString kScene = QStringLiteral("面料替换");

// A width or height field's text as a number text: units and everything after an "x" dropped, only
// digits and "." kept ("30 × 40 cm" gives "30", "1,5" gives "15").
QString _normalize_size_number(const QString& text);

// "30x40cm" with both, "30cm" with the width alone, empty otherwise (a height alone included).
QString size_text(const QString& width, const QString& height);

// A supplier fabric's size (its `size`, else its `width`) split for the two fields. Empty pieces are
// dropped; with none the fields keep their texts, so an empty list means "leave them".
QStringList supplier_size_fields(const QString& size, const QString& width);

struct FieldValues {
    QString name;
    QString composition;
    QString weight;
    QString width;
    QString height;
    QString replace_part;  // the checked button's `part_key`; empty when none is checked
    bool lock_color = true;
    QString quality;
};

// The request record the shared worker receives.
QVariantMap build_fabric_info(const FieldValues& values);

}  // namespace fabric_replace
