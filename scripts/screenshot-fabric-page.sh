#!/usr/bin/env bash
# Pictures of the fabric replace page (filled, both profiles) and of every other feature page, under Xvfb.
# The fabric page also laid out as on Windows and with its left panel scrolled to the fabric block and its end.
# Usage: scripts/screenshot-fabric-page.sh [output folder]   (BUILD_DIR picks the build, default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${BUILD_DIR:-build/default}"
out="${1:-$build/screenshots}"
mkdir -p "$out"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset default >/dev/null
fi
cmake --build "$build" --target studios_screenshot -j "$(nproc)" >/dev/null
tool="$build/tools/studios_screenshot"

shoot() {
  local name="$1"; shift
  xvfb-run -a -s "-screen 0 1920x1200x24" env -u QT_QPA_PLATFORM "$@" "$out/$name.png"
  echo "$out/$name.png"
}

shoot fabric-page-default "$tool"
shoot fabric-page-default-fabric "$tool" --scroll fabric
shoot fabric-page-default-end "$tool" --scroll end
shoot fabric-page-windows-profile env FORCE_WINDOWS_UI=1 "$tool"
shoot fabric-page-windows "$tool" --windows
shoot fabric-page-windows-fabric "$tool" --windows --scroll fabric
shoot fabric-page-windows-end "$tool" --windows --scroll end

# The other feature pages over the same histories.
for key in pattern_replace style_remodel realtime_design virtual_tryon custom_model garment_extract \
           text_to_style style_to_lineart lineart_to_style pattern_extract pattern_export; do
  shoot "page-$key" "$tool" --feature "$key"
done
