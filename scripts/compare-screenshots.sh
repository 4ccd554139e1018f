#!/bin/sh
# Compares two screenshot sets made by scripts/screenshot-pages.sh (the same relative file names) and prints,
# per picture, the share of pixels that differ.
#   --diff <folder>    writes each differing picture there with its changed pixels in red
#   --noise <folder>   a second shot of the before state: pixels that differ between the two before shots
#                      (an animation, a random folder name) are not counted
# Usage: scripts/compare-screenshots.sh [--diff <folder>] [--noise <folder>] <before> <after>
# BUILD_DIR picks the build folder (default build/default).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-"$root/build/default"}

cmake --build "$build" --target screenshot_diff -j4 >/dev/null
program=$(find "$build" -type f -name screenshot_diff -perm -u+x | head -n 1)
[ -n "$program" ] || { echo "screenshot_diff was not built" >&2; exit 1; }
exec "$program" "$@"
