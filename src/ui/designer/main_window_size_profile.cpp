/*
 * Forwards the window's size and typography adjustments to size_profile. It passes the window and,
 * for the layout profile, its sidebar and top bar.
 */
#include "ui/designer/main_window.h"

#include "ui/services/size_profile.h"
#include "ui/widgets/drag_drop_upload_area.h"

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
    // The try-on page's two areas keep their hints.
    QList<const QWidget*> tryon_areas;
    // Without a try-on page the exclusion list stays empty, so no upload area is passed to be
    // skipped.
    if (virtual_tryon_page)
        for (const DragDropUploadArea* area : virtual_tryon_page->findChildren<DragDropUploadArea*>())
            tryon_areas << area;
    size_profile::increase_upload_hints(this, delta, tryon_areas);
}
