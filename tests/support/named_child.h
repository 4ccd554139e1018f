#pragma once
// Tests reach a window's or a page's widgets by the object names the code gives them, not through its
// members. A missing name ends the run with that name, instead of a null pointer somewhere later.

#include <QByteArray>
#include <QLayout>
#include <QObject>
#include <QString>
#include <QWidget>
#include <QtGlobal>

template <typename T>
T* named(const QObject* parent, const QString& name) {
    if (!parent)
        qFatal("no parent to look for \"%s\" in", qPrintable(name));
    T* child = parent->findChild<T*>(name);
    if (!child)
        qFatal("%s has no child \"%s\" of the type asked for", parent->objectName().toUtf8().constData(),
               qPrintable(name));
    return child;
}

// The layout of the named widget (a grid box, a list), as the type asked for.
template <typename L = QLayout>
L* named_layout(const QObject* parent, const QString& widget_name) {
    L* layout = qobject_cast<L*>(named<QWidget>(parent, widget_name)->layout());
    if (!layout)
        qFatal("\"%s\" has no layout of the type asked for", qPrintable(widget_name));
    return layout;
}
