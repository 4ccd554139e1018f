#include "ui/studios/kit/feature_page.h"

#include "ui/designer/session.h"

FeaturePage::FeaturePage(Session& session, const QString& object_name)
    : TwoPanelPage(session.host(), object_name) {}
