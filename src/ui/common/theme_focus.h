#pragma once

class QEvent;
class QObject;
class QWidget;

// The theme's focus look: a 2 px accent ring along a control's edge, with a light line inside it so that it
// shows on an accent fill too, following the control's own rounded corners. It shows while the control
// holds focus that came from the keyboard (Tab, Backtab, or the window coming back to a control that had
// it), never after a click nor on the control a window gives focus to as it opens. In every window whose
// sheet theme::install set, buttons, check boxes, combo boxes that take no typing and the current item of
// item views get it, and the style draws none of its own square focus frames. A control Tab reaches is
// scrolled into view in every scroll area it lies in.
namespace theme {

// Opts one of our own widgets that takes Tab focus (an upload area) into the ring.
void show_focus_ring(QWidget* widget);
// The corner radius of a control that at times paints no shape reaching its edges (a tab without its fill,
// a toggle whose rounded fill shows only under the pointer); the ring reads it from the painting otherwise.
void set_focus_radius(QWidget* widget, double radius);

// Tab brings `companion` into view with `widget`, room allowing (a hint below its field).
void scroll_with(QWidget* widget, QWidget* companion);
// Scrolls every scroll area `widget` lies in so that it (and its companion) shows, as Tab does.
void bring_into_view(QWidget* widget);

// The ring's widget while one shows on `widget` (for an item view, on its current item); else null.
const QWidget* focus_ring_on(const QWidget* widget);

// The radius of the corners `widget` paints itself (sheet or code), read from its own painting without
// its children; `fallback` when what it paints does not reach its edges (a transparent control).
double painted_corner_radius(QWidget* widget, double fallback);

// Called by the theme's application-wide event filter with every event.
void focus_ring_event(QObject* watched, QEvent* event);

}  // namespace theme
