#pragma once

#include <QString>

class QWidget;

namespace style_sheets {

// The selector that names `widget` itself: its class, with its object name when it has one.
QString selector(const QWidget* widget);

// Sets `declarations` (no braces) as the widget's own sheet under its own selector, so they do not
// cascade into its children: a selector-less sheet reaches every descendant, dialogs parented to it too.
// A sheet that already names its selectors is set as it is.
void set_own(QWidget* widget, const QString& declarations);

}  // namespace style_sheets
