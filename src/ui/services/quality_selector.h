#pragma once

#include "ui/common/theme.h"

#include <QString>

class QButtonGroup;
class QHBoxLayout;
class QObject;

namespace designer {

// The 2K/4K choice of the generation pages: an exclusive group and the row that holds its two buttons.
struct QualitySelector {
    QButtonGroup* group = nullptr;
    QHBoxLayout* row = nullptr;
};

// The group is owned by `owner`; the row (and with it the buttons) by whatever layout it is added to.
QualitySelector _create_quality_selector(QObject* owner, theme::Role accent_color = theme::Role::accent);

// The checked button's quality_key; "2k" without a group, a checked button or a key.
QString _selected_quality(const QButtonGroup* button_group);

}  // namespace designer
