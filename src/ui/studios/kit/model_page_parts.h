#pragma once

#include "ui/services/generations.h"
#include "ui/studios/kit/page_controls.h"
#include "ui/studios/kit/run_view.h"

#include <QString>
#include <functional>

class Library;
class QFrame;
class QLabel;
class QLayout;
class QListWidget;
class QPlainTextEdit;
class QVBoxLayout;
class QWidget;

// Layout pieces and the paid start the three model pages share.
namespace model_pages {

// The grey right panel (margins 40) with its title; the caller adds the rest to `layout`.
QFrame* make_right_panel(QWidget* page, const QString& title, QVBoxLayout** layout);

// The row's buttons laid out `per_line` to a line (the row itself when it fits on one); the row's layout
// is given up, its group and keys stay.
QLayout* option_grid(const page_controls::OptionRow& row, int per_line);

// A grey wrapping tip of the given pixel size.
QLabel* make_tip(const QString& text, QWidget* parent, int pixel_size = 13);
// The grey wrapping status line.
QLabel* make_status_line(const QString& text, QWidget* parent);
// A multi-line free text of at least `min_height`.
QPlainTextEdit* make_text_box(const QString& placeholder, int min_height, QWidget* parent);

// The order of a page that lists its own copies: one image unless the caller says otherwise, prefixed
// copies in the generated images, placeholders shown.
GenerationOrder own_copies_order(Library& library, const QString& prefix);
// What such a page shows of its run: the list as loading place with `list_text`, `refresh_own` after the
// copies, no box after a finished run and the critical box "错误" with `error_prefix` and the failure text.
RunView own_copies_view(QListWidget* list, const QString& list_text, std::function<void()> refresh_own,
                        const QString& error_prefix);

}  // namespace model_pages
