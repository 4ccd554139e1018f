#!/usr/bin/env bash
# Times the README's test command as CI meets it: a fresh clone, an empty ccache, on a few cores only
# (CI's machine may have 2). Prints each phase's wall and CPU time, then the whole command's.
#   bench/ci-time.sh [rev] [cpus]      rev: a commit of this repository (HEAD); cpus: a taskset list
#                                      (0,1) or "all"
#   QOVA_CI_TIME_DIR  where the clone goes (a new folder under /tmp); it is removed afterwards
set -euo pipefail
cd "$(dirname "$0")/.."
rev="${1:-HEAD}"
cpus="${2:-0,1}"

work="$(mktemp -d "${QOVA_CI_TIME_DIR:-/tmp}/qova-ci-time.XXXXXX")"
trap 'rm -rf "$work"' EXIT
commit="$(git rev-parse --short "$rev")"
git clone -q --no-local --no-checkout . "$work/src"
git -C "$work/src" checkout -q "$commit"
mkdir -p "$work/ccache"

pin=()
[ "$cpus" = all ] || pin=(taskset -c "$cpus")
start=$(date +%s)
status=0
(cd "$work/src" && CCACHE_DIR="$work/ccache" QOVA_PHASE_LOG="$work/phases" \
  "${pin[@]}" scripts/test.sh >"$work/log" 2>&1) || status=$?
wall=$(($(date +%s) - start))

echo "rev $commit, cpus $cpus ($("${pin[@]}" nproc) cores), exit $status"
printf '%-12s %8s %8s\n' phase wall_s cpu_s
touch "$work/phases"
awk -F'\t' -v wall="$wall" '{ printf "%-12s %8d %8d\n", $1, $2, $3; cpu += $3 }
  END { printf "%-12s %8d %8d\n", "total", wall, cpu }' "$work/phases"
if [ "$status" != 0 ]; then
  # What failed, then how the log ends: the clone goes with this script.
  grep -E '^FAILED|\*\*\*Failed|error:|FAIL!|ERROR: |fuzz: .* FAILED' "$work/log" | head -n 40 >&2 || true
  tail -n 40 "$work/log" >&2
  exit "$status"
fi
