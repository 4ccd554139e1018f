#pragma once

#include <QVariant>
#include <QWidget>
#include <optional>

// What a label is to the designer window's size passes (its type scale), set where the label is made;
// the passes pick their labels by it, never by what a label says.
namespace size_roles {

enum class SizeRole {
    heading,        // a feature's title: on its page and on its home card
    field_title,    // the title of a required input ("款式图*")
    history_title,  // the short title over a history strip or result list
    history_note,   // a longer caption of a history (a hint in brackets, the designer's own heading)
};

constexpr const char* kProperty = "size_role";

inline const char* name(SizeRole role) {
    switch (role) {
        case SizeRole::heading:
            return "heading";
        case SizeRole::field_title:
            return "field_title";
        case SizeRole::history_title:
            return "history_title";
        case SizeRole::history_note:
            return "history_note";
    }
    return "";
}

// A plain property, so setting it changes no sheet's match and no look.
template <typename W>
W* marked(W* widget, SizeRole role) {
    widget->setProperty(kProperty, QString::fromLatin1(name(role)));
    return widget;
}

inline std::optional<SizeRole> of(const QWidget* widget) {
    const QString value = widget->property(kProperty).toString();
    for (SizeRole role :
         {SizeRole::heading, SizeRole::field_title, SizeRole::history_title, SizeRole::history_note})
        if (value == QLatin1String(name(role)))
            return role;
    return std::nullopt;
}

}  // namespace size_roles
