#pragma once

#include <QAccessible>
#include <QString>
#include <functional>

class QAbstractButton;
class QLabel;
class QWidget;

// How our own controls speak to a screen reader through Qt's accessibility: the custom widgets that act
// as buttons get a button's role and press action, and fields take their names from the labels beside
// them, so every control that takes focus is named by a text the window already shows.
namespace accessible {

struct ButtonSpeech {
    // The default action (a screen reader's "press", and what Enter and Space do).
    std::function<void()> press;
    // Set for an entry that shows a mark (a sidebar entry): the mark as the checked state.
    std::function<bool()> checked;
    // Spoken as the control's value, when set (an upload area's picture).
    std::function<QString()> value;
    // The name when neither an accessible name nor a label gives one.
    std::function<QString()> name;
    QAccessible::Role role = QAccessible::Button;
};

// `widget` speaks as a push button whose default action is `press`, and with `checked` as one that shows a
// mark. The rest of what it says may be set on the speech returned, which lives as long as the widget.
ButtonSpeech& speak_as_button(QWidget* widget, std::function<void()> press,
                              std::function<bool()> checked = {});

// A checkable button that stands for one choice of several (an option, a tab): it speaks as a radio
// button or a tab, and a screen reader's press clicks it as a person does, so what the click sets up
// follows (Qt's own toggle would only flip the mark).
void as_choice(QAbstractButton* button, QAccessible::Role role = QAccessible::RadioButton);

// `label` names `field`: it becomes the label's buddy, and the field takes the label's text as its name
// (a screen reader finds a buddy only among the field's siblings).
void label_field(QLabel* label, QWidget* field);

// The name for a control that shows no text of its own; `description` when given says what it does.
void name(QWidget* widget, const QString& name, const QString& description = QString());

}  // namespace accessible
