/*
 * Reports the platform the build targets, chosen by Qt's compile-time macros, unless a test has
 * stored an override in g_override. os() reads the override first, and is_windows and is_macos
 * both go through os().
 */
#include "core/platform.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace platform {
namespace {
std::optional<Os> g_override;

Os real_os() {
#if defined(Q_OS_WIN)
    return Os::Windows;
#elif defined(Q_OS_MACOS)
    return Os::MacOS;
#else
    return Os::Other;
#endif
}
}  // namespace

Os os() {
    return g_override.value_or(real_os());
}
bool is_windows() {
    return os() == Os::Windows;
}
bool is_macos() {
    return os() == Os::MacOS;
}
void set_os_for_testing(std::optional<Os> value) {
    g_override = value;
}

bool force_windows_ui() {
    // Read on each call, so a change to the environment counts at once, and " TRUE " also matches.
    const QString v = QString::fromLocal8Bit(qgetenv("FORCE_WINDOWS_UI")).trimmed().toLower();
    return v == QLatin1String("1") || v == QLatin1String("on") || v == QLatin1String("yes") ||
           v == QLatin1String("true");
}

bool windows_profile() {
    return is_windows() || force_windows_ui();
}

}  // namespace platform
