/*
 * Registers a builder under the key realtime_design_page that creates a new realtime design page
 * for a given main window.
 */
#include "ui/studios/realtime_design/register.h"

#include "ui/designer/main_window.h"
#include "ui/designer/page_builders.h"
#include "ui/studios/realtime_design/realtime_design_page.h"

namespace realtime_design_pages {

void register_pages() {
    page_builders::set(QStringLiteral("realtime_design_page"),
                       [](MainWindow& window) -> QWidget* { return new RealtimeDesignPage(window); });
}

}  // namespace realtime_design_pages
