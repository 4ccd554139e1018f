/*
 * Registers two builders with page_builders under fixed name strings, each making a new pattern
 * page for the MainWindow it is handed.
 */
#include "ui/studios/pattern_pages/register.h"

#include "ui/designer/main_window.h"
#include "ui/designer/page_builders.h"
#include "ui/studios/pattern_pages/pattern_export_page.h"
#include "ui/studios/pattern_pages/pattern_extract_page.h"

namespace pattern_pages {

void register_pages() {
    // Each builder call makes a fresh page, and the string is its key in page_builders.
    page_builders::set(QStringLiteral("pattern_extract_page"),
                       [](MainWindow& window) -> QWidget* { return new PatternExtractPage(window); });
    page_builders::set(QStringLiteral("pattern_export_page"),
                       [](MainWindow& window) -> QWidget* { return new PatternExportPage(window); });
}

}  // namespace pattern_pages
