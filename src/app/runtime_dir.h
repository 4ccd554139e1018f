#pragma once

#include <QString>

namespace runtime {

// The runtime folder for a platform, the APPDATA value and the home folder.
QString resolve_runtime_dir_for(bool windows, bool macos, const QString& appdata, const QString& home);

// The runtime folder of this process (RUNTIME_DIR).
QString _resolve_runtime_dir();

// Creates the runtime folder and makes it the working directory; false when that failed.
bool prepare_runtime_dir(const QString& dir);

}  // namespace runtime
