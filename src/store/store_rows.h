#pragma once

// Helpers shared by the store's .cpp files; not part of the store's interface.

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <SQLiteCpp/SQLiteCpp.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace store_rows {

void bind_text(SQLite::Statement& q, int index, const QString& value);
void bind_id(SQLite::Statement& q, int index, qint64 value);
void bind_optional(SQLite::Statement& q, int index, std::optional<double> value);

// The current row, keyed by column name.
QVariantMap row(SQLite::Statement& q);
// Every remaining row.
QVariantList all_rows(SQLite::Statement& q);
// The first row, or an empty map.
QVariantMap first_row(SQLite::Statement& q);
// Every remaining row's values of `columns`, in that order, handed to `visit` one row at a time: each
// value as `row` would key it (a name the statement lacks as an invalid QVariant, a repeated name as its
// last column). No map is made per row.
void visit_rows(SQLite::Statement& q, const QStringList& columns,
                const std::function<void(const std::vector<QVariant>&)>& visit);

// A number as its shortest round-trip decimal text, with ".0" when it is whole (50.0, 0.5, 1e+16).
QString decimal_text(double value);

}  // namespace store_rows
