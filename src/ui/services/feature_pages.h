#pragma once

#include "ui/services/feature_catalogue.h"

#include <array>
#include <cstddef>

class QWidget;

// One page per stack place; the window's own stay empty here.
class FeaturePages {
  public:
    QWidget*& operator[](Feature feature) { return pages_[static_cast<std::size_t>(feature)]; }
    QWidget* operator[](Feature feature) const { return pages_[static_cast<std::size_t>(feature)]; }

  private:
    std::array<QWidget*, feature_catalogue::kPageCount> pages_{};
};
