#pragma once

#include "dialog_recorder.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

// Answers the window's own dialogs through a script that may fill and click them.
class ScriptedDialogs : public DialogRecorder {
  public:
    std::function<int(QDialog*)> on_modal;
    int run_modal(QDialog* dialog) override {
        DialogRecorder::run_modal(dialog);
        return on_modal ? on_modal(dialog) : QDialog::Rejected;
    }
};

// Types the code into the recharge dialog and presses its confirm button; other dialogs are cancelled.
inline std::function<int(QDialog*)> redeem(const QString& code) {
    return [code](QDialog* d) {
        if (d->objectName() != QLatin1String("recharge_dialog"))
            return int(QDialog::Rejected);
        d->findChild<QLineEdit*>(QStringLiteral("recharge_code_input"))->setText(code);
        d->findChild<QPushButton*>(QStringLiteral("recharge_confirm_btn"))->click();
        return d->result();
    };
}
