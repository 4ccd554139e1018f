/*
 * Turns the fabric replace page's field texts into size numbers and a size text, splits a supplier
 * fabric's size into the width and height fields, and builds the request record for the shared
 * worker. `unify` is the common cleanup step for both number extraction and the supplier split, so
 * "30 × 40 cm" reaches the split as "30x40".
 */
#include "ui/studios/fabric_replace/fabric_replace_values.h"

namespace fabric_replace {

namespace {
// Lower case, units removed, "×" and "*" as "x", no spaces.
QString unify(const QString& text) {
    QString s = text.trimmed().toLower();
    s.remove(QStringLiteral("厘米"));
    s.remove(QStringLiteral("cm"));
    s.replace(QStringLiteral("×"), QStringLiteral("x"));
    s.replace(QLatin1Char('*'), QLatin1Char('x'));
    s.remove(QLatin1Char(' '));
    return s;
}
}  // namespace

QString _normalize_size_number(const QString& text) {
    QString s = unify(text);
    // A full-width comma becomes ",", which the digit filter below then drops, so "1，5" gives
    // "15".
    s.replace(QStringLiteral("，"), QStringLiteral(","));
    if (s.isEmpty())
        return s;
    // Only the text before the first "x" counts: "30x40" keeps "30".
    const int x = s.indexOf(QLatin1Char('x'));
    if (x >= 0)
        s = s.left(x);
    QString out;
    // Every other character is dropped, so "1.5m" gives "1.5" and "abc" gives "".
    for (const QChar c : s)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'))
            out += c;
    return out;
}

QString size_text(const QString& width, const QString& height) {
    const QString w = width.trimmed();
    const QString h = height.trimmed();
    if (!w.isEmpty() && !h.isEmpty())
        return w + QStringLiteral("x") + h + QStringLiteral("cm");
    if (!w.isEmpty())
        return w + QStringLiteral("cm");
    return QString();
}

QStringList supplier_size_fields(const QString& size, const QString& width) {
    QString text = size.trimmed();
    if (text.isEmpty())
        text = width.trimmed();
    // SkipEmptyParts makes "x40" a single piece, which then fills the width. With "30×40cm" the
    // pieces are "30" and "40"; pieces after the second are ignored.
    const QStringList pieces = unify(text).split(QLatin1Char('x'), Qt::SkipEmptyParts);
    // Reached when both texts are blank or the text is only "x" signs.
    if (pieces.isEmpty())
        return {};
    if (pieces.size() == 1)
        return {_normalize_size_number(pieces.at(0)), QString()};
    return {_normalize_size_number(pieces.at(0)), _normalize_size_number(pieces.at(1))};
}

QVariantMap build_fabric_info(const FieldValues& v) {
    return {
        {QStringLiteral("name"), v.name.trimmed()},
        {QStringLiteral("composition"), v.composition.trimmed()},
        {QStringLiteral("weight"), v.weight.trimmed()},
        {QStringLiteral("size"), size_text(v.width, v.height)},
        {QStringLiteral("replace_part"), v.replace_part.isEmpty() ? QStringLiteral("full") : v.replace_part},
        {QStringLiteral("lock_color"), v.lock_color},
        {QStringLiteral("quality"), v.quality},
    };
}

}  // namespace fabric_replace
