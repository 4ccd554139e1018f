#pragma once

#include <QString>
#include <QVariantMap>

// Asks the update manifest at manifest_url whether a version newer than current_version exists.
// Never throws; every failure is a record with ok false and a reason.
QVariantMap check_for_update(const QString& current_version, const QString& manifest_url);
