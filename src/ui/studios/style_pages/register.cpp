/*
 * Registers a builder with page_builders for each of the three style pages. Each builder is keyed
 * by the same name the page passes to FeaturePage, so the designer window can create any of these
 * pages from that name alone.
 */
#include "ui/studios/style_pages/register.h"

#include "ui/designer/main_window.h"
#include "ui/designer/page_builders.h"
#include "ui/studios/style_pages/lineart_to_style_page.h"
#include "ui/studios/style_pages/style_lineart_page.h"
#include "ui/studios/style_pages/text_to_style_page.h"

namespace style_pages {

// Each lambda makes a new page on every call.
void register_pages() {
    page_builders::set(QStringLiteral("text_to_style_page"),
                       [](MainWindow& window) -> QWidget* { return new TextToStylePage(window); });
    page_builders::set(QStringLiteral("style_lineart_page"),
                       [](MainWindow& window) -> QWidget* { return new StyleLineartPage(window); });
    page_builders::set(QStringLiteral("lineart_to_style_page"),
                       [](MainWindow& window) -> QWidget* { return new LineartToStylePage(window); });
}

}  // namespace style_pages
