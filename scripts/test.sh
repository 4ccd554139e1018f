#!/usr/bin/env bash
# Installs what is missing, builds the default preset and runs every test; then the same suite under
# AddressSanitizer and UBSan, then every fuzz target for a short while.
#   QOVA_SKIP_ASAN=1  skips the sanitized suite      QOVA_SKIP_FUZZ=1  skips the fuzz targets
#   QOVA_FUZZ_SECONDS sets the time per fuzz target (20 here; scripts/fuzz.sh alone defaults to 60)
# Arguments go to the default preset's ctest run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

preset="${QOVA_PRESET:-default}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
jobs="${QOVA_JOBS:-$(nproc)}"

cmake --preset "$preset" "${launcher[@]}" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs" "$@"

if [ "${QOVA_SKIP_ASAN:-0}" != 1 ]; then
  cmake --preset asan "${launcher[@]}" >/dev/null
  cmake --build --preset asan -j "$jobs"
  ctest --preset asan -j "$jobs"
fi

if [ "${QOVA_SKIP_FUZZ:-0}" != 1 ]; then
  QOVA_FUZZ_SECONDS="${QOVA_FUZZ_SECONDS:-20}" scripts/fuzz.sh
fi
