#include "ui/common/dialogs.h"

#include <QMenu>

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>

namespace dialogs {
namespace {

// File choosers belong to the top-level window: a child's style sheet would otherwise cascade into them.
QWidget* top_level(QWidget* parent) {
    return parent ? parent->window() : nullptr;
}

class RealDialogs final : public Provider {
  public:
    void warning(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::warning(parent, title, text);
    }
    void information(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::information(parent, title, text);
    }
    void critical(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::critical(parent, title, text);
    }
    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override {
        return QMessageBox::question(parent, title, text, buttons, default_button);
    }
    QString open_file(QWidget* parent, const QString& title, const QString& dir,
                      const QString& filter) override {
        return QFileDialog::getOpenFileName(top_level(parent), title, dir, filter);
    }
    QStringList open_files(QWidget* parent, const QString& title, const QString& dir,
                           const QString& filter) override {
        return QFileDialog::getOpenFileNames(top_level(parent), title, dir, filter);
    }
    QString save_file(QWidget* parent, const QString& title, const QString& dir,
                      const QString& filter) override {
        return QFileDialog::getSaveFileName(top_level(parent), title, dir, filter);
    }
    QString existing_directory(QWidget* parent, const QString& title, const QString& dir) override {
        return QFileDialog::getExistingDirectory(top_level(parent), title, dir);
    }
    bool text_input(QWidget* parent, const QString& title, const QString& label, QString* value) override {
        bool ok = false;
        const QString got = QInputDialog::getText(parent, title, label, QLineEdit::Normal, *value, &ok);
        if (ok)
            *value = got;
        return ok;
    }
    QColor color(QWidget* parent, const QColor& initial, const QString& title) override {
        return QColorDialog::getColor(initial, top_level(parent), title);
    }
};

Provider* g_provider = nullptr;

}  // namespace

int Provider::run_modal(QDialog* dialog) {
    return dialog->exec();
}

QAction* Provider::exec_menu(QMenu* menu, const QPoint& global_pos) {
    return menu->exec(global_pos);
}

void set_provider(Provider* p) {
    g_provider = p;
}

Provider& provider() {
    static RealDialogs real;
    return g_provider ? *g_provider : real;
}

}  // namespace dialogs
