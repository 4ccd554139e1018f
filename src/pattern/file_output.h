#pragma once

#include <QByteArray>
#include <QString>

namespace pattern {

// Writes the whole file through a temporary and renames it into place; a refused folder, a full disk
// or a failed rename throws FileWriteError and leaves any earlier file of that name as it was.
void write_file(const QString& path, const QByteArray& bytes);

// Creates the folder with its missing parents; throws FileWriteError when that fails.
void make_output_dir(const QString& dir);

// The folder joined with a file name, with one separator.
QString join_path(const QString& dir, const QString& file_name);

}  // namespace pattern
