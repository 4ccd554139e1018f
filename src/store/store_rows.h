#pragma once

// Helpers shared by the store's .cpp files; not part of the store's interface.

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <SQLiteCpp/SQLiteCpp.h>

#include <optional>
#include <string>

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

// A number as its shortest round-trip decimal text, with ".0" when it is whole (50.0, 0.5, 1e+16).
QString decimal_text(double value);

}  // namespace store_rows
