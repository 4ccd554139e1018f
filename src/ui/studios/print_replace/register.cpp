/*
 * Registers a builder under "pattern_replace_page" that makes a PrintReplacePage from the main
 * window it is given.
 */
#include "ui/studios/print_replace/register.h"

#include "ui/designer/main_window.h"
#include "ui/designer/page_builders.h"
#include "ui/studios/print_replace/print_replace_page.h"

namespace print_replace_pages {

void register_pages() {
    page_builders::set(QStringLiteral("pattern_replace_page"),
                       [](MainWindow& window) -> QWidget* { return new PrintReplacePage(window); });
}

}  // namespace print_replace_pages
