/*
 * Chooses the per-user runtime folder from the platform, the APPDATA value and the home folder,
 * then creates it and makes it the working directory.
 */
#include "app/runtime_dir.h"

#include "core/platform.h"

#include <QDir>

namespace runtime {

QString resolve_runtime_dir_for(bool windows, bool macos, const QString& appdata, const QString& home) {
    // Windows is checked before macos, so it wins if both are true. An empty APPDATA falls back to
    // the home folder.
    if (windows)
        return QDir(appdata.isEmpty() ? home : appdata).filePath(QStringLiteral("QovaAI"));
    if (macos)
        return QDir(home).filePath(QStringLiteral("Library/Application Support/QovaAI"));
    return QDir(home).filePath(QStringLiteral(".qova_ai"));
}

QString _resolve_runtime_dir() {
    return resolve_runtime_dir_for(platform::is_windows(), platform::is_macos(),
                                   QString::fromLocal8Bit(qgetenv("APPDATA")), QDir::homePath());
}

bool prepare_runtime_dir(const QString& dir) {
    // The working directory is changed only after the folder exists.
    return QDir().mkpath(dir) && QDir::setCurrent(dir);
}

}  // namespace runtime
