#pragma once

#include <QObject>

class QCoreApplication;

// Spin and combo boxes take the mouse wheel only once they have focus: otherwise a wheel that merely
// passes over one (meant for the page, or for nothing) silently changes the value under the pointer (a
// price, a count, a quality). Installed once on the application; an unfocused box passes the wheel on.
class WheelGuard : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    static void install(QCoreApplication* app);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
