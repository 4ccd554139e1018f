#pragma once

#include <QVariantMap>

class QString;

// Size profile of the sign-in window and its token table of font and control sizes.
namespace login_ui {

// The trimmed, lower-cased text is one of "1", "on", "yes", "true".
bool _truthy(const QString& value);

// The Windows size profile: the real platform is Windows, or FORCE_WINDOWS_UI is set. Asked anew each call.
bool is_windows();

// The real platform only; FORCE_WINDOWS_UI does not count.
bool real_windows();

// A fresh table of the 17 tokens of the profile in force.
QVariantMap ui_tokens();

}  // namespace login_ui
