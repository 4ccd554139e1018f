#pragma once

#include "ui/services/page_events.h"
#include "ui/studios/kit/two_panel_page.h"

class Session;

// A feature page of the stack, built under the session's host. Navigation calls `shown()` when it shows
// the page.
class FeaturePage : public TwoPanelPage, public PageEvents {
    Q_OBJECT
  public:
    FeaturePage(Session& session, const QString& object_name);
};
