#pragma once
// Tests reach a window's or a page's widgets by the object names the code gives them, not through its
// members. A missing name ends the run with that name, instead of a null pointer somewhere later.

#include <QByteArray>
#include <QLayout>
#include <QObject>
#include <QString>
#include <QWidget>
#include <QtGlobal>
#include <memory>

namespace named_child {
inline const QObject* object(const QObject* o) {
    return o;
}
template <typename O>
const QObject* object(const std::unique_ptr<O>& o) {
    return o.get();
}
}  // namespace named_child

template <typename T, typename P>
T* named(const P& owner, const QString& name) {
    const QObject* parent = named_child::object(owner);
    if (!parent)
        qFatal("no parent to look for \"%s\" in", qPrintable(name));
    T* child = parent->findChild<T*>(name);
    if (!child)
        qFatal("%s has no child \"%s\" of the type asked for", parent->objectName().toUtf8().constData(),
               qPrintable(name));
    return child;
}

// The layout of the named widget (a grid box, a list), as the type asked for.
template <typename L = QLayout, typename P>
L* named_layout(const P& parent, const QString& widget_name) {
    L* layout = qobject_cast<L*>(named<QWidget>(parent, widget_name)->layout());
    if (!layout)
        qFatal("\"%s\" has no layout of the type asked for", qPrintable(widget_name));
    return layout;
}
