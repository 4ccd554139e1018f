/*
 * Gathers builders the model pages share: a titled right panel, a grid regrouping of an option
 * row, tips, status lines and text boxes, and the order and run view of a page that lists its own
 * copies. The panel and grid builders rework widgets made by page_controls, while the last two
 * fill plain structs that the caller then hands to a run.
 */
#include "ui/studios/kit/model_page_parts.h"

#include "ui/common/theme.h"
#include "ui/services/library.h"
#include "ui/studios/kit/page_controls.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace model_pages {

QFrame* make_right_panel(QWidget* page, const QString& title, QVBoxLayout** layout) {
    QVBoxLayout* column = nullptr;
    // page_controls sets column; spacing and heading go into it before the caller adds the rest.
    QFrame* panel = page_controls::make_right_panel(page, &column);
    column->setSpacing(12);
    auto* heading = new QLabel(title, panel);
    theme::set_role(heading, QStringLiteral("result_title"));
    column->addWidget(heading);
    // A null layout is allowed; the panel is still built and returned.
    if (layout)
        *layout = column;
    return panel;
}

QLayout* option_grid(const page_controls::OptionRow& row, int per_line) {
    // A row that fits is returned as it is; 5 buttons with per_line 3 instead go to grid cells
    // (0,0), (0,1), (0,2), (1,0) and (1,1).
    if (row.buttons.size() <= per_line)
        return row.row;
    auto* grid = new QGridLayout();
    grid->setSpacing(10);
    for (int i = 0; i < row.buttons.size(); ++i) {
        // Each button leaves the row before joining the grid, so no two layouts hold it.
        row.row->removeWidget(row.buttons.at(i));
        grid->addWidget(row.buttons.at(i), i / per_line, i % per_line);
    }
    // The emptied row is deleted, so the caller's OptionRow::row must not be used afterwards;
    // group, buttons and their key properties are untouched.
    delete row.row;
    return grid;
}

QLabel* make_tip(const QString& text, QWidget* parent, int pixel_size) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    theme::set_role(label, QStringLiteral("tip"));
    theme::set_property(label, "px", pixel_size);
    return label;
}

QLabel* make_status_line(const QString& text, QWidget* parent) {
    // Status lines use the 13 px tip look and are told apart by their object name.
    QLabel* label = make_tip(text, parent, 13);
    label->setObjectName(QStringLiteral("status_line"));
    return label;
}

QPlainTextEdit* make_text_box(const QString& placeholder, int min_height, QWidget* parent) {
    auto* edit = new QPlainTextEdit(parent);
    // Tab moves on: a tab character has no place in a prompt.
    edit->setTabChangesFocus(true);
    edit->setPlaceholderText(placeholder);
    edit->setMinimumHeight(min_height);
    theme::set_role(edit, QStringLiteral("text_box"));
    return edit;
}

GenerationOrder own_copies_order(Library& library, const QString& prefix) {
    // Starts from the generated-images order built with an empty string, 1, "2k" and false, then
    // sets only the copy prefix.
    GenerationOrder order =
        page_runs::generated_images_order(library, QString(), 1, QStringLiteral("2k"), false);
    order.copy_prefix = prefix;
    return order;
}

RunView own_copies_view(QListWidget* list, const QString& list_text, std::function<void()> refresh_own,
                        const QString& error_prefix) {
    RunView view;
    view.list = list;
    view.list_text = list_text;
    view.refresh = std::move(refresh_own);
    // A finished run yields an empty OutcomeMessage, so no box is shown.
    view.finish_message = [](const GenerationOutcome&) { return OutcomeMessage{}; };
    // error_prefix is captured by value, so the message still works after the caller's string is
    // gone.
    view.error_message = [error_prefix](const QString& error_msg) {
        return OutcomeMessage{OutcomeMessage::Level::critical, QStringLiteral("错误"),
                              error_prefix + error_msg};
    };
    return view;
}

}  // namespace model_pages
