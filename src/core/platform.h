#pragma once

#include <optional>

// Which platform the program runs on, with a switch tests use to act as another one.
namespace platform {

enum class Os { Windows, MacOS, Other };

Os os();
bool is_windows();
bool is_macos();

// Tests only: pretend to run on another platform (nullopt restores the real one).
void set_os_for_testing(std::optional<Os> os);

// FORCE_WINDOWS_UI trimmed and lower-cased is one of "1", "on", "yes", "true".
bool force_windows_ui();

// The Windows size profile: the real platform, or forced by FORCE_WINDOWS_UI.
bool windows_profile();

}  // namespace platform
