#pragma once

#include <QString>

class MainWindow;
class QHBoxLayout;
class QLayout;
class QScrollArea;
class QWidget;

// Small pieces the designer's pages share.
namespace page_parts {

// A frameless scroll area with a transparent background and the window's scroll-bar look; it resizes
// its widget and never scrolls sideways.
QScrollArea* transparent_scroll_area(QWidget* parent, const QString& object_name = QString());

// Takes every item out of the layout; their widgets are hidden and deleted later, since a refresh may
// run from an event of one of them.
void clear_layout(QLayout* layout);

// A feature page's header: the "←" button straight back to the home page and the page's title, both
// named after the page.
QHBoxLayout* make_header(MainWindow& window, QWidget* page, const QString& title);

}  // namespace page_parts
