#!/usr/bin/env bash
# Pictures of the fabric replace page (filled, both profiles) and of every other feature page, under Xvfb.
# The fabric page also laid out as on Windows and with its left panel scrolled to the fabric block and its end.
# Usage: scripts/screenshot-fabric-page.sh [output folder]   (BUILD_DIR picks the build, default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/screenshot-common.sh
screenshot_setup studios_screenshot "${1:-}"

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
