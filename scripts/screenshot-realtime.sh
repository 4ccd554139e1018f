#!/usr/bin/env bash
# Pictures of the realtime design page rendering a tablet canvas window that stands beside the
# application, under Xvfb: the capture overlay while the canvas is framed, the whole screen while it
# renders, and the application window alone.
# Usage: scripts/screenshot-realtime.sh [output folder]   (BUILD_DIR picks the build, default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/screenshot-common.sh
screenshot_setup realtime_screenshot "${1:-}"
xvfb-run -a -s "-screen 0 3000x1100x24" env -u QT_QPA_PLATFORM "$tool" "$out"
