#pragma once

#include <QDrag>
#include <functional>

class QMouseEvent;
class QWidget;

// What a wrapped slot does when it is clicked; it sees the release event, so it can tell the buttons apart.
using SlotClickHandler = std::function<void(QMouseEvent* event)>;

// Makes a widget that carries the properties current_image_path (QString) and current_pixmap (QPixmap)
// draggable as a file. A press is only recorded; a move beyond the start-drag distance with the left
// button starts a drag of the file, and a release without a drag is the click. The click handler may
// delete the slot. Without a handler, the click reaches the slot's own mouse-press handling (its
// mousePressEvent and any event filter installed before this call) as a press event at release time.
void _attach_drag(QWidget* slot, SlotClickHandler click_handler = {});

namespace drag_runner {
// Runs a prepared drag; the default is QDrag::exec with the copy action. Tests install a recorder.
using RunFn = std::function<Qt::DropAction(QDrag* drag)>;
void set(RunFn run);
// Runs a drag through what is installed; the drag is deleted afterwards.
Qt::DropAction run(QDrag* drag);
}  // namespace drag_runner
