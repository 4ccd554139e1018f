/*
 * Installs itself as the dialogs provider while it lives and turns every modal request into an
 * entry in calls, answering from queues a test fills beforehand. Each method appends its Call
 * before taking an answer, so a request is recorded even when its queue is empty and the default
 * comes back. open_file, save_file and existing_directory all take from file_answers, so their
 * answers are used in the order those calls happen, across all three. Nothing is ever shown, so a
 * test runs without a visible window or a user.
 */
#include "dialog_recorder.h"

#include <QAction>
#include <QMenu>

#include <QDialog>

DialogRecorder::DialogRecorder() {
    dialogs::set_provider(this);
}
DialogRecorder::~DialogRecorder() {
    // Resets to nullptr rather than to whatever provider was installed before.
    dialogs::set_provider(nullptr);
}

int DialogRecorder::count(const QString& kind) const {
    int n = 0;
    for (const Call& c : calls)
        n += c.kind == kind ? 1 : 0;
    return n;
}

// For file and colour calls the recorded text is empty, for text_input it is the label, and for
// menus it is the action list.
QStringList DialogRecorder::texts(const QString& kind) const {
    QStringList out;
    for (const Call& c : calls)
        if (kind.isEmpty() || c.kind == kind)
            out << c.text;
    return out;
}

void DialogRecorder::warning(QWidget* parent, const QString& title, const QString& text) {
    calls.append({QStringLiteral("warning"), title, text, parent});
}
void DialogRecorder::information(QWidget* parent, const QString& title, const QString& text) {
    calls.append({QStringLiteral("information"), title, text, parent});
}
void DialogRecorder::critical(QWidget* parent, const QString& title, const QString& text) {
    calls.append({QStringLiteral("critical"), title, text, parent});
}
// The offered buttons and the default are ignored: the answer is whatever is queued, even a button
// the box would not have offered.
QMessageBox::StandardButton DialogRecorder::question(QWidget* parent, const QString& title,
                                                     const QString& text, QMessageBox::StandardButtons,
                                                     QMessageBox::StandardButton) {
    calls.append({QStringLiteral("question"), title, text, parent});
    return question_answers.isEmpty() ? QMessageBox::No : question_answers.dequeue();
}
QString DialogRecorder::open_file(QWidget* parent, const QString& title, const QString&, const QString&) {
    calls.append({QStringLiteral("open_file"), title, QString(), parent});
    return file_answers.isEmpty() ? QString() : file_answers.dequeue();
}
QStringList DialogRecorder::open_files(QWidget* parent, const QString& title, const QString&,
                                       const QString&) {
    calls.append({QStringLiteral("open_files"), title, QString(), parent});
    return files_answers.isEmpty() ? QStringList() : files_answers.dequeue();
}
QString DialogRecorder::save_file(QWidget* parent, const QString& title, const QString&, const QString&) {
    calls.append({QStringLiteral("save_file"), title, QString(), parent});
    return file_answers.isEmpty() ? QString() : file_answers.dequeue();
}
QString DialogRecorder::existing_directory(QWidget* parent, const QString& title, const QString&) {
    calls.append({QStringLiteral("existing_directory"), title, QString(), parent});
    return file_answers.isEmpty() ? QString() : file_answers.dequeue();
}
// A queued std::nullopt cancels just like an empty queue and leaves *value untouched; a queued
// string, even an empty one, is accepted and returns true.
bool DialogRecorder::text_input(QWidget* parent, const QString& title, const QString& label, QString* value) {
    calls.append({QStringLiteral("text_input"), title, label, parent});
    if (text_answers.isEmpty())
        return false;
    const std::optional<QString> a = text_answers.dequeue();
    if (!a)
        return false;
    *value = *a;
    return true;
}
QColor DialogRecorder::color(QWidget* parent, const QColor&, const QString& title) {
    calls.append({QStringLiteral("color"), title, QString(), parent});
    return color_answers.isEmpty() ? QColor() : color_answers.dequeue();
}
// The dialog is not executed; qobject_cast gives null for any other dialog type, so only a message
// box contributes its text.
int DialogRecorder::run_modal(QDialog* dialog) {
    const auto* box = qobject_cast<QMessageBox*>(dialog);
    calls.append({QStringLiteral("run_modal"), dialog->windowTitle(), box ? box->text() : QString(),
                  dialog->parentWidget()});
    return 0;
}

// Stands in for a shown menu: the first non-separator action whose text matches exactly is
// triggered, so its connected slots run, and is returned as the chosen action.
QAction* DialogRecorder::exec_menu(QMenu* menu, const QPoint&) {
    QStringList lines;
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions)
        lines << (action->isSeparator() ? QStringLiteral("-") : action->text());
    calls.append(
        {QStringLiteral("menu"), menu->title(), lines.join(QLatin1Char('\n')), menu->parentWidget()});
    // The answer is used up even when no action matches, in which case nothing is triggered and
    // nullptr returns.
    const QString wanted = menu_answers.isEmpty() ? QString() : menu_answers.dequeue();
    if (wanted.isEmpty())
        return nullptr;
    for (QAction* action : actions) {
        if (!action->isSeparator() && action->text() == wanted) {
            action->trigger();
            return action;
        }
    }
    return nullptr;
}
