#!/usr/bin/env bash
# Builds the fuzz preset and runs each libFuzzer target over its seed corpus for a bounded time.
# Fails on any crash, hang, sanitizer report or memory use over 2 GB; a finding is left as
# build/fuzz/findings/<target>/crash-* (or timeout-*, oom-*) with the target's log beside it.
#   scripts/fuzz.sh [seconds] [target]      e.g. scripts/fuzz.sh 600 fuzz_api_replies
#   QOVA_FUZZ_SECONDS  time per target when no argument is given (default 60)
#   QOVA_FUZZ_JOBS     targets run at once (default: one a core, as many as 2.5 GiB each leaves room for)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-${QOVA_FUZZ_SECONDS:-60}}"
only="${2:-}"
cores="$(nproc)"
# Each target is one process, allowed up to 2 GB; libFuzzer runs its inputs one at a time.
memory_slots=$(($(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo) / (2560 * 1024)))
parallel="${QOVA_FUZZ_JOBS:-$((cores < memory_slots ? cores : memory_slots > 1 ? memory_slots : 1))}"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake --preset fuzz "${launcher[@]}" >/dev/null
cmake --build --preset fuzz -j "${QOVA_JOBS:-$cores}"

bin=build/fuzz/fuzz
corpora=tests/fuzz/corpus
targets=()
for exe in "$bin"/fuzz_*; do
  name="$(basename "$exe")"
  [ -z "$only" ] || [ "$name" = "$only" ] || continue
  targets+=("$name")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz.sh: no target named '${only}' in $bin" >&2
  exit 2
fi

# Full stacks for every allocation: Qt has no frame pointers, and the suppressions must see past it.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:fast_unwind_on_malloc=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:${LSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
# The targets write scratch files and databases for every input; memory is much quicker than a disk.
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

run_one() {
  local name="$1"
  local out="build/fuzz/findings/$name"
  local work="build/fuzz/corpus/$name"
  rm -rf "$out"
  mkdir -p "$out" "$work"
  # New inputs go to a scratch corpus; the seeds in the tree are only read.
  if "$bin/$name" "$work" "$corpora/$name" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$out/" -print_final_stats=1 >"$out/log" 2>&1; then
    echo ok >"$out/status"
    echo "fuzz: $name passed ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$out/log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz: $name FAILED; see $out/log" >&2
    tail -n 40 "$out/log" >&2
    return 1
  fi
}

# Stopping the script stops the targets still running.
trap 'kill $(jobs -p) 2>/dev/null || true' INT TERM
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  run_one "$name" &
done
wait

failed=0
for name in "${targets[@]}"; do
  [ "$(cat "build/fuzz/findings/$name/status" 2>/dev/null)" = ok ] || failed=1
done
exit $failed
