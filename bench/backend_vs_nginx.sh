#!/usr/bin/env bash
# bench/backend_vs_nginx.sh [BACK_END] [--rounds N] [--seconds S] [--port P] [--futex]
#
# Signed-in GET /api/auth/me of the local back end against nginx serving a static file of the same
# bytes (and the same Content-Type), both on loopback, measured with wrk in turn (nginx, back end,
# nginx, back end ...) so drift in the machine's load falls on both sides. Per round and side:
# processor time per request (the process's utime + stime from /proc/<pid>/stat before and after,
# nginx's master and workers summed, divided by the requests wrk counted), req/s at 64 and 256
# connections, and p99 latency at 256. Prints min / median / max of each side and of the ratio
# back end / nginx, round by round.
#
# wrk and nginx are needed for this bench only (not for building, testing or running the project):
#   apt-get install -y wrk nginx-light     # or: nginx
# nginx runs from a configuration in a temporary folder, as this user, with as many worker processes
# as the back end has event loops (one per processor), keep-alive cut after 100 requests and 5 s like
# the back end's, and no access log.
#
# --futex: instead, the back end's futex and fcntl calls per reply at 64 connections, counted with perf
# (apt-get install -y linux-perf), one count per round.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=bench/backend_common.sh
. "$here/bench/backend_common.sh"
backend="$here/build/default/bin/qova-local-backend"
rounds=5
seconds=10
port=27911
futex=0
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --port) port="$2"; shift 2 ;;
    --futex) futex=1; shift ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    *) backend="$1"; shift ;;
  esac
done
nginx_port=$((port + 1))
for tool in wrk nginx curl python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install -y wrk nginx-light)" >&2; exit 1; }
done
[ -x "$backend" ] || { echo "no back end program at $backend" >&2; exit 1; }
[ "$port" -lt 32767 ] || { echo "ports below 32768 only" >&2; exit 1; }

loops="$(nproc)"
work="$(mktemp -d /tmp/backend_vs_nginx.XXXXXX)"
backend_pid=""
nginx_pid=""
cleanup() {
  [ -n "$backend_pid" ] && kill -TERM "$backend_pid" 2>/dev/null && wait "$backend_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill -QUIT "$nginx_pid" 2>/dev/null
  for _ in $(seq 1 50); do
    [ -n "$nginx_pid" ] && kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/seed.json" <<'EOF'
{"accounts": [{"role": "designer", "username": "bench", "password": "Bench1234", "phone": "13900000009",
  "email": "bench@x.test", "balance": 10}]}
EOF
start_backend

token="$(sign_in bench)"
me_url="http://127.0.0.1:$port/api/auth/me"
# nginx's workers may run as another user (nobody, when started by root): they only pass through the
# folder and read the one file.
chmod 711 "$work"
mkdir -p "$work/www"
chmod 755 "$work/www"
curl -s -H "Authorization: Bearer $token" "$me_url" -o "$work/www/me.json"
chmod 644 "$work/www/me.json"

mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes $loops;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 4096; }
http {
    access_log off;
    keepalive_requests 100;
    keepalive_timeout 5s;
    client_body_temp_path $work/nginx;
    proxy_temp_path $work/nginx;
    fastcgi_temp_path $work/nginx;
    uwsgi_temp_path $work/nginx;
    scgi_temp_path $work/nginx;
    server {
        listen 127.0.0.1:$nginx_port;
        location = /api/auth/me {
            default_type "application/json; charset=utf-8";
            alias $work/www/me.json;
        }
    }
}
EOF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
nginx_url="http://127.0.0.1:$nginx_port/api/auth/me"
for _ in $(seq 1 50); do
  curl -s -o /dev/null "$nginx_url" && break
  sleep 0.1
done
cmp -s "$work/www/me.json" <(curl -s "$nginx_url") || { echo "nginx does not serve the reply's bytes" >&2; exit 1; }

# Processor ticks of a process and its children (nginx's workers), threads included.
ticks() {
  local total=0 p
  for p in "$1" $(pgrep -P "$1" || true); do
    [ -r "/proc/$p/stat" ] || continue
    # Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
    total=$((total + $(sed 's/^.*) //' "/proc/$p/stat" | awk '{print $12 + $13}')))
  done
  echo "$total"
}
hz="$(getconf CLK_TCK)"

