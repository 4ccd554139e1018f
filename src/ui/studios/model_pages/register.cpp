/*
 * Registers three page builders with page_builders under fixed names. Each is a lambda that
 * creates a new page for the main window it is given.
 */
#include "ui/studios/model_pages/register.h"

#include "ui/designer/page_builders.h"
#include "ui/studios/model_pages/custom_model_page.h"
#include "ui/studios/model_pages/garment_extract_page.h"
#include "ui/studios/model_pages/virtual_tryon_page.h"

namespace model_pages {

// Must run before the page table looks up any of these three names. Each call of a builder returns
// a fresh page.
void register_pages() {
    page_builders::set(QStringLiteral("virtual_tryon_page"),
                       [](MainWindow& window) -> QWidget* { return new VirtualTryonPage(window); });
    page_builders::set(QStringLiteral("custom_model_page"),
                       [](MainWindow& window) -> QWidget* { return new CustomModelPage(window); });
    page_builders::set(QStringLiteral("garment_extract_page"),
                       [](MainWindow& window) -> QWidget* { return new GarmentExtractPage(window); });
}

}  // namespace model_pages
