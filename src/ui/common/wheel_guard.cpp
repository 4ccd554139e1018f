#include "ui/common/wheel_guard.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace {

bool takes_wheel_for_value(const QWidget* w) {
    return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w);
}

}  // namespace

void WheelGuard::install(QCoreApplication* app) {
    if (!app || app->findChild<WheelGuard*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new WheelGuard(app));
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel && event->type() != QEvent::Polish)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !takes_wheel_for_value(w))
        return false;
    if (event->type() == QEvent::Polish) {
        // The default wheel focus would hand the box focus on the first notch, and the value with it.
        if (w->focusPolicy() == Qt::WheelFocus)
            w->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (w->hasFocus())
        return false;
    // Ignored and filtered: Qt hands the wheel on to the parents, so a page that scrolls does so instead.
    event->ignore();
    return true;
}
