#pragma once

#include <QObject>

// The three user libraries live in the store; whoever adds, edits or removes an entry says so here, and
// the views that list a library refresh at once (a change is one user action, never a long run).
class LibraryChanges : public QObject {
    Q_OBJECT
  signals:
    void production_changed();
    void pattern_changed();
    void lineart_changed();
};
