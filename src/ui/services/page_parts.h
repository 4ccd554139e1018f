#pragma once

#include <QString>

class QLayout;
class QScrollArea;
class QWidget;

// Small pieces the designer's pages share.
namespace page_parts {

// The designer window's palette and sheet on `host`, before any page is built under it, so each page
// is polished once, with that sheet.
void dress_host(QWidget* host);

// A frameless scroll area with a transparent background and the window's scroll-bar look; it resizes
// its widget and never scrolls sideways.
QScrollArea* transparent_scroll_area(QWidget* parent, const QString& object_name = QString());
// The same look for a scroll area made elsewhere (a page that is one).
void dress_scroll_area(QScrollArea* scroll, const QString& object_name = QString());

// Takes every item out of the layout; their widgets are hidden and deleted later, since a refresh may
// run from an event of one of them.
void clear_layout(QLayout* layout);

}  // namespace page_parts
