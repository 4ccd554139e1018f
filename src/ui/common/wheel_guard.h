#pragma once

#include <QObject>

class QCoreApplication;

// Spin and combo boxes inside a scrolling page take the mouse wheel only once they have focus: otherwise
// the wheel meant for the page silently changes the value under the pointer (a price, a count).
// Installed once on the application; an unfocused box passes the wheel on to the page.
class WheelGuard : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    static void install(QCoreApplication* app);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
