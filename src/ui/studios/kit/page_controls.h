#pragma once

#include "ui/common/size_roles.h"

#include <optional>

#include "ui/common/theme.h"

#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <functional>
#include <initializer_list>
#include <utility>

class EntryView;
class Session;
class Sizes;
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
// The key property of the pages' mode rows.
inline constexpr char kModeKey[] = "mode_key";

// Names each option group after the page member that keeps it, so it is found by that name from outside.
void name_groups(std::initializer_list<std::pair<QButtonGroup*, const char*>> groups);

// The count row: "1" to "4", ids equal to the counts, "1" checked.
OptionRow make_count_row(QObject* owner, const QSize& button_size, theme::Role accent = theme::Role::accent);
// The checked id, 1 when none is checked.
int selected_count(const QButtonGroup* group);

// The "←" button and the page title.
QHBoxLayout* make_header(const Session& session, const Sizes& sizes, QWidget* page, const QString& title);
// A field title in the left panel.
QLabel* make_section_label(const QString& text, QWidget* parent,
                           std::optional<size_roles::SizeRole> size_role = std::nullopt);
// A one-line field of the given height with its placeholder.
QLineEdit* make_field(const QString& placeholder, int height, QWidget* parent);
// The page's filled generate button in its accent, darker under the pointer.
QPushButton* make_generate_button(const QString& text, int height, QWidget* parent,
                                  theme::Role color = theme::Role::accent);
// The foot of a generation page's left column, top to bottom: the count row under "生成数量" (when
// `count_button_size` is given), the quality selector under "生成清晰度" (or the two the other way round),
// `above_button` (a status line) when set, the generate button, `space_below` and a stretch.
struct FootOptions {
    int button_height = 52;
    theme::Role accent = theme::Role::accent;
    bool quality_first = false;
    QWidget* above_button = nullptr;
    // A plain push button instead of the filled generate button.
    bool plain_button = false;
    int space_below = 0;
    bool stretch = true;
};
// Adds the foot to `column` and returns its button; the widgets are children of the column's widget,
// both groups children of `page`, and the groups come back in `quality_group` and `count_group`.
// A click on the button calls `on_generate`.
QPushButton* add_generation_foot(QWidget* page, QVBoxLayout* column, const QString& button_text,
                                 const QString& button_name, const std::function<void()>& on_generate,
                                 QButtonGroup** quality_group, QButtonGroup** count_group = nullptr,
                                 const QSize& count_button_size = {}, const FootOptions& options = {});

// A frameless scroll area that scrolls only vertically, with the pages' column look; no widget yet.
QScrollArea* make_scroll_area(QWidget* parent);
// A frameless vertical scroll area whose content column the caller fills.
QScrollArea* make_scroll_column(QWidget* parent, QVBoxLayout** column, int spacing);

// The white left panel, `base_width` scaled by the size profile, margins 40, 40, 12, 40, holding a
// scroll column with the header ("←" and the title) already in it; the column comes back in `column`.
QFrame* make_left_panel(const Session& session, const Sizes& sizes, QWidget* page, const QString& title,
                        double base_width, int spacing, QVBoxLayout** column);
// The empty grey right panel (margins 40); its column comes back in `layout`.
QFrame* make_right_panel(QWidget* page, QVBoxLayout** layout);
// The grey right panel: its title, 20 px of space and a white rounded scrolling box holding the
// result grid, which comes back in `grid`.
QFrame* make_result_panel(QWidget* page, const QString& title, QGridLayout** grid,
                          std::optional<size_roles::SizeRole> title_role = std::nullopt);
// The same panel with its results in a view of result slots (object name: the page's + "_results")
// inside the result frame, instead of a grid of widgets.
QFrame* make_result_view_panel(QWidget* page, const QString& title, EntryView** view,
                               std::optional<size_roles::SizeRole> title_role = std::nullopt);

}  // namespace page_controls
