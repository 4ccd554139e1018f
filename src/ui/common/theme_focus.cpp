#include "ui/common/theme_focus.h"

#include "ui/common/theme.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFocusEvent>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace theme {

namespace {

// Marks our own widgets that show the ring besides the buttons and item views.
constexpr const char* kRingProperty = "focus_ring";
// A transparent control (a tab without its fill) may name the radius its shape has when it has one.
constexpr const char* kRadiusProperty = "focus_radius";
// Set on a control while its focus is the keyboard's, kept while its window or a menu has the focus for a
// while (a message box over it), so that the ring comes back with the focus.
constexpr const char* kFromKeysProperty = "focus_from_keys";
// A control that scrolls into view with another (a field and its hint below).
constexpr const char* kCompanionProperty = "focus_companion";
constexpr int kScrollMargin = 4;
constexpr double kFallbackRadius = 8;
constexpr double kRingWidth = 2;
constexpr double kHaloWidth = 2;

class FocusRing : public QWidget {
  public:
    explicit FocusRing(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("focus_ring"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

    double radius = 0;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        const double r = std::min(radius, std::min(width(), height()) / 2.0);
        // Pens are centred on their path: the ring covers the outer 2 px, the light line the 2 px inside.
        const QRectF ring =
            QRectF(rect()).adjusted(kRingWidth / 2, kRingWidth / 2, -kRingWidth / 2, -kRingWidth / 2);
        const double inset = (kRingWidth + kHaloWidth) / 2;
        const QRectF halo = ring.adjusted(inset, inset, -inset, -inset);
        if (halo.width() > 0 && halo.height() > 0) {
            const double rh = std::max(0.0, r - kRingWidth - kHaloWidth / 2);
            p.setPen(QPen(color(Role::surface), kHaloWidth));
            p.drawRoundedRect(halo, rh, rh);
        }
        const double rr = std::max(0.0, r - kRingWidth / 2);
        p.setPen(QPen(color(Role::accent), kRingWidth));
        p.drawRoundedRect(ring, rr, rr);
    }
};

struct State {
    QPointer<QWidget> target;  // the control the ring shows on
    QPointer<FocusRing> ring;
    QList<QMetaObject::Connection> follows;
    // Whether the last key or button pressed was a key: Qt also gives a window's first control focus
    // "by Tab" when the window opens, which no one pressed.
    bool keys_in_use = false;
};

State& state() {
    static State s;
    return s;
}

bool takes_ring(const QWidget* w) {
    // An editable combo box shows its focus as a text field does, with the caret.
    const auto* combo = qobject_cast<const QComboBox*>(w);
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           (combo && !combo->isEditable()) || w->property(kRingProperty).toBool();
}

// Qt scrolls a scroll area to the control Tab reaches only when Tab is pressed inside it: coming in from
// outside (from the sidebar, or round from the window's last control) the control may lie scrolled away.
// For a text field Qt shows only the caret's line; the whole field (with what it names as its companion,
// a hint below it) comes into view where the area has the room.
void scroll_into_view(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(p);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(w))
            continue;
        area->ensureWidgetVisible(w);
        QRect whole(w->mapTo(area->widget(), QPoint(0, 0)), w->size());
        if (auto* companion = w->property(kCompanionProperty).value<QWidget*>();
            companion && companion->isVisible() && area->widget()->isAncestorOf(companion))
            whole |= QRect(companion->mapTo(area->widget(), QPoint(0, 0)), companion->size());
        const QSize room = area->viewport()->size();
        if (whole.height() + 2 * kScrollMargin <= room.height())
            area->ensureVisible(whole.center().x(), whole.center().y(),
                                std::min(whole.width(), room.width()) / 2,
                                whole.height() / 2 + kScrollMargin);
    }
}

void place_ring() {
    State& s = state();
    if (!s.target || !s.ring)
        return;
    QRect area;
    double radius = kFallbackRadius;
    if (auto* view = qobject_cast<QAbstractItemView*>(s.target.data())) {
        const QModelIndex current = view->currentIndex();
        area = current.isValid() ? view->visualRect(current) & view->viewport()->rect()
                                 : view->viewport()->rect();
    } else {
        area = s.target->rect();
        const QVariant named = s.target->property(kRadiusProperty);
        radius = painted_corner_radius(s.target, named.isValid() ? named.toDouble() : kFallbackRadius);
    }
    s.ring->radius = radius;
    s.ring->setGeometry(area);
    s.ring->setVisible(!area.isEmpty());
    s.ring->raise();
    s.ring->update();
}

void hide_ring() {
    State& s = state();
    for (const QMetaObject::Connection& c : s.follows)
        QObject::disconnect(c);
    s.follows.clear();
    s.target = nullptr;
    if (s.ring)
        s.ring->hide();
}

