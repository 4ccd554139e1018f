#pragma once

#include <QObject>
#include <QTimer>

class QPushButton;

namespace login_ui {

// The 60 s countdown of one send-code button; each button has its own.
class SendCountdown : public QObject {
    Q_OBJECT
  public:
    // A child of the button, named after it with "_countdown".
    explicit SendCountdown(QPushButton* button);

    static constexpr int seconds = 60;
    int remaining = 0;
    QTimer timer;

    void start(int tick_ms);
    void tick();
    bool running() const { return timer.isActive(); }

  private:
    QPushButton* button_;
};

}  // namespace login_ui
