#pragma once

#include <QObject>
#include <QWidget>
#include <functional>
#include <utility>

namespace designer {

// Refreshes `view` when `source` emits `changed`, at once while the view is on screen. A hidden page
// is left as it is, since navigation refreshes a page each time it shows it: a run of results (a
// generation, a long history) never rebuilds the grids of every page behind the one in use.
template <typename Source>
void follow_changes(Source* source, void (Source::*changed)(), QWidget* view, std::function<void()> refresh) {
    QObject::connect(source, changed, view, [view, refresh = std::move(refresh)] {
        if (view->isVisible() && refresh)
            refresh();
    });
}

}  // namespace designer
