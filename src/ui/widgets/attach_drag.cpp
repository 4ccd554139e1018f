/*
 * Turns mouse input on a picture slot into either a file drag or a click. An event filter owned by
 * the slot swallows the slot's presses, moves and releases. A press records its position, and a
 * left-button move past the start-drag distance builds a QDrag of the slot's current image file. A
 * release with no drag runs the click handler, or replays a press to the slot. Drags run through
 * drag_runner, whose installed function, when set, replaces QDrag::exec.
 */
#include "ui/widgets/attach_drag.h"

#include "ui/widgets/device_pixmap.h"

#include <QApplication>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace drag_runner {
namespace {
// A function-local static, so the runner exists on first use and stays empty until set installs
// one.
RunFn& installed() {
    static RunFn run;
    return run;
}
}  // namespace

void set(RunFn run) {
    installed() = std::move(run);
}

Qt::DropAction run(QDrag* drag) {
    if (!installed())
        return drag->exec(Qt::CopyAction);  // Qt deletes the drag once it ends
    const Qt::DropAction action = installed()(drag);
    // With an installed runner the drag is freed here, after control returns to the event loop.
    drag->deleteLater();
    return action;
}

}  // namespace drag_runner

namespace {

// Lives as a child of the slot, so it goes when the slot goes.
class DragFilter : public QObject {
  public:
    DragFilter(QWidget* slot, SlotClickHandler handler)
        : QObject(slot), slot_(slot), handler_(std::move(handler)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // forwarding_ lets the synthetic press sent by click reach the slot instead of being
        // recorded as a new press.
        if (watched != slot_ || forwarding_)
            return false;
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                press_pos_ = static_cast<QMouseEvent*>(event)->pos();
                dragged_ = false;
                // Returning true hides presses from the slot, so its own press handling runs only
                // through click. A double click resets the same way, so it counts as a fresh
                // press.
                return true;
            case QEvent::MouseMove:
                on_move(static_cast<QMouseEvent*>(event));
                return true;
            case QEvent::MouseButtonRelease:
                on_release(static_cast<QMouseEvent*>(event));
                return true;
            default:
                return false;
        }
    }

  private:
    void on_move(QMouseEvent* event) {
        // Without a recorded press, or once this press has started a drag, moves do nothing.
        if (!(event->buttons() & Qt::LeftButton) || !press_pos_ || dragged_)
            return;
        // Example: with a start-drag distance of 10, a move 6 right and 3 down (Manhattan length
        // 9) still waits.
        if ((event->pos() - *press_pos_).manhattanLength() < QApplication::startDragDistance())
            return;
        const QString path = slot_->property("current_image_path").toString();
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return;
        // Set before the drag runs, so the release that ends it is not taken as a click.
        dragged_ = true;

        auto* drag = new QDrag(slot_);
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())});
        drag->setMimeData(mime);
        const QPixmap pixmap = slot_->property("current_pixmap").value<QPixmap>();
        if (!pixmap.isNull()) {
            const QPixmap thumb = device_pixmap::fitted(pixmap, QSize(80, 80), slot_);
            drag->setPixmap(thumb);
            const QSize shown = device_pixmap::logical_size(thumb);
            // The hot spot is in logical pixels, so it uses the thumb's size divided by its ratio:
            // an 80 by 60 logical thumb at ratio 2 puts it at (40, 30).
            drag->setHotSpot(QPoint(shown.width() / 2, shown.height() / 2));
        }
        drag_runner::run(drag);
    }

    void on_release(QMouseEvent* event) {
        if (!dragged_) {
            // The handler may delete the slot and this filter with it: touch nothing afterwards unless alive.
            QPointer<QObject> alive(this);
            click(event);
            if (!alive)
                return;
        }
        // Cleared so the next press starts fresh.
        press_pos_.reset();
        dragged_ = false;
    }

    void click(QMouseEvent* release) {
        if (handler_) {
            handler_(release);
            return;
        }
        // The press copies the release's positions and uses its button both as the pressed button
        // and as the button state.
        QMouseEvent press(QEvent::MouseButtonPress, release->localPos(), release->windowPos(),
                          release->screenPos(), release->button(), release->button(), release->modifiers());
        QPointer<QObject> alive(this);
        forwarding_ = true;
        QCoreApplication::sendEvent(slot_, &press);
        // The slot may have deleted this filter while it handled the press.
        if (alive)
            forwarding_ = false;
    }

    QWidget* slot_;
    SlotClickHandler handler_;
    std::optional<QPoint> press_pos_;
    bool dragged_ = false;
    bool forwarding_ = false;
};

}  // namespace

void _attach_drag(QWidget* slot, SlotClickHandler click_handler) {
    if (!slot)
        return;
    slot->installEventFilter(new DragFilter(slot, std::move(click_handler)));
}
