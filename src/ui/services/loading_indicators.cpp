/*
 * Puts spinner frames into result grids and lists while a generation runs, and takes them out
 * afterwards. Loading frames and empty-state texts are tagged with dynamic properties, so the
 * clear functions find only what the show functions added. Showing in a grid records each existing
 * widget's cell and alignment and shifts it one place along. Clearing deletes the loading frame
 * and, only when one was removed, returns the tagged widgets to their recorded cells. Each show
 * function clears first, so repeated calls leave a single loading item.
 */
#include "ui/services/loading_indicators.h"

#include "ui/common/theme.h"
#include "ui/widgets/spinner_widget.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QRect>
#include <QVBoxLayout>

namespace designer {
namespace {

constexpr const char* kLoadingFlag = "_qova_loading";
constexpr const char* kSpinnerKey = "_qova_loading_spinner";
constexpr const char* kCellKey = "_qova_cell_before_loading";
constexpr const char* kAlignmentKey = "_qova_alignment_before_loading";
constexpr const char* kEmptyStateFlag = "_qova_empty_state";

void mark_loading(QWidget* widget, SpinnerWidget* spinner) {
    widget->setProperty(kLoadingFlag, true);
    // The spinner is held as a QObject* inside a QVariant; loading_spinner_of casts it back,
    // giving nullptr when it is not a widget.
    widget->setProperty(kSpinnerKey, QVariant::fromValue(static_cast<QObject*>(spinner)));
}

void stop_spinner_of(const QWidget* widget) {
    if (auto* spinner = qobject_cast<SpinnerWidget*>(loading_spinner_of(widget)))
        spinner->stop();
}

// The frame's object name picks its looks and those of its text.
QFrame* loading_frame(const char* object_name, int spinner_size, int spacing, const QString& text) {
    auto* frame = new QFrame;
    frame->setObjectName(QString::fromLatin1(object_name));
    auto* layout = new QVBoxLayout(frame);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignCenter);
    auto* spinner = new SpinnerWidget(frame, spinner_size, theme::color(theme::Role::accent));
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* label = new QLabel(text, frame);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    // The flag sits on the frame, not its children, because the frame is what the grid cell or
    // list row holds.
    mark_loading(frame, spinner);
    return frame;
}

}  // namespace

bool is_loading_widget(const QWidget* widget) {
    return widget && widget->property(kLoadingFlag).toBool();
}

QWidget* loading_spinner_of(const QWidget* widget) {
    if (!widget)
        return nullptr;
    return qobject_cast<QWidget*>(widget->property(kSpinnerKey).value<QObject*>());
}

void mark_empty_state(QWidget* widget) {
    if (widget)
        widget->setProperty(kEmptyStateFlag, true);
}

bool is_empty_state(const QWidget* widget) {
    return widget && widget->property(kEmptyStateFlag).toBool();
}

QFrame* _create_result_loading_slot() {
    QFrame* slot = loading_frame("result_loading_slot", 46, 10, QStringLiteral("正在生成..."));
    // Sized like a result slot, at the top of the grid rather than stretched over the panel.
    slot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    slot->setMinimumHeight(220);
    return slot;
}

// The count argument is ignored.
void _show_grid_loading(QGridLayout* layout, int) {
    if (!layout)
        return;
    // Removes any earlier loading slot first and restores the cells of the widgets it had moved,
    // so the positions recorded below are the real ones.
    _clear_grid_loading(layout);
    QList<QWidget*> earlier;
    // The index advances only past non-widget items, because takeAt(i) shifts every later item
    // down one place; spacers and nested layouts stay where they are.
    for (int i = 0; i < layout->count();) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget()) {
            // Where it stood, so the grid is as before when the run brings nothing to rebuild it with.
            int row = 0, column = 0, rows = 1, columns = 1;
            layout->getItemPosition(i, &row, &column, &rows, &columns);
            widget->setProperty(kCellKey, QRect(column, row, columns, rows));
            widget->setProperty(kAlignmentKey, int(item->alignment()));
            // "Nothing here yet" beside "正在生成..." would say that nothing is happening.
            if (is_empty_state(widget))
                widget->hide();
            earlier.append(widget);
            // Deleting the layout item frees only its wrapper; the widget stays with its parent
            // and is added again below.
            delete layout->takeAt(i);
        } else {
            ++i;
        }
    }
    layout->addWidget(_create_result_loading_slot(), 0, 0);
    // Fills a two-column grid in layout order behind the slot: for k = 1, 2, 3, 4 the cells are
    // (0,1), (1,0), (1,1), (2,0). Each widget takes one cell with default alignment; its original
    // span and alignment come back only on clear.
    for (int k = 1; k <= earlier.size(); ++k)
        layout->addWidget(earlier.at(k - 1), k / 2, k % 2);
}

