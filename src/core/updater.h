#pragma once

#include <QString>
#include <QVariantMap>

#include <array>

// Limits of the one manifest request.
struct UpdateTimeout {
    int connect_ms = 3000;
    int read_ms = 8000;
};

// Asks the update manifest at manifest_url whether a version newer than current_version exists.
// Never throws; every failure is a record with ok false and a reason.
QVariantMap check_for_update(const QString& current_version, const QString& manifest_url,
                             const UpdateTimeout& timeout = UpdateTimeout());

namespace http {
struct Response;
}
// The check's outcome for one manifest reply.
QVariantMap read_update_manifest(const QString& current_version, const http::Response& resp);

// True when remote_version's first three numbers are greater than local_version's.
bool is_newer_version(const QString& remote_version, const QString& local_version);

// The first three runs of digits of a version text ("v1.2.3-beta" -> 1, 2, 3); missing places are 0.
// A run too long for the type saturates at its largest value.
std::array<qint64, 3> _normalize_version(const QString& version);
