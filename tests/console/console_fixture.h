#pragma once

#include "dialog_recorder.h"
#include "recording_client.h"

#include <QTableWidget>

// Also records where a file dialog started and with which filter.
class FileDialogRecorder : public DialogRecorder {
  public:
    QString last_dir;
    QString last_filter;

    QString save_file(QWidget* parent, const QString& title, const QString& dir,
                      const QString& filter) override {
        last_dir = dir;
        last_filter = filter;
        return DialogRecorder::save_file(parent, title, dir, filter);
    }
    QString open_file(QWidget* parent, const QString& title, const QString& dir,
                      const QString& filter) override {
        last_dir = dir;
        last_filter = filter;
        return DialogRecorder::open_file(parent, title, dir, filter);
    }
};

// The texts of one table row, or of one column.
inline QStringList row_texts(const QTableWidget* table, int row) {
    QStringList out;
    for (int c = 0; c < table->columnCount(); ++c)
        out << (table->item(row, c) ? table->item(row, c)->text() : QString());
    return out;
}
inline QStringList column_texts(const QTableWidget* table, int column) {
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
        out << (table->item(r, column) ? table->item(r, column)->text() : QString());
    return out;
}
