#!/bin/sh
# Two builds of bench_console_tables (A: before, B: after) over the same seeded stores, in turn A B A B,
# under Xvfb on DISPLAY when set (else the offscreen platform). Each run prints its own steps; a run
# beyond TIMEOUT seconds is cut and reported so.
# Usage: bench/console_tables.sh <A binary> <B binary> [scale|cards=N ...]
#   ROUNDS (pairs, default 2), STEPS (as the binary takes), TIMEOUT (default 600), CPU (default 4).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
a=$1
b=$2
shift 2
[ $# -gt 0 ] || set -- 1 10 100
rounds=${ROUNDS:-2}
timeout=${TIMEOUT:-600}
cpu=${CPU:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
if [ -n "${DISPLAY:-}" ]; then platform=xcb; else platform=offscreen; fi
for size in "$@"; do
  case $size in
    cards=*) store="$work/$size.db"; CARDS=${size#cards=} "$here/console_seed.sh" "$b" "$store" 1 ;;
    *) store="$work/x$size.db"; "$here/console_seed.sh" "$b" "$store" "$size" ;;
  esac
  round=1
  while [ "$round" -le "$rounds" ]; do
    for side in A B; do
      if [ "$side" = A ]; then bin=$a; else bin=$b; fi
      echo "== $size, round $round, $side"
      HOME="$work/home" QT_QPA_PLATFORM=$platform taskset -c "$cpu" timeout "$timeout" \
        "$bin" "$store" 1 ${STEPS:-} 2>/dev/null || echo "(cut after ${timeout} s or failed)"
    done
    round=$((round + 1))
  done
done
