#include "core/updater.h"

QVariantMap check_for_update(const QString& current_version, const QString& manifest_url) {
    Q_UNUSED(manifest_url);
    return {{QStringLiteral("ok"), false},
            {QStringLiteral("reason"), QStringLiteral("network_error")},
            {QStringLiteral("current_version"), current_version}};
}
