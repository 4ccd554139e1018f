/*
 * Registers a builder under the name style_remodel_page that creates the style remodel page for a
 * given main window.
 */
#include "ui/studios/style_remodel/register.h"

#include "ui/designer/main_window.h"
#include "ui/designer/page_builders.h"
#include "ui/studios/style_remodel/style_remodel_page.h"

namespace style_remodel_pages {

void register_pages() {
    page_builders::set(QStringLiteral("style_remodel_page"),
                       [](MainWindow& window) -> QWidget* { return new StyleRemodelPage(window); });
}

}  // namespace style_remodel_pages
