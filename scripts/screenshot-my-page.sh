#!/usr/bin/env bash
# Pictures of the designer's own page and the three libraries, filled with sample entries, under Xvfb.
# Usage: scripts/screenshot-my-page.sh [output folder]   (BUILD_DIR picks the build, default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/screenshot-common.sh
screenshot_setup designer_screenshot "${1:-}"

shoot my-page "$tool" --entries --page my
shoot my-page-empty "$tool" --page my
shoot production-library "$tool" --entries --page library
shoot production-library-empty "$tool" --page library
shoot lineart-library "$tool" --entries --page lineart_library
shoot pattern-library "$tool" --entries --page pattern_library
shoot my-page-windows-profile env FORCE_WINDOWS_UI=1 "$tool" --entries --page my
