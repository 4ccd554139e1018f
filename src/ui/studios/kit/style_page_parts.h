#pragma once

#include "ui/services/generations.h"
#include "ui/services/image_histories.h"
#include "ui/studios/kit/page_controls.h"
#include "ui/studios/kit/run_view.h"

#include <QString>
#include <functional>

class QButtonGroup;
class QFrame;
class QGridLayout;
class QLabel;
class QMouseEvent;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Layout pieces and request defaults the text to style, style to line art and line art to style pages
// share.
namespace style_pages {

// Asked before a generated picture is deleted.
inline const QString kDeleteQuestion = QStringLiteral("删除后不可恢复，确定吗？");

using page_controls::make_left_panel;
using page_controls::make_result_panel;

// A grey wrapping help text.
QLabel* make_help_text(const QString& text, QWidget* parent);

// Empties the grid down to its empty-state text across both columns.
void show_empty_hint(QGridLayout* grid, const QString& text);

// An order of these pages: copies into `copy_folder` listed in `history`, placeholders copied and
// listed like real images.
GenerationOrder grid_order(const QString& scene, const QString& quality, ImageHistory& history,
                           const QString& copy_folder);

// Whether the file is there and its header reads as a picture (no pixels are decoded).
bool loads_as_image(const QString& path);

// Runs `handler` on every mouse press on `widget` (the press is then consumed).
void on_mouse_press(QWidget* widget, std::function<void(QMouseEvent*)> handler);

}  // namespace style_pages
