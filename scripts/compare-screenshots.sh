#!/bin/sh
# Compares two screenshot sets made by scripts/screenshot-pages.sh (the same relative file names) and prints,
# per picture, the share of pixels that differ.
#   --diff <folder>    writes each differing picture there with its changed pixels in red
#   --noise <folder>   another shot of the before state (any number of times): pixels that differ between
#                      the before shots (an animation, a random port or folder name) are not counted
#   --margin <px>      also leaves out the pixels this close to such a pixel
# Usage: scripts/compare-screenshots.sh [--diff <folder>] [--noise <folder>]... [--margin <px>] <before> <after>
# BUILD_DIR picks the build folder (default build/default).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-"$root/build/default"}

cmake --build "$build" --target screenshot_diff -j4 >/dev/null
program=$(find "$build" -type f -name screenshot_diff -perm -u+x | head -n 1)
[ -n "$program" ] || { echo "screenshot_diff was not built" >&2; exit 1; }
exec "$program" "$@"
