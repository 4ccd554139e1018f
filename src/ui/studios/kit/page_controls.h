#pragma once

#include "ui/common/theme.h"

#include <QList>
#include <QPair>
#include <QSize>
#include <QString>

class MainWindow;
class QButtonGroup;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QObject;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// Controls the generation pages share, so each page states only its labels and keys.
namespace page_controls {

// An exclusive row of checkable buttons; each carries its key under `key_property` ("part_key",
// "mode_key", ...). The first is checked; button ids count from 0.
struct OptionRow {
    QButtonGroup* group = nullptr;
    QHBoxLayout* row = nullptr;
    QList<QPushButton*> buttons;
};
OptionRow make_option_row(QObject* owner, const QList<QPair<QString, QString>>& labels_and_keys,
                          const char* key_property, int height, theme::Role accent = theme::Role::accent);
// The checked button's key; the row's first key when none is checked.
QString checked_key(const QButtonGroup* group, const char* key_property);

// The count row: "1" to "4", ids equal to the counts, "1" checked.
OptionRow make_count_row(QObject* owner, const QSize& button_size, theme::Role accent = theme::Role::accent);
// The checked id, 1 when none is checked.
int selected_count(const QButtonGroup* group);

// The "←" button and the page title.
QHBoxLayout* make_header(MainWindow& window, QWidget* page, const QString& title);
// A field title in the left panel.
QLabel* make_section_label(const QString& text, QWidget* parent);
// A one-line field of the given height with its placeholder.
QLineEdit* make_field(const QString& placeholder, int height, QWidget* parent);
// The page's filled generate button in its accent, darker under the pointer.
QPushButton* make_generate_button(const QString& text, int height, QWidget* parent,
                                  theme::Role color = theme::Role::accent);
// A frameless vertical scroll area whose content column the caller fills.
QScrollArea* make_scroll_column(QWidget* parent, QVBoxLayout** column, int spacing);

// The white left panel, `base_width` scaled by the size profile, margins 40, 40, 12, 40, holding a
// scroll column with the header ("←" and the title) already in it; the column comes back in `column`.
QFrame* make_left_panel(MainWindow& window, QWidget* page, const QString& title, double base_width,
                        int spacing, QVBoxLayout** column);
// The empty grey right panel (margins 40); its column comes back in `layout`.
QFrame* make_right_panel(QWidget* page, QVBoxLayout** layout);
// The grey right panel: its title, 20 px of space and a white rounded scrolling box holding the
// result grid, which comes back in `grid`.
QFrame* make_result_panel(QWidget* page, const QString& title, QGridLayout** grid);

}  // namespace page_controls
