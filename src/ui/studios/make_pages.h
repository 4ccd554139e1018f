#pragma once

#include "ui/designer/feature_pages.h"

class Workspace;

namespace studios {

// The page of one feature, built on the workspace under its host; null for the window's own pages.
QWidget* make_page(Feature feature, Workspace& workspace);
// Every feature's page, built in the catalogue's order.
FeaturePages make_pages(Workspace& workspace);

}  // namespace studios
