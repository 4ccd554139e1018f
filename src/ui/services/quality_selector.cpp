/*
 * Builds the two-button 2K/4K quality choice and reads the chosen key back.
 * _create_quality_selector makes an exclusive group owned by the caller's object and a row layout.
 * It gives each button its text, accent and a quality_key property, and checks the first button.
 * _selected_quality later reads that property from whichever button is checked, falling back to
 * the 2K key.
 */
#include "ui/services/quality_selector.h"
#include "ui/common/accessible.h"

#include "ui/common/theme.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVariant>

namespace designer {

QualitySelector _create_quality_selector(QObject* owner, theme::Role accent_color) {
    QualitySelector selector;
    selector.group = new QButtonGroup(owner);
    // Exclusive, so checking one button unchecks the other and at most one key can be read back.
    selector.group->setExclusive(true);
    selector.row = new QHBoxLayout;
    selector.row->setSpacing(12);

    const struct {
        const char* text;
        const char* key;
    } options[] = {{"2K", "2k"}, {"4K", "4k"}};
    // Group ids follow the options' order, 0 for 2K and 1 for 4K, and id 0 is the one checked at
    // start.
    int id = 0;
    for (const auto& option : options) {
        auto* button = new QPushButton(QString::fromLatin1(option.text));
        button->setCheckable(true);
        accessible::as_choice(button);
        button->setFixedSize(88, 42);
        theme::set_role(button, QStringLiteral("quality"));
        theme::set_accent(button, accent_color);
        button->setProperty("quality_key", QString::fromLatin1(option.key));
        selector.group->addButton(button, id);
        selector.row->addWidget(button);
        button->setChecked(id == 0);
        ++id;
    }
    selector.row->addStretch();
    return selector;
}

QString _selected_quality(const QButtonGroup* button_group) {
    const QAbstractButton* button = button_group ? button_group->checkedButton() : nullptr;
    const QString key = button ? button->property("quality_key").toString() : QString();
    return key.isEmpty() ? QStringLiteral("2k") : key;
}

}  // namespace designer
