#pragma once

#include "ui/common/dialogs.h"

#include <QList>
#include <QQueue>
#include <optional>

// Stands in for every modal box while it lives: records what was asked and answers from a script.
class DialogRecorder : public dialogs::Provider {
  public:
    struct Call {
        QString kind;  // "warning", "information", "critical", "question", "open_file", ...
        QString title;
        QString text;
        QWidget* parent = nullptr;
    };

    DialogRecorder();
    ~DialogRecorder() override;

    QList<Call> calls;
    // Answers, taken in order; when a queue is empty: No, "" (cancel), cancel, invalid colour.
    QQueue<QMessageBox::StandardButton> question_answers;
    QQueue<QString> file_answers;
    QQueue<QStringList> files_answers;
    QQueue<std::optional<QString>> text_answers;
    QQueue<QColor> color_answers;
    // The text of the menu action to choose, in order; an empty text or queue chooses nothing.
    QQueue<QString> menu_answers;

    int count(const QString& kind) const;
    Call last() const { return calls.isEmpty() ? Call{} : calls.last(); }
    QStringList texts(const QString& kind = QString()) const;
    void clear() { calls.clear(); }

    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void critical(QWidget* parent, const QString& title, const QString& text) override;
    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override;
    QString open_file(QWidget* parent, const QString& title, const QString& dir,
                      const QString& filter) override;
    QStringList open_files(QWidget* parent, const QString& title, const QString& dir,
                           const QString& filter) override;
    QString save_file(QWidget* parent, const QString& title, const QString& dir,
                      const QString& filter) override;
    QString existing_directory(QWidget* parent, const QString& title, const QString& dir) override;
    bool text_input(QWidget* parent, const QString& title, const QString& label, QString* value) override;
    QColor color(QWidget* parent, const QColor& initial, const QString& title) override;
    // Records "run_modal" with the box's window title and, for a message box, its text; answers 0.
    int run_modal(QDialog* dialog) override;
    // Records "menu" with the action texts one per line (separators as "-"), then chooses from the script.
    QAction* exec_menu(QMenu* menu, const QPoint& global_pos) override;
};
