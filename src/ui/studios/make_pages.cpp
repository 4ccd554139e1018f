#include "ui/studios/make_pages.h"

#include "ui/designer/workspace.h"
#include "ui/studios/fabric_replace/fabric_replace_page.h"
#include "ui/studios/model_pages/custom_model_page.h"
#include "ui/studios/model_pages/garment_extract_page.h"
#include "ui/studios/model_pages/virtual_tryon_page.h"
#include "ui/studios/pattern_pages/pattern_export_page.h"
#include "ui/studios/pattern_pages/pattern_extract_page.h"
#include "ui/studios/print_replace/print_replace_page.h"
#include "ui/studios/realtime_design/realtime_design_page.h"
#include "ui/studios/style_pages/lineart_to_style_page.h"
#include "ui/studios/style_pages/style_lineart_page.h"
#include "ui/studios/style_pages/text_to_style_page.h"
#include "ui/studios/style_remodel/style_remodel_page.h"

namespace studios {

QWidget* make_page(Feature feature, Workspace& workspace) {
    // No default: a feature added without its page is a build error (-Werror=switch).
    switch (feature) {
        case Feature::fabric_replace:
            return new FabricReplacePage(workspace);
        case Feature::pattern_replace:
            return new PrintReplacePage(workspace);
        case Feature::text_to_style:
            return new TextToStylePage(workspace);
        case Feature::pattern_extract:
            return new PatternExtractPage(workspace);
        case Feature::garment_extract:
            return new GarmentExtractPage(workspace);
        case Feature::style_to_lineart:
            return new StyleLineartPage(workspace);
        case Feature::lineart_to_style:
            return new LineartToStylePage(workspace);
        case Feature::pattern_export:
            return new PatternExportPage(workspace);
        case Feature::realtime_design:
            return new RealtimeDesignPage(workspace);
        case Feature::style_remodel:
            return new StyleRemodelPage(workspace);
        case Feature::custom_model:
            return new CustomModelPage(workspace);
        case Feature::virtual_tryon:
            return new VirtualTryonPage(workspace);
        // The window builds its own.
        case Feature::home:
        case Feature::my:
        case Feature::library:
        case Feature::pattern_library:
        case Feature::lineart_library:
            return nullptr;
    }
    Q_UNREACHABLE();
    return nullptr;
}

FeaturePages make_pages(Workspace& workspace) {
    FeaturePages pages;
    for (const feature_catalogue::FeatureInfo& info : feature_catalogue::features())
        pages[info.feature] = make_page(info.feature, workspace);
    return pages;
}

}  // namespace studios
