#pragma once

#include <QColor>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QAction;
class QComboBox;
class QDialog;
class QMenu;
class QPoint;
class QWidget;

// Every modal question a window asks goes through here, so tests can answer from a script instead
// of blocking on a real box. The real message boxes, and a window's own box run here, wear the theme's
// dialog sheet.
namespace dialogs {

class Provider {
  public:
    virtual ~Provider() = default;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton default_button) = 0;
    virtual QString open_file(QWidget* parent, const QString& title, const QString& dir,
                              const QString& filter) = 0;
    virtual QStringList open_files(QWidget* parent, const QString& title, const QString& dir,
                                   const QString& filter) = 0;
    virtual QString save_file(QWidget* parent, const QString& title, const QString& dir,
                              const QString& filter) = 0;
    virtual QString existing_directory(QWidget* parent, const QString& title, const QString& dir) = 0;
    // Returns false when the person cancelled.
    virtual bool text_input(QWidget* parent, const QString& title, const QString& label, QString* value) = 0;
    virtual QColor color(QWidget* parent, const QColor& initial, const QString& title) = 0;
    // A window's own modal box (a QMessageBox or QDialog it built and filled); returns its result.
    virtual int run_modal(QDialog* dialog);
    // A context menu opened at a screen position; the action chosen, or nullptr.
    virtual QAction* exec_menu(QMenu* menu, const QPoint& global_pos);
};

// How many pixels a file chooser's folder box ("查找范围") lacks to show its whole path; 0 or less when
// it shows it all.
int look_in_shortfall(const QComboBox* look_in);

// A text as a message box shows it: cut to what fits a screen, with "…" where it was cut.
QString box_text(const QString& text);

// Installs a provider (tests); nullptr restores the real dialogs. The caller keeps ownership.
void set_provider(Provider* provider);
Provider& provider();

inline void warning(QWidget* parent, const QString& title, const QString& text) {
    provider().warning(parent, title, text);
}
inline void information(QWidget* parent, const QString& title, const QString& text) {
    provider().information(parent, title, text);
}
inline void critical(QWidget* parent, const QString& title, const QString& text) {
    provider().critical(parent, title, text);
}
inline QMessageBox::StandardButton question(
    QWidget* parent, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
    QMessageBox::StandardButton default_button = QMessageBox::NoButton) {
    return provider().question(parent, title, text, buttons, default_button);
}
inline QString open_file(QWidget* parent, const QString& title, const QString& dir = QString(),
                         const QString& filter = QString()) {
    return provider().open_file(parent, title, dir, filter);
}
inline QStringList open_files(QWidget* parent, const QString& title, const QString& dir = QString(),
                              const QString& filter = QString()) {
    return provider().open_files(parent, title, dir, filter);
}
inline QString save_file(QWidget* parent, const QString& title, const QString& dir = QString(),
                         const QString& filter = QString()) {
    return provider().save_file(parent, title, dir, filter);
}
inline QString existing_directory(QWidget* parent, const QString& title, const QString& dir = QString()) {
    return provider().existing_directory(parent, title, dir);
}
inline bool text_input(QWidget* parent, const QString& title, const QString& label, QString* value) {
    return provider().text_input(parent, title, label, value);
}
inline QColor color(QWidget* parent, const QColor& initial, const QString& title = QString()) {
    return provider().color(parent, initial, title);
}
inline QAction* exec_menu(QMenu* menu, const QPoint& global_pos) {
    return provider().exec_menu(menu, global_pos);
}
inline int run_modal(QDialog* dialog) {
    return provider().run_modal(dialog);
}

}  // namespace dialogs
