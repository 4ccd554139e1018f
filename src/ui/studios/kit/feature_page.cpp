#include "ui/studios/kit/feature_page.h"

#include "ui/designer/workspace.h"

FeaturePage::FeaturePage(Workspace& workspace, const QString& object_name)
    : TwoPanelPage(workspace.host(), object_name) {
    workspace.add_page(this, this);
}
