#pragma once

#include <QMetaType>
#include <QString>
#include <vector>

// The seventeen pages of the designer window's stack; each value is the page's stack index.
enum class Feature {
    home = 0,
    my = 1,
    fabric_replace = 2,
    pattern_replace = 3,
    library = 4,
    text_to_style = 5,
    pattern_extract = 6,
    pattern_library = 7,
    style_to_lineart = 8,
    lineart_to_style = 9,
    pattern_export = 10,
    realtime_design = 11,
    garment_extract = 12,
    style_remodel = 13,
    lineart_library = 14,
    custom_model = 15,
    virtual_tryon = 16,
};

// Carried by signals (a page's input offered to another).
Q_DECLARE_METATYPE(Feature)

namespace feature_catalogue {

constexpr int kPageCount = 17;

// Everything the window knows about one page: where it sits, how it is reached, what it is called,
// and its home card. Navigation tells the page itself that it is shown.
struct FeatureInfo {
    Feature feature;
    // The page name (sidebar) or feature key (home card) that reaches it.
    QString key;
    QString object_name;
    QString title;
    // Reached by switch_page with `key`.
    bool by_page_name;
    // Has a home card, which reaches it by on_feature_clicked with `key`.
    bool home_card;
    QString icon;
    QString blurb;

    int index() const { return static_cast<int>(feature); }
};

// All pages, in the order the window builds them, which is not the stack order: its own two, the
// feature pages, then the libraries. The home cards follow the same order.
const std::vector<FeatureInfo>& features();
const FeatureInfo& info(Feature feature);
// The page that switch_page reaches by this name, else null.
const FeatureInfo* by_page_name(const QString& page_name);
// The page that a home card reaches by this feature key, else null.
const FeatureInfo* by_feature_key(const QString& feature_key);
// The pages with a home card, in the order of the home page's grid.
std::vector<const FeatureInfo*> home_cards();

}  // namespace feature_catalogue
