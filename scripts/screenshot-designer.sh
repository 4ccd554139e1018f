#!/usr/bin/env bash
# Pictures of the designer window under Xvfb, in both size profiles (and laid out as on Windows).
# Usage: scripts/screenshot-designer.sh [output folder]   (BUILD_DIR picks the build, default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${BUILD_DIR:-build/default}"
out="${1:-$build/screenshots}"
mkdir -p "$out"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset default >/dev/null
fi
cmake --build "$build" --target designer_screenshot -j "$(nproc)" >/dev/null
tool="$build/tools/designer_screenshot"

shoot() {
  local name="$1"; shift
  xvfb-run -a -s "-screen 0 1920x1200x24" env -u QT_QPA_PLATFORM "$@" "$out/$name.png"
  echo "$out/$name.png"
}

shoot designer-default "$tool"
shoot designer-default-menu "$tool" --menu
shoot designer-default-page "$tool" --page fabric_replace
shoot designer-windows-profile env FORCE_WINDOWS_UI=1 "$tool"
shoot designer-windows-profile-page env FORCE_WINDOWS_UI=1 "$tool" --page style_remodel
shoot designer-windows "$tool" --windows
