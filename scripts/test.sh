#!/usr/bin/env bash
# Installs what is missing, builds the default preset and runs every test; parses every source on its
# own (the builds compile their sources in batches, so a source that compiles only thanks to an include
# of its batch neighbour fails there); then the same suite under AddressSanitizer and UBSan, then every
# fuzz target for a short while.
#   QOVA_SKIP_ASAN=1  skips the sanitized suite      QOVA_SKIP_FUZZ=1  skips the fuzz targets
#   QOVA_FUZZ_SECONDS sets the time per fuzz target (20 here; scripts/fuzz.sh alone defaults to 60)
#   QOVA_PHASE_LOG    a file that gets one line per phase: its name, wall seconds and CPU seconds
# Arguments go to the default preset's ctest run.
set -euo pipefail
cd "$(dirname "$0")/.."

# CPU time is that of the commands the phase waited for (bash's `times`, children's line).
phase_wall=$(date +%s.%N)
phase_cpu=0
phase() {
  [ -n "${QOVA_PHASE_LOG:-}" ] || return 0
  local wall cpu
  wall=$(date +%s.%N)
  times >"$QOVA_PHASE_LOG.times"  # in this shell: a subshell would report its own children
  cpu=$(awk 'NR == 2 { split($1, u, "m"); split($2, s, "m"); print u[1] * 60 + u[2] + s[1] * 60 + s[2] }' \
    "$QOVA_PHASE_LOG.times")
  awk -v n="$1" -v w="$wall" -v w0="$phase_wall" -v c="$cpu" -v c0="$phase_cpu" \
    'BEGIN { printf "%s\t%.0f\t%.0f\n", n, w - w0, c - c0 }' >>"$QOVA_PHASE_LOG"
  phase_wall=$wall
  phase_cpu=$cpu
}

scripts/install-deps.sh
phase deps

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
phase format

preset="${QOVA_PRESET:-default}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Jobs from the cores and from the memory: a batch of test sources or a sanitized link may take 1.5 GiB.
cores=$(nproc)
memory_jobs=$(($(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo) / (1536 * 1024)))
jobs="${QOVA_JOBS:-$((cores < memory_jobs ? cores : memory_jobs > 1 ? memory_jobs : 1))}"
export QOVA_JOBS="$jobs"

cmake --preset "$preset" "${launcher[@]}" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
phase build
ctest --preset "$preset" -j "$jobs" "$@"
phase tests

# Parsing only, nothing generated or linked: no compiler cache to warm.
cmake --preset includes >/dev/null
cmake --build --preset includes -j "$jobs"
phase includes

if [ "${QOVA_SKIP_ASAN:-0}" != 1 ]; then
  cmake --preset asan "${launcher[@]}" >/dev/null
  cmake --build --preset asan -j "$jobs"
  phase asan-build
  if ! ctest --preset asan -j "$jobs"; then
    # A sanitizer's report fails the run at once. A test that failed without one (LeakSanitizer's own
    # scan crashing at exit, "Tracer caught signal 11", or a check bound in time on a build several times
    # slower than the default one) runs once more, and must pass then.
    log=build/asan/Testing/Temporary/LastTest.log
    failed=$(cut -d: -f2 build/asan/Testing/Temporary/LastTestsFailed.log)
    for test in $failed; do
      awk -v t="$test" '$0 ~ ("Test: " t "$") {on=1}
        on && /ERROR: (Address|Leak)Sanitizer: |runtime error: |SUMMARY: (Address|UndefinedBehavior)Sanitizer/ {hit=1}
        on && /end time/ {exit} END {exit hit}' "$log" ||
        { echo "$test failed under the sanitizers" >&2; exit 1; }
    done
    echo "failed without a sanitizer's report: $failed; running them again" >&2
    ctest --preset asan --rerun-failed
  fi
  phase asan-tests
fi

if [ "${QOVA_SKIP_FUZZ:-0}" != 1 ]; then
  QOVA_FUZZ_SECONDS="${QOVA_FUZZ_SECONDS:-20}" scripts/fuzz.sh
  phase fuzz
fi