# One wrk run: "requests req_per_s p99_ms cpu_us_per_request".
measure() {
  local pid="$1" url="$2" connections="$3" before after out
  before="$(ticks "$pid")"
  out="$(wrk -t4 -c"$connections" -d"${seconds}s" --latency -H "Authorization: Bearer $token" "$url")"
  after="$(ticks "$pid")"
  echo "$out" | python3 -c '
import re, sys
text = sys.stdin.read()
before, after, hz = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
requests = int(re.search(r"(\d+) requests in", text).group(1))
rate = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
m = re.search(r"99%\s+([\d.]+)(us|ms|s)", text)
p99 = float(m.group(1)) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[m.group(2)]
bad = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
if bad:
    sys.stderr.write("%s non-2xx replies\n" % bad.group(1))
print(requests, rate, p99, (after - before) * 1e6 / hz / max(1, requests))
' "$before" "$after" "$hz"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)   $loops event loops / nginx workers; wrk -t4, ${seconds} s per run"
wrk -t4 -c64 -d2s -H "Authorization: Bearer $token" "$nginx_url" >/dev/null
wrk -t4 -c64 -d2s -H "Authorization: Bearer $token" "$me_url" >/dev/null

if [ "$futex" = 1 ]; then
  command -v perf >/dev/null || { echo "needs perf (apt-get install -y linux-perf)" >&2; exit 1; }
  for round in $(seq 1 "$rounds"); do
    perf stat -x, -e syscalls:sys_enter_futex,syscalls:sys_enter_fcntl -p "$backend_pid" -o "$work/stat" -- \
      wrk -t4 -c64 -d"${seconds}s" -H "Authorization: Bearer $token" "$me_url" >"$work/wrk"
    python3 - "$work/stat" "$work/wrk" "$round" <<'PY'
import re, sys
counts = {l.split(",")[2]: int(l.split(",")[0]) for l in open(sys.argv[1]) if l.count(",") > 2 and l[0].isdigit()}
requests = int(re.search(r"(\d+) requests in", open(sys.argv[2]).read()).group(1))
print("round %s: %d replies, %.3f futex and %.3f fcntl calls per reply" % (sys.argv[3], requests,
      counts["syscalls:sys_enter_futex"] / requests, counts["syscalls:sys_enter_fcntl"] / requests))
PY
  done
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi

results="$work/results"
: >"$results"
for round in $(seq 1 "$rounds"); do
  for side in nginx backend; do
    if [ "$side" = nginx ]; then pid="$nginx_pid" url="$nginx_url"; else pid="$backend_pid" url="$me_url"; fi
    for c in 64 256; do
      read -r n rate p99 cpu <<<"$(measure "$pid" "$url" "$c")"
      echo "$round $side $c $n $rate $p99 $cpu" >>"$results"
      printf 'round %d %-7s %3d conn: %8d req %9.0f req/s  p99 %8.2f ms  %6.1f us CPU/req\n' \
        "$round" "$side" "$c" "$n" "$rate" "$p99" "$cpu"
    done
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$results" <<'PY'
import sys
rows = [line.split() for line in open(sys.argv[1])]
def values(side, c, col):
    return {int(r[0]): float(r[col]) for r in rows if r[1] == side and int(r[2]) == c}
def spread(v):
    v = sorted(v)
    return v[0], v[len(v) // 2], v[-1]
def row(label, c, col, unit):
    a, b = values("nginx", c, col), values("backend", c, col)
    ratios = [b[k] / a[k] for k in a if k in b and a[k] > 0]
    fa, fb, fr = spread(a.values()), spread(b.values()), spread(ratios)
    print("%-26s nginx %9.1f / %9.1f / %9.1f   back end %9.1f / %9.1f / %9.1f %-5s  ratio %5.2f / %5.2f / %5.2f"
          % ((label,) + fa + fb + (unit,) + fr))
print("min / median / max over %d rounds" % len(values("nginx", 64, 4)))
row("CPU per request, 64 conn", 64, 6, "us")
row("CPU per request, 256 conn", 256, 6, "us")
row("req/s, 64 conn", 64, 4, "req/s")
row("req/s, 256 conn", 256, 4, "req/s")
row("p99, 256 conn", 256, 5, "ms")
b64, b256 = values("backend", 64, 4), values("backend", 256, 4)
rise = [b256[k] / b64[k] for k in b64 if k in b256 and b64[k] > 0]
print("back end req/s 256 / 64 conn: %.2f / %.2f / %.2f" % spread(rise))
PY
