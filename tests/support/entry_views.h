#pragma once

// Reaching the cells of entry views as the pointer does: cells are painted, so a test finds an entry's
// rectangle and presses there.
#include "ui/services/entry_view.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>

// The paths a view lists, in order (the loading cell left out).
inline QStringList view_paths(const EntryView* view) {
    QStringList out;
    for (int i = 0; i < view->entries()->entry_count(); ++i)
        out << view->entries()->entry(i).path;
    return out;
}

// The entry's cell once the view has laid it out (empty when it never is).
inline QRect laid_out_rect(EntryView* view, int entry) {
    view->doItemsLayout();
    QRect rect = view->entry_rect(entry);
    for (int i = 0; i < 200 && !rect.isValid(); ++i) {
        QCoreApplication::processEvents();
        rect = view->entry_rect(entry);
    }
    return rect;
}

// A point inside the entry's cell, in viewport coordinates.
inline QPoint entry_point(EntryView* view, int entry) {
    const QRect rect = laid_out_rect(view, entry);
    return rect.isValid() ? rect.topLeft() + QPoint(10, 10) : QPoint(-1, -1);
}

inline void press_entry(EntryView* view, int entry, Qt::MouseButton button) {
    QTest::mousePress(view->viewport(), button, {}, entry_point(view, entry));
}

// A click: press and release without a move.
inline void click_entry(EntryView* view, int entry, Qt::MouseButton button) {
    const QPoint at = entry_point(view, entry);
    QTest::mousePress(view->viewport(), button, {}, at);
    QTest::mouseRelease(view->viewport(), button, {}, at);
}
