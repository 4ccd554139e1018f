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
  if ! ctest --preset asan -j "$jobs"; then
    # LeakSanitizer's own scan on this toolchain now and then crashes at exit ("Tracer caught signal 11"),
    # after the test itself passed. When that is the only fault of every failed test, those run once more;
    # any other failure stands.
    log=build/asan/Testing/Temporary/LastTest.log
    failed=$(cut -d: -f2 build/asan/Testing/Temporary/LastTestsFailed.log)
    for test in $failed; do
      awk -v t="$test" '$0 ~ ("Test: " t "$") {on=1} on && /Tracer caught signal/ {hit=1} on && /end time/ {exit} END {exit !hit}' "$log" ||
        { echo "$test failed under the sanitizers" >&2; exit 1; }
    done
    echo "LeakSanitizer's scan crashed in: $failed; running them again" >&2
    ctest --preset asan --rerun-failed
  fi
fi

if [ "${QOVA_SKIP_FUZZ:-0}" != 1 ]; then
  QOVA_FUZZ_SECONDS="${QOVA_FUZZ_SECONDS:-20}" scripts/fuzz.sh
fi
