/*
 * Maps each feature to a newly built page widget that is handed the shared session, library and
 * sizes, and billing for most pages. make_pages walks the feature catalogue and stores one entry
 * per listed feature under that feature, with null where the window builds the page itself.
 */
#include "ui/studios/make_pages.h"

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

QWidget* make_page(Feature feature, Session& session, Library& library, Billing& billing,
                   const Sizes& sizes) {
    // No default: a feature added without its page is a build error (-Werror=switch).
    switch (feature) {
        case Feature::fabric_replace:
            return new FabricReplacePage(session, library, billing, sizes);
        case Feature::pattern_replace:
            return new PrintReplacePage(session, library, billing, sizes);
        case Feature::text_to_style:
            return new TextToStylePage(session, library, billing, sizes);
        case Feature::pattern_extract:
            return new PatternExtractPage(session, library, billing, sizes);
        case Feature::garment_extract:
            return new GarmentExtractPage(session, library, billing, sizes);
        case Feature::style_to_lineart:
            return new StyleLineartPage(session, library, billing, sizes);
        case Feature::lineart_to_style:
            return new LineartToStylePage(session, library, billing, sizes);
        case Feature::pattern_export:
            // Pattern export and realtime design are built without Billing, the only two shown
            // cases that leave it out.
            return new PatternExportPage(session, library, sizes);
        case Feature::realtime_design:
            return new RealtimeDesignPage(session, library, sizes);
        case Feature::style_remodel:
            return new StyleRemodelPage(session, library, billing, sizes);
        case Feature::custom_model:
            return new CustomModelPage(session, library, billing, sizes);
        case Feature::virtual_tryon:
            return new VirtualTryonPage(session, library, billing, sizes);
        // The window builds its own.
        case Feature::home:
        case Feature::my:
        case Feature::library:
        case Feature::pattern_library:
        case Feature::lineart_library:
            // Null tells the caller to leave this slot to the window rather than to a studio page.
            return nullptr;
    }
    // Only a Feature value outside the named cases can get here, such as an integer cast to the
    // enum; the return keeps a value on every path.
    Q_UNREACHABLE();
    return nullptr;
}

FeaturePages make_pages(Session& session, Library& library, Billing& billing, const Sizes& sizes) {
    FeaturePages pages;
    // Entries come in catalogue order, and null results are stored too, so every catalogued
    // feature has a key in the returned map.
    for (const feature_catalogue::FeatureInfo& info : feature_catalogue::features())
        pages[info.feature] = make_page(info.feature, session, library, billing, sizes);
    return pages;
}

}  // namespace studios
