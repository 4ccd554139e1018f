/*
 * Small helpers shared by the style pages: a help label, an empty-state grid, a one-copy
 * generation order, a check that a file reads as an image, and a press hook. on_mouse_press
 * installs a PressFilter, a child QObject of the widget that calls a handler on each press on that
 * widget and swallows the press.
 */
#include "ui/studios/kit/style_page_parts.h"

#include "ui/common/theme.h"
#include "ui/studios/kit/page_controls.h"
#include "ui/studios/kit/result_grid.h"

#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace style_pages {

QLabel* make_help_text(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    theme::set_role(label, QStringLiteral("tip"));
    return label;
}

void show_empty_hint(QGridLayout* grid, const QString& text) {
    // A static empty history, so rebuild makes no slots and shows only the text.
    static const ImageHistory nothing;
    result_grid::rebuild(grid, nothing, 0, -1, text);
}

GenerationOrder grid_order(const QString& scene, const QString& quality, ImageHistory& history,
                           const QString& copy_folder) {
    GenerationOrder order;
    order.scene = scene;
    // Always one copy, with placeholders listed like real images.
    order.count = 1;
    order.quality = quality;
    order.copy_folder = copy_folder;
    order.history = &history;
    order.placeholders_hidden = false;
    return order;
}

bool loads_as_image(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    QImageReader reader(path);
    // canRead judges the format from the file's header; size() is the size the header states,
    // invalid when the reader cannot tell it.
    return reader.canRead() && reader.size().isValid();
}

namespace {
// A child of the widget, so it goes with it.
class PressFilter : public QObject {
  public:
    PressFilter(QWidget* widget, std::function<void(QMouseEvent*)> handler)
        : QObject(widget), widget_(widget), handler_(std::move(handler)) {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Other objects and other events pass through untouched.
        if (watched != widget_ || event->type() != QEvent::MouseButtonPress)
            return false;
        if (handler_)
            handler_(static_cast<QMouseEvent*>(event));
        // The press is consumed even without a handler, so the widget itself never receives it.
        return true;
    }

  private:
    QWidget* widget_;
    std::function<void(QMouseEvent*)> handler_;
};
}  // namespace

void on_mouse_press(QWidget* widget, std::function<void(QMouseEvent*)> handler) {
    // Parented to widget, the filter is freed with it. Calling this twice installs two filters: Qt
    // asks the later one first, and since it consumes the press, the earlier handler no longer
    // runs.
    new PressFilter(widget, std::move(handler));
}

}  // namespace style_pages
