#!/usr/bin/env bash
# Takes screenshots of the sign-in window under Xvfb, in both size profiles (normal and
# FORCE_WINDOWS_UI=1), on each of its pages.
#   scripts/screenshot-login.sh [OUT_DIR] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshots/login}"
build="${2:-build/default}"
mkdir -p "$out"

command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is missing; run scripts/install-deps.sh" >&2; exit 1; }
cmake --build "$build" --target login_screenshot >/dev/null
shooter="$build/tests/login_screenshot"

# No session bus: the program must not reach a real credential store.
unset DBUS_SESSION_BUS_ADDRESS
for profile in normal windows; do
  for page in login sms register forgot; do
    if [ "$profile" = windows ]; then force=1; else force=; fi
    FORCE_WINDOWS_UI="$force" QT_QPA_PLATFORM=xcb \
      xvfb-run -a -s "-screen 0 1920x1200x24" "$shooter" "$out/login-$profile-$page.png" "$page"
  done
done
