#!/usr/bin/env bash
# Pictures of the designer window under Xvfb, in both size profiles (and laid out as on Windows).
# Usage: scripts/screenshot-designer.sh [output folder]   (BUILD_DIR picks the build, default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/screenshot-common.sh
screenshot_setup designer_screenshot "${1:-}"

shoot designer-default "$tool"
shoot designer-default-menu "$tool" --menu
shoot designer-default-page "$tool" --page fabric_replace
shoot designer-windows-profile env FORCE_WINDOWS_UI=1 "$tool"
shoot designer-windows-profile-page env FORCE_WINDOWS_UI=1 "$tool" --page style_remodel
shoot designer-windows "$tool" --windows
