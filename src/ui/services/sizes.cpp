/*
 * Gives a page builder sizes scaled to its host widget's current width, reading the profile flag
 * from the platform at each call. The width, height and square helpers all share one scale.
 */
#include "ui/services/sizes.h"

#include "core/platform.h"
#include "ui/common/theme.h"
#include "ui/services/size_profile.h"

#include <QPushButton>
#include <QWidget>

bool Sizes::_should_apply_windows_profile() const {
    return size_profile::windows_profile();
}

bool Sizes::_is_win() const {
    return platform::is_windows();
}

double Sizes::_ui_scale() const {
    // Anew at each use, so a dialog opened later follows the window's width at that moment.
    return size_profile::ui_scale(_should_apply_windows_profile(), host_->width());
}

int Sizes::_ui_w(double value) const {
    return size_profile::scaled(value, _ui_scale());
}

int Sizes::_ui_h(double value) const {
    return size_profile::scaled(value, _ui_scale());
}

// Square: 40 at scale 0.9 gives 36 by 36.
QSize Sizes::_ui_s(double value) const {
    const int side = size_profile::scaled(value, _ui_scale());
    return QSize(side, side);
}

int Sizes::_left_panel_w(double base) const {
    return size_profile::left_panel_width(_should_apply_windows_profile(), base);
}

void Sizes::_apply_feature_back_button_style(QPushButton* btn) const {
    if (!btn)
        return;
    const bool profile = _should_apply_windows_profile();
    // Example: under the profile at scale 0.9, the 46-pixel side becomes 41.4, rounded to 41.
    const int side = profile ? 46 : 44;
    btn->setText(QStringLiteral("←"));
    btn->setFixedSize(_ui_w(side), _ui_h(side));
    btn->setCursor(Qt::PointingHandCursor);
    theme::set_role(btn, QStringLiteral("back"));
}
