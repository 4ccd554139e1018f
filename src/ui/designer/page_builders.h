#pragma once

#include <QString>
#include <functional>

class MainWindow;
class QWidget;

// The feature pages live in a library above the window's, so they hand their builders to the window
// through this table before the first window is made. A page without a builder shows a stand-in.
namespace page_builders {

using Builder = std::function<QWidget*(MainWindow& window)>;

// Keyed by the page's object name; a second call for the same name replaces the first.
void set(const QString& object_name, Builder builder);
Builder find(const QString& object_name);

}  // namespace page_builders