void _clear_grid_loading(QGridLayout* layout) {
    if (!layout)
        return;
    bool removed = false;
    // Walks backwards so takeAt does not shift items still to be visited.
    for (int i = layout->count() - 1; i >= 0; --i) {
        QWidget* widget = layout->itemAt(i)->widget();
        if (!is_loading_widget(widget))
            continue;
        stop_spinner_of(widget);
        delete layout->takeAt(i);
        widget->hide();
        // Hidden now and deleted later, since the widget may still be handling an event.
        widget->deleteLater();
        removed = true;
    }
    // With no loading frame removed, no widget was moved, and any leftover cell properties are
    // left untouched.
    if (!removed)
        return;
    // The widgets the loading cell pushed on go back to their cells: a failed run rebuilds nothing.
    QList<QWidget*> moved;
    // Collects first and moves afterwards, because removeWidget and addWidget during the scan
    // would change the indexes.
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* widget = layout->itemAt(i)->widget();
        if (widget && widget->property(kCellKey).isValid())
            moved.append(widget);
    }
    for (QWidget* widget : moved) {
        const QRect cell = widget->property(kCellKey).toRect();
        const auto alignment = Qt::Alignment(widget->property(kAlignmentKey).toInt());
        // The properties are reset so that a later clear does not move the widget again.
        widget->setProperty(kCellKey, QVariant());
        widget->setProperty(kAlignmentKey, QVariant());
        layout->removeWidget(widget);
        // The QRect stores column as x and row as y: a widget saved as QRect(1, 0, 1, 1) returns
        // to row 0, column 1 with a 1×1 span.
        layout->addWidget(widget, cell.y(), cell.x(), cell.height(), cell.width(), alignment);
        if (is_empty_state(widget))
            widget->show();
    }
}

void _cleanup_layout_spinners(QLayout* layout) {
    if (!layout)
        return;
    // Items that are not widgets, or widgets without a spinner, give nullptr and are skipped.
    for (int i = 0; i < layout->count(); ++i)
        stop_spinner_of(layout->itemAt(i)->widget());
}

void _show_list_loading(QListWidget* list_widget, const QString& text) {
    if (!list_widget)
        return;
    _clear_list_loading(list_widget);
    auto* item = new QListWidgetItem;
    // With no flags the row cannot be selected, focused or activated.
    item->setFlags(Qt::NoItemFlags);
    item->setSizeHint(QSize(260, 120));
    list_widget->insertItem(0, item);
    QFrame* frame = loading_frame("list_loading_row", 34, 8, text);
    list_widget->setItemWidget(item, frame);
}

void _clear_list_loading(QListWidget* list_widget) {
    if (!list_widget)
        return;
    // Walks backwards because takeItem shifts the rows below it up.
    for (int row = list_widget->count() - 1; row >= 0; --row) {
        QListWidgetItem* item = list_widget->item(row);
        QWidget* widget = list_widget->itemWidget(item);
        if (!is_loading_widget(widget))
            continue;
        stop_spinner_of(widget);
        // The list deletes the row's widget later; hidden now, it cannot stay painted over the results
        // while a box that follows runs its own event loop.
        widget->hide();
        list_widget->removeItemWidget(item);
        // takeItem hands ownership of the item back, so it has to be deleted here.
        delete list_widget->takeItem(row);
    }
}

}  // namespace designer
