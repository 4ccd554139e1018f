#include "ui/common/accessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>
#include <QWidget>

namespace accessible {

namespace {

// Held by the widget as a child, so it lives and dies with it and the factory finds it.
class Speech : public QObject {
  public:
    Speech(QWidget* owner, ButtonSpeech s) : QObject(owner), speech(std::move(s)) {}
    ButtonSpeech speech;
};

Speech* speech_of(QObject* o) {
    for (QObject* child : o->children())
        if (auto* s = dynamic_cast<Speech*>(child))
            return s;
    return nullptr;
}

class ButtonInterface : public QAccessibleWidget {
  public:
    explicit ButtonInterface(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}

    QAccessible::Role role() const override {
        Speech* sp = speech_of(object());
        return sp ? sp->speech.role : QAccessible::Button;
    }

    QString text(QAccessible::Text t) const override {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty()) {
            if (Speech* sp = speech_of(object()); sp && sp->speech.name)
                s = sp->speech.name();
            else if (auto* b = qobject_cast<QAbstractButton*>(widget()))
                s = b->text();
        }
        if (t == QAccessible::Value && s.isEmpty())
            if (Speech* sp = speech_of(object()); sp && sp->speech.value)
                s = sp->speech.value();
        return s;
    }

    QAccessible::State state() const override {
        QAccessible::State st = QAccessibleWidget::state();
        if (Speech* sp = speech_of(object()); sp && sp->speech.checked) {
            st.checkable = true;
            st.checked = sp->speech.checked();
        }
        return st;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        Speech* sp = speech_of(object());
        if (sp && sp->speech.press && widget()->isEnabled())
            sp->speech.press();
    }

    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction())
            return {QStringLiteral("Space"), QStringLiteral("Return")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }
};

QAccessibleInterface* button_factory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType() || !speech_of(object))
        return nullptr;
    return new ButtonInterface(static_cast<QWidget*>(object));
}

QString plain(const QString& text) {
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

// "款式描述*" names the field "款式描述": the star only marks it required.
QString without_marks(QString text) {
    text = text.simplified();
    while (text.endsWith(QLatin1Char('*')) || text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(0xFF1A)))
        text.chop(1);
    return text.trimmed();
}

}  // namespace

ButtonSpeech& speak_as_button(QWidget* widget, std::function<void()> press, std::function<bool()> checked) {
    static const bool installed = [] {
        QAccessible::installFactory(button_factory);
        return true;
    }();
    Q_UNUSED(installed);
    delete speech_of(widget);
    ButtonSpeech speech;
    speech.press = std::move(press);
    speech.checked = std::move(checked);
    auto* held = new Speech(widget, std::move(speech));
    // A base class's constructor may have made the plain interface already (setting a button's text does
    // while a screen reader listens): it goes, and the next query makes this one.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget))
        if (!dynamic_cast<ButtonInterface*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    return held->speech;
}

void as_choice(QAbstractButton* button, QAccessible::Role role) {
    ButtonSpeech& speech = speak_as_button(
        button, [button] { button->click(); }, [button] { return button->isChecked(); });
    speech.role = role;
}

void label_field(QLabel* label, QWidget* field) {
    if (!label || !field)
        return;
    label->setBuddy(field);
    // Labels are often made before their layout gives them a parent, and some end up in another one.
    if (field->accessibleName().isEmpty())
        field->setAccessibleName(without_marks(plain(label->text())));
    // An editable combo box takes the typing in a field of its own, which Tab reaches.
    if (auto* combo = qobject_cast<QComboBox*>(field); combo && combo->lineEdit())
        if (combo->lineEdit()->accessibleName().isEmpty())
            combo->lineEdit()->setAccessibleName(field->accessibleName());
}

void name(QWidget* widget, const QString& name, const QString& description) {
    widget->setAccessibleName(name);
    if (!description.isEmpty())
        widget->setAccessibleDescription(description);
}

}  // namespace accessible
