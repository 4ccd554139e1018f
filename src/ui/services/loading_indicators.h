#pragma once

#include <QList>
#include <QString>

class QFrame;
class QGridLayout;
class QLayout;
class QListWidget;
class QWidget;

// Loading slots of result grids and loading rows of result lists, shown while a generation runs. A
// loading widget carries a flag and its spinner, so the clearing operations find exactly those.
namespace designer {

bool is_loading_widget(const QWidget* widget);
// The spinner a widget carries, or nullptr.
QWidget* loading_spinner_of(const QWidget* widget);

// Marks a grid's empty-state text: it hides while the grid's loading slot shows, and shows again only when
// the run leaves the grid as it was (a run that brings results rebuilds the grid without it).
void mark_empty_state(QWidget* widget);
bool is_empty_state(const QWidget* widget);

QFrame* _create_result_loading_slot();
// One slot at (0,0), whatever count was asked for; the grid's other widgets move behind it, its empty-state
// text hidden.
void _show_grid_loading(QGridLayout* layout, int count = 1);
void _clear_grid_loading(QGridLayout* layout);
// Stops the spinners of the layout's widgets; the widgets stay.
void _cleanup_layout_spinners(QLayout* layout);
void _show_list_loading(QListWidget* list_widget, const QString& text = QStringLiteral("正在生成..."));
void _clear_list_loading(QListWidget* list_widget);

}  // namespace designer
