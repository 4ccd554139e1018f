#pragma once

#include "ui/designer/feature_pages.h"

class Workspace;

namespace studios {

// The page of one feature, built on the workspace under its host.
QWidget* make_page(Feature feature, Workspace& workspace);
// Every feature's page, built in the order of kFeatures.
FeaturePages make_pages(Workspace& workspace);

}  // namespace studios
