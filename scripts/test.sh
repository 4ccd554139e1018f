#!/usr/bin/env bash
# Installs what is missing, builds the default preset and runs every test; then the same suite under
# AddressSanitizer and UBSan, then every fuzz target for a short while.
#   QOVA_SKIP_ASAN=1  skips the sanitized suite      QOVA_SKIP_FUZZ=1  skips the fuzz targets
#   QOVA_FUZZ_SECONDS sets the time per fuzz target (20 here; scripts/fuzz.sh alone defaults to 60)
# Arguments go to the default preset's ctest run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# Every C++ file is formatted by .clang-format; the list names those that are not.
mapfile -t sources < <({ git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' 2>/dev/null ||
  find src tests bench local_backend \( -name '*.cpp' -o -name '*.h' \); } | while read -r f; do [ -f "$f" ] && echo "$f"; done)
if ! format_log="$(printf '%s\0' "${sources[@]}" |
  xargs -0 -n 40 -P "${QOVA_JOBS:-$(nproc)}" clang-format --dry-run --Werror 2>&1)"; then
  unformatted="$(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$format_log" | sort -u)"
  echo "test.sh: these files differ from .clang-format (clang-format -i fixes them):" >&2
  echo "${unformatted:-$format_log}" >&2
  exit 1
fi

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