void show_ring(QWidget* target) {
    hide_ring();
    State& s = state();
    s.target = target;
    auto* view = qobject_cast<QAbstractItemView*>(target);
    QWidget* host = view ? view->viewport() : target;
    if (!s.ring)
        s.ring = new FocusRing(host);
    else if (s.ring->parentWidget() != host)
        s.ring->setParent(host);
    if (view) {
        // The current item moves with the selection and the scroll bars.
        if (view->selectionModel())
            s.follows << QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged,
                                          s.ring, [] { place_ring(); });
        for (QScrollBar* bar : {view->horizontalScrollBar(), view->verticalScrollBar()})
            s.follows << QObject::connect(bar, &QScrollBar::valueChanged, s.ring, [] { place_ring(); });
    }
    place_ring();
}

bool from_keyboard(QWidget* w, Qt::FocusReason reason) {
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
        return state().keys_in_use;
    // The window or a menu giving focus back to the control that had it from the keyboard.
    return (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) &&
           w->property(kFromKeysProperty).toBool();
}

}  // namespace

void show_focus_ring(QWidget* widget) {
    widget->setProperty(kRingProperty, true);
}

void scroll_with(QWidget* widget, QWidget* companion) {
    widget->setProperty(kCompanionProperty, QVariant::fromValue(companion));
}

void bring_into_view(QWidget* widget) {
    scroll_into_view(widget);
}

void set_focus_radius(QWidget* widget, double radius) {
    widget->setProperty(kRadiusProperty, radius);
}

const QWidget* focus_ring_on(const QWidget* widget) {
    const State& s = state();
    if (!widget || s.target != widget || !s.ring || !s.ring->isVisible())
        return nullptr;
    return s.ring;
}

double painted_corner_radius(QWidget* widget, double fallback) {
    const QSize size = widget->size();
    if (size.width() < 6 || size.height() < 6)
        return fallback;
    QImage shape(size, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    widget->render(&shape, QPoint(), QRegion(), QWidget::RenderFlags());
    const auto opaque = [&shape](int x, int y) { return qAlpha(shape.pixel(x, y)) >= 128; };
    const int middle_y = size.height() / 2;
    const int middle_x = size.width() / 2;
    // The shape must reach the edges, within a border's antialiasing: a check box's indicator at its left
    // does not make the whole control round.
    const auto reaches = [&](auto&& at) {
        for (int d = 0; d <= 2; ++d)
            if (at(d))
                return d;
        return -1;
    };
    const int left = reaches([&](int d) { return opaque(d, middle_y); });
    const int top = reaches([&](int d) { return opaque(middle_x, d); });
    const int right = reaches([&](int d) { return opaque(size.width() - 1 - d, middle_y); });
    const int bottom = reaches([&](int d) { return opaque(middle_x, size.height() - 1 - d); });
    if (left < 0 || top < 0 || right < 0 || bottom < 0)
        return fallback;
    int first = middle_y;
    for (int y = 0; y <= middle_y; ++y) {
        if (opaque(left, y)) {
            first = y;
            break;
        }
    }
    // A pixel column half a pixel inside a corner of radius r is mostly covered from
    // r - sqrt(r - 1/4) - 1/2 down: the radius whose corner starts where the painting's does.
    double best = 0;
    double best_error = 1e9;
    for (double r = 0; r <= middle_y + 1; r += 0.25) {
        const double start = r < 0.5 ? 0 : r - std::sqrt(r - 0.25) - 0.5;
        const double error = std::abs(start - (first - top));
        if (error < best_error) {
            best_error = error;
            best = r;
        }
    }
    return best;
}

void focus_ring_event(QObject* watched, QEvent* event) {
    State& s = state();
    switch (event->type()) {
        case QEvent::FocusIn: {
            if (!watched->isWidgetType())
                return;
            auto* w = static_cast<QWidget*>(watched);
            if (!themed_window_of(w))
                return;
            // Qt marks the window when focus moves by Tab, and the style then frames the focused control
            // in its own square way, for the pointer's focus too; the ring says it here instead.
            w->window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
                scroll_into_view(w);
            if (!takes_ring(w))
                return;
            const bool keys = from_keyboard(w, reason);
            w->setProperty(kFromKeysProperty, keys);
            if (keys)
                show_ring(w);
            else
                hide_ring();
            return;
        }
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
                watched->property(kFromKeysProperty).isValid())
                watched->setProperty(kFromKeysProperty, QVariant());
            if (s.target == watched)
                hide_ring();
            return;
        }
        case QEvent::KeyPress:
            s.keys_in_use = true;
            return;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            s.keys_in_use = false;
            // A click on the control: from now on it is the pointer's.
            if (s.target && watched->isWidgetType() &&
                (s.target == watched || s.target->isAncestorOf(static_cast<QWidget*>(watched)))) {
                s.target->setProperty(kFromKeysProperty, QVariant());
                hide_ring();
            }
            return;
        case QEvent::Resize:
            if (s.target && s.ring && (watched == s.target || watched == s.ring->parentWidget()))
                place_ring();
            return;
        default:
            return;
    }
}

}  // namespace theme
