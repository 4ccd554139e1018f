/*
 * Binds Qt values to SQLiteCpp statements and reads result rows back as Qt variants, either as
 * maps keyed by column name or, through visit_rows, as vectors in a chosen column order. The
 * reading functions step the statement themselves, so each one consumes the rows it reads.
 * decimal_text formats doubles as text.
 */
#include "store/store_rows.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>

namespace store_rows {

void bind_text(SQLite::Statement& q, int index, const QString& value) {
    // Binds the string's UTF-8 bytes.
    q.bind(index, value.toStdString());
}

void bind_id(SQLite::Statement& q, int index, qint64 value) {
    q.bind(index, static_cast<int64_t>(value));
}

void bind_optional(SQLite::Statement& q, int index, std::optional<double> value) {
    // An empty optional, NaN and both infinities all bind SQL NULL.
    if (value && std::isfinite(*value))
        q.bind(index, *value);
    else
        q.bind(index);
}

namespace {

// Maps each SQLite storage class to a QVariant: integers as qlonglong, text decoded as UTF-8 over
// its byte length, blobs copied into a QByteArray, NULL as an invalid QVariant.
QVariant column_value(const SQLite::Column& c) {
    switch (c.getType()) {
        case SQLITE_INTEGER:
            return QVariant(qlonglong(c.getInt64()));
        case SQLITE_FLOAT:
            return QVariant(c.getDouble());
        case SQLITE_TEXT:
            return QVariant(QString::fromUtf8(c.getText(), c.getBytes()));
        case SQLITE_BLOB:
            return QVariant(QByteArray(static_cast<const char*>(c.getBlob()), c.getBytes()));
        default:
            return QVariant();
    }
}

}  // namespace

QVariantMap row(SQLite::Statement& q) {
    QVariantMap out;
    const int n = q.getColumnCount();
    for (int i = 0; i < n; ++i)
        out.insert(QString::fromUtf8(q.getColumnName(i)), column_value(q.getColumn(i)));
    return out;
}

QVariantList all_rows(SQLite::Statement& q) {
    QVariantList out;
    while (q.executeStep())
        out.append(row(q));
    return out;
}

QVariantMap first_row(SQLite::Statement& q) {
    // Steps once; any later rows are left for the caller.
    return q.executeStep() ? row(q) : QVariantMap();
}

void visit_rows(SQLite::Statement& q, const QStringList& columns,
                const std::function<void(const std::vector<QVariant>&)>& visit) {
    // source[k] is the statement column for columns[k], or -1 when absent; the matching is done
    // once, before any row is stepped.
    std::vector<int> source(size_t(columns.size()), -1);
    const int n = q.getColumnCount();
    for (int i = 0; i < n; ++i) {
        const QString name = QString::fromUtf8(q.getColumnName(i));
        for (int k = 0; k < columns.size(); ++k)
            if (columns.at(k) == name)
                source[size_t(k)] = i;  // a later column of the same name wins, as in a map
    }
    // One vector is reused for every row, so visit must copy whatever it keeps.
    std::vector<QVariant> values(source.size());
    while (q.executeStep()) {
        for (size_t k = 0; k < source.size(); ++k)
            values[k] = source[k] < 0 ? QVariant() : column_value(q.getColumn(source[k]));
        visit(values);
    }
}

QString decimal_text(double value) {
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char buf[64];
    const double magnitude = std::fabs(value);
    // Exponent form outside [1e-4, 1e16), like the usual shortest repr of a float.
    const bool scientific = magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16);
    const auto res = std::to_chars(buf, buf + sizeof buf, value,
                                   scientific ? std::chars_format::scientific : std::chars_format::fixed);
    QString text = QString::fromLatin1(buf, int(res.ptr - buf));
    // The fixed form of a whole number has no point, so ".0" is added: 0.0 gives "0.0", -0.0 gives
    // "-0.0".
    if (!scientific && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

}  // namespace store_rows
