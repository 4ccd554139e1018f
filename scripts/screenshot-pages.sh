#!/bin/sh
# Under Xvfb on a 1920 x 1080 screen: every page of every window at the window's minimum and initial size, plain and
# Windows profile, opened through the controller with the global style sheet, with the designer's dialogs,
# a message box and the file chooser (<out>/plain, <out>/windows); the console pages filled with sample rows (<out>/consoles);
# and, under a window manager (openbox), the whole screen with each window at the size it opens at, title
# bar and all (<out>/desktop).
# Usage: scripts/screenshot-pages.sh [build folder] [output folder]
# SCREEN picks the Xvfb screen (default 1920x1080); with QT_SCALE_FACTOR=2 give it twice the size
# (SCREEN=3840x2160) so the windows have the same room in logical pixels.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/default"}
out=${2:-"$build/screenshots/pages"}
screen=${SCREEN:-1920x1080}

cmake --build "$build" --target page_screenshots console_screenshots
find_program() {
  program=$(find "$build" -type f -name "$1" -perm -u+x | head -n 1)
  [ -n "$program" ] || { echo "$1 was not built" >&2; exit 1; }
  echo "$program"
}
for tool in page_screenshots:. console_screenshots:consoles; do
  program=$(find_program "${tool%%:*}")
  mkdir -p "$out/${tool#*:}"
  # A real X server (not the offscreen platform), so fonts and styles render as on a desktop.
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 ${screen}x24" "$program" "$out/${tool#*:}"
done

command -v openbox >/dev/null 2>&1 || { echo "openbox is missing; run scripts/install-deps.sh" >&2; exit 1; }
mkdir -p "$out/desktop"
# The tool waits for the window manager to frame each window; it fails when a frame leaves the screen.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 ${screen}x24" sh -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  status=0
  "$1" --desktop "$2" || status=$?
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
  exit "$status"' desktop "$(find_program page_screenshots)" "$out/desktop"
echo "screenshots in $out"
