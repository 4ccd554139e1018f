/*
 * Registers a builder under the key fabric_replace_page that creates a new fabric replacement page
 * for a given main window.
 */
#include "ui/studios/studio_pages.h"

#include "ui/designer/main_window.h"
#include "ui/designer/page_builders.h"
#include "ui/studios/fabric_replace/fabric_replace_page.h"

namespace studio_pages {

void register_pages() {
    page_builders::set(QStringLiteral("fabric_replace_page"),
                       [](MainWindow& window) -> QWidget* { return new FabricReplacePage(window); });
}

}  // namespace studio_pages
