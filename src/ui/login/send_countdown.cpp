/*
 * Counts one send button down from 60: start disables it, and each timer tick shows the seconds
 * left until zero, then restores the label and re-enables it.
 */
#include "ui/login/send_countdown.h"

#include <QPushButton>

namespace login_ui {

SendCountdown::SendCountdown(QPushButton* button) : QObject(button), button_(button) {
    setObjectName(button->objectName() + QStringLiteral("_countdown"));
    connect(&timer, &QTimer::timeout, this, &SendCountdown::tick);
}

void SendCountdown::start(int tick_ms) {
    remaining = seconds;
    button_->setEnabled(false);
    timer.start(tick_ms);
}

void SendCountdown::tick() {
    // With tick_ms 1000 the label reads 59s after one second, and the button returns on the 60th
    // tick.
    remaining -= 1;
    if (remaining > 0) {
        button_->setText(QString::number(remaining) + QLatin1Char('s'));
        return;
    }
    remaining = 0;
    timer.stop();
    button_->setText(QStringLiteral("获取验证码"));
    button_->setEnabled(true);
}

}  // namespace login_ui
