#!/bin/sh
# Under Xvfb on a 1920 x 1080 screen: every page of every window at the window's minimum size, plain and
# Windows profile, opened through the controller with the global style sheet (<out>/plain, <out>/windows);
# and the console pages filled with sample rows (<out>/consoles).
# Usage: scripts/screenshot-pages.sh [build folder] [output folder]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/default"}
out=${2:-"$build/screenshots/pages"}

cmake --build "$build" --target page_screenshots console_screenshots
for tool in page_screenshots:. console_screenshots:consoles; do
  name=${tool%%:*}
  program=$(find "$build" -type f -name "$name" -perm -u+x | head -n 1)
  [ -n "$program" ] || { echo "$name was not built" >&2; exit 1; }
  mkdir -p "$out/${tool#*:}"
  # A real X server (not the offscreen platform), so fonts and styles render as on a desktop.
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" "$program" "$out/${tool#*:}"
done
echo "screenshots in $out"
