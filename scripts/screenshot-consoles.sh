#!/bin/sh
# Renders the administrator's users and card pages and the supplier's upload page under Xvfb.
# Usage: scripts/screenshot-consoles.sh [build folder] [output folder]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/default"}
out=${2:-"$build/screenshots/consoles"}

cmake --build "$build" --target console_screenshots
program=$(find "$build" -type f -name console_screenshots -perm -u+x | head -n 1)
[ -n "$program" ] || { echo "console_screenshots was not built" >&2; exit 1; }

mkdir -p "$out"
# A real X server (not the offscreen platform), so fonts and styles render as on a desktop.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" "$program" "$out"
echo "screenshots in $out"
