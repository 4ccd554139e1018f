/*
 * Builds a feature page as a two-panel page under the session's host.
 */
#include "ui/studios/kit/feature_page.h"

#include "ui/services/session.h"

FeaturePage::FeaturePage(Session& session, const QString& object_name)
    : TwoPanelPage(session.host(), object_name) {}
