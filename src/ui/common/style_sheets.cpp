/*
 * Builds the selector that names one widget and scopes bare declarations under it, so a widget's
 * own sheet styles only that widget, not its descendants.
 */
#include "ui/common/style_sheets.h"

#include <QMetaObject>
#include <QWidget>

namespace style_sheets {

QString selector(const QWidget* widget) {
    // Style sheets spell a namespaced class with "--" in place of "::".
    QString out = QString::fromLatin1(widget->metaObject()->className())
                      .replace(QLatin1String("::"), QLatin1String("--"));
    if (!widget->objectName().isEmpty())
        out += QLatin1Char('#') + widget->objectName();
    return out;
}

void set_own(QWidget* widget, const QString& declarations) {
    // Any brace means the text already names its selectors, so it is set unchanged.
    if (declarations.contains(QLatin1Char('{'))) {
        widget->setStyleSheet(declarations);
        return;
    }
    widget->setStyleSheet(selector(widget) + QLatin1String(" { ") + declarations + QLatin1String(" }"));
}

}  // namespace style_sheets
