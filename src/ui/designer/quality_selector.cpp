/*
 * Builds the exclusive 2K/4K toggle row that a designer page places, and reads back which quality
 * key is chosen. The button group is parented to the given owner, while the row layout is returned
 * unparented, so the caller must add it to a layout or widget, and the buttons are owned through
 * that. Each button carries its key in the "quality_key" property, which _selected_quality reads
 * from the checked button.
 */
#include "ui/designer/quality_selector.h"
#include "ui/common/style_sheets.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVariant>

namespace designer {

QualitySelector _create_quality_selector(QObject* owner, const QString& accent_color) {
    QualitySelector selector;
    selector.group = new QButtonGroup(owner);
    selector.group->setExclusive(true);
    selector.row = new QHBoxLayout;
    selector.row->setSpacing(12);

    // QString::arg replaces every %1, so the accent colour fills both the checked background and
    // the checked border.
    const QString style = QStringLiteral(
                              "QPushButton { background: #FAFAFA; color: #1D1D1F; border: 1px solid #E0D7EA;"
                              " border-radius: 10px; font-size: 17px; font-weight: 600; }"
                              "QPushButton:hover { background: #F6F1FA; }"
                              "QPushButton:checked { background: %1; border: 1px solid %1; color: white; }")
                              .arg(accent_color);
    const struct {
        const char* text;
        const char* key;
    } options[] = {{"2K", "2k"}, {"4K", "4k"}};
    int id = 0;
    for (const auto& option : options) {
        auto* button = new QPushButton(QString::fromLatin1(option.text));
        button->setCheckable(true);
        button->setFixedSize(88, 42);
        style_sheets::set_own(button, style);
        // Callers get the key, not the label: checking "4K" yields "4k".
        button->setProperty("quality_key", QString::fromLatin1(option.key));
        selector.group->addButton(button, id);
        selector.row->addWidget(button);
        // Only id 0 starts checked, so the row opens on 2K.
        button->setChecked(id == 0);
        ++id;
    }
    selector.row->addStretch();
    return selector;
}

QString _selected_quality(const QButtonGroup* button_group) {
    const QAbstractButton* button = button_group ? button_group->checkedButton() : nullptr;
    const QString key = button ? button->property("quality_key").toString() : QString();
    // A null group, no checked button or an empty key all fall back to "2k", the first option.
    return key.isEmpty() ? QStringLiteral("2k") : key;
}

}  // namespace designer
