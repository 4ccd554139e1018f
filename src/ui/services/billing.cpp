/*
 * Builds the billing parts from one session; the setting lambdas hold the session by reference, so
 * the session must outlive this object.
 */
#include "ui/services/billing.h"

#include "ui/services/session.h"

Billing::Billing(Session& session)
    : charges(session),
      strategy(
          session.db, session.user_id,
          [&session](const QString& key, const QString& dflt) { return session._get_setting(key, dflt); },
          [&session](const QString& key, const QString& value) { return session._set_setting(key, value); }),
      generations(session, charges) {}
