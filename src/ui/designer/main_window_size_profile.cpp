#include "ui/designer/main_window.h"

#include "core/platform.h"
#include "ui/designer/size_profile.h"
#include "ui/widgets/drag_drop_upload_area.h"

bool MainWindow::_should_apply_windows_profile() const {
    return size_profile::windows_profile();
}

bool MainWindow::_is_win() const {
    return platform::is_windows();
}

double MainWindow::_ui_scale() const {
    // Anew at each use, so a dialog opened later follows the window's width at that moment.
    return size_profile::ui_scale(_should_apply_windows_profile(), width());
}

int MainWindow::_ui_w(double value) const {
    return size_profile::scaled(value, _ui_scale());
}

int MainWindow::_ui_h(double value) const {
    return size_profile::scaled(value, _ui_scale());
}

QSize MainWindow::_ui_s(double value) const {
    const int side = size_profile::scaled(value, _ui_scale());
    return QSize(side, side);
}

int MainWindow::_left_panel_w(double base) const {
    return size_profile::left_panel_width(_should_apply_windows_profile(), base);
}

void MainWindow::_apply_windows_layout_profile() {
    size_profile::apply_windows_layout_profile(this, sidebar, top_bar);
}

void MainWindow::_retune_windows_typography() {
    size_profile::retune_windows_typography(this);
}

void MainWindow::_shrink_feature_page_fonts() {
    size_profile::shrink_feature_page_fonts(this);
}

void MainWindow::_enlarge_peer_field_titles() {
    size_profile::enlarge_peer_field_titles(this);
}

void MainWindow::_increase_upload_hints_except_tryon(int delta) {
    size_profile::increase_upload_hints(this, delta, {virtual_tryon_style_area, virtual_tryon_second_area});
}
