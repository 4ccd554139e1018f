#!/usr/bin/env bash
# Pictures of the designer's own page and the three libraries, filled with sample entries, under Xvfb.
# Usage: scripts/screenshot-my-page.sh [output folder]   (BUILD_DIR picks the build, default build/default)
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

shoot my-page "$tool" --entries --page my
shoot my-page-empty "$tool" --page my
shoot production-library "$tool" --entries --page library
shoot production-library-empty "$tool" --page library
shoot lineart-library "$tool" --entries --page lineart_library
shoot pattern-library "$tool" --entries --page pattern_library
shoot my-page-windows-profile env FORCE_WINDOWS_UI=1 "$tool" --entries --page my
