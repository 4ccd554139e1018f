#pragma once

#include <array>
#include <cstddef>

class QWidget;

// The generation features whose pages are built on the workspace, in the order the window builds them.
enum class Feature {
    fabric_replace,
    pattern_replace,
    text_to_style,
    pattern_extract,
    garment_extract,
    style_to_lineart,
    lineart_to_style,
    pattern_export,
    realtime_design,
    style_remodel,
    custom_model,
    virtual_tryon,
};

constexpr std::array<Feature, 12> kFeatures = {
    Feature::fabric_replace,  Feature::pattern_replace,  Feature::text_to_style,    Feature::pattern_extract,
    Feature::garment_extract, Feature::style_to_lineart, Feature::lineart_to_style, Feature::pattern_export,
    Feature::realtime_design, Feature::style_remodel,    Feature::custom_model,     Feature::virtual_tryon,
};

// One page per feature.
class FeaturePages {
  public:
    QWidget*& operator[](Feature feature) { return pages_[static_cast<std::size_t>(feature)]; }
    QWidget* operator[](Feature feature) const { return pages_[static_cast<std::size_t>(feature)]; }

  private:
    std::array<QWidget*, kFeatures.size()> pages_{};
};
