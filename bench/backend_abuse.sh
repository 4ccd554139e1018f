#!/usr/bin/env bash
# bench/backend_abuse.sh [BACK_END] [--port P] [--seconds S] [--only ledger|flood|crowd]
#
# What a normal call gets from the local back end while an attack runs beside it, over loopback, each
# attack's figures beside the same normal call measured just before it without the attack:
#   ledger   64 connections reading a 1,000-row ledger (GET /api/transactions/my?limit=1000) while
#            another account calls GET /api/auth/me: that call's median and max.
#   flood    1,000 connections of bad sign-ins with made-up names: the text-model route's median and
#            max beside it, and how long the sign-ins themselves take (p99, max), by status: refused
#            at once (503) or taken in and checked (401).
#   crowd    6,000 and then 15,000 connections each holding an unfinished header of 31 KB: the back
#            end's resident memory growth while they are held, and how many it kept open.
# Loops are bounded in count and time; the back end runs on 127.0.0.1 in a folder of its own.
#
# wrk is needed for this bench only (apt-get install -y wrk).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=bench/backend_common.sh
. "$here/bench/backend_common.sh"
backend="$here/build/default/bin/qova-local-backend"
port=27931
seconds=10
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) backend="$1"; shift ;;
  esac
done
for tool in wrk curl python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install -y wrk)" >&2; exit 1; }
done
[ "$port" -lt 32767 ] || { echo "ports below 32768 only" >&2; exit 1; }
# The crowd's own descriptors.
ulimit -n "$(ulimit -Hn)"

work="$(mktemp -d /tmp/backend_abuse.XXXXXX)"
backend_pid=""
cleanup() {
  [ -n "$backend_pid" ] && kill -TERM "$backend_pid" 2>/dev/null && wait "$backend_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

key="bench$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
cat >"$work/seed.json" <<EOF
{"accounts": [
  {"role": "designer", "username": "reader", "password": "Bench1234", "phone": "13900000009",
   "email": "reader@x.test", "balance": 10},
  {"role": "designer", "username": "other", "password": "Bench1234", "phone": "13900000008",
   "email": "other@x.test", "balance": 10}],
 "settings": {"bailian_api_key": "$key"}}
EOF
start_backend
base="http://127.0.0.1:$port"
reader="$(sign_in reader)"
other="$(sign_in other)"

# "median max" of a wrk run's latencies, in ms, and its non-2xx count.
latencies() {
  python3 -c '
import re, sys
text = sys.stdin.read()
def ms(value, unit):
    return float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0, "m": 60000.0}[unit]
median = re.search(r"50%\s+([\d.]+)(us|ms|s|m)\b", text)
p99 = re.search(r"99%\s+([\d.]+)(us|ms|s|m)\b", text)
top = re.search(r"Latency\s+\S+\s+\S+\s+([\d.]+)(us|ms|s|m)\b", text)
requests = re.search(r"(\d+) requests in", text)
bad = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
print("%.2f %.2f %.2f %s %s" % (ms(*median.groups()), ms(*p99.groups()), ms(*top.groups()),
      requests.group(1), bad.group(1) if bad else "0"))'
}
one_caller() {  # URL TOKEN [wrk options]: one connection's calls for a few seconds
  local url="$1" token="$2"
  shift 2
  wrk -t1 -c1 -d5s --latency -H "Authorization: Bearer $token" "$@" "$url" | latencies
}
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# --- ledger ---
if [ -z "$only" ] || [ "$only" = ledger ]; then
python3 - "$work/data/backend.db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], timeout=10)
with db:
    db.executemany("INSERT INTO transactions (account_id, type, amount, description, created_at) "
                   "VALUES (1, 'consume', -1.0, ?, '2026-01-01 00:00:00')",
                   [("生成图片 %d" % i,) for i in range(1000)])
PY
read -r m _ x _ _ <<<"$(one_caller "$base/api/auth/me" "$other")"
echo "ledger: another account's /api/auth/me alone: median $m ms, max $x ms"
wrk -t4 -c64 -d"$((seconds + 2))s" -H "Authorization: Bearer $reader" \
  "$base/api/transactions/my?limit=1000" >"$work/readers" &
readers=$!
sleep 1
read -r m _ x _ _ <<<"$(one_caller "$base/api/auth/me" "$other")"
wait "$readers"
echo "ledger: beside 64 readers of 1,000 rows: median $m ms, max $x ms" \
  "($(grep -oE '[0-9]+ requests in' "$work/readers" | cut -d' ' -f1) ledgers read)"

fi
# --- flood ---
if [ -z "$only" ] || [ "$only" = flood ]; then
cat >"$work/text.lua" <<'EOF'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"model": "qwen3.5-plus", "messages": [{"role": "user", "content": "红色连衣裙"}]}'
EOF
cat >"$work/flood.lua" <<'EOF'
local n = 0
request = function()
  n = n + 1
  local body = string.format('{"username": "nobody%d_%d", "password": "Wrong1234"}', math.random(1e9), n)
  return wrk.format("POST", "/api/auth/login/password", {["Content-Type"] = "application/json"}, body)
end
EOF
text_url="$base/compatible-mode/v1/chat/completions"
read -r m _ x n bad <<<"$(one_caller "$text_url" "$key" -s "$work/text.lua")"
echo "flood: text-model route alone: median $m ms, max $x ms ($n calls, $bad not 2xx)"
# wrk's figures mix the sign-ins the lane took in (checked, 401, after their turn in its queue) with
# those refused at once (503): a few connections of the same sign-ins beside the flood time each by its
# status.
cat >"$work/probe.py" <<'EOF'
import asyncio, random, sys, time
port, conns, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
times = {}
async def one(i):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    end = time.monotonic() + seconds
    n = 0
    first = True
    while time.monotonic() < end:
        n += 1
        body = ('{"username": "probe%d_%d_%d", "password": "Wrong1234"}' % (i, n, random.randrange(10**9))).encode()
        req = (b"POST /api/auth/login/password HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               b"Content-Length: %d\r\n\r\n" % len(body)) + body
        t0 = time.monotonic()
        writer.write(req)
        head = await reader.readuntil(b"\r\n\r\n")
        status = int(head.split(b" ", 2)[1])
        length = 0
        close = False
        for line in head.split(b"\r\n"):
            k, _, v = line.partition(b":")
            if k.strip().lower() == b"content-length":
                length = int(v)
            if k.strip().lower() == b"connection" and v.strip().lower() == b"close":
                close = True
        await reader.readexactly(length)
        times.setdefault("%d%s" % (status, " first on its connection" if first else ""), []).append((time.monotonic() - t0) * 1000)
        first = False
        if close:
            first = True
            writer.close()
            reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.close()
async def main():
    await asyncio.gather(*(one(i) for i in range(conns)), return_exceptions=True)
asyncio.run(main())
for status, t in sorted(times.items()):
    t.sort()
    q = lambda f: t[min(len(t) - 1, int(f * len(t)))]
    print("%s: %d replies, median %.2f ms, p99 %.2f ms, max %.2f ms" % (status, len(t), q(0.5), q(0.99), t[-1]))
EOF
wrk -t4 -c1000 -d"$((seconds + 2))s" --latency -s "$work/flood.lua" "$base/" >"$work/flood" &
flood=$!
sleep 1
python3 "$work/probe.py" "$port" 16 5 >"$work/probe" &
probe=$!
read -r m _ x n bad <<<"$(one_caller "$text_url" "$key" -s "$work/text.lua")"
wait "$probe"
wait "$flood"
echo "flood: text-model route beside 1,000 connections of bad sign-ins: median $m ms, max $x ms ($n calls, $bad not 2xx)"
read -r fm fp fx fn fbad <<<"$(latencies <"$work/flood")"
echo "flood: the bad sign-ins themselves (wrk, checked and refused alike): median $fm ms, p99 $fp ms, max $fx ms" \
  "($fn replies, $fbad not 2xx)"
echo "flood: wrk's $(grep -E 'Socket errors' "$work/flood" | sed 's/^ *//' || echo 'socket errors: none')"
sed 's/^/flood: 16 connections of the same sign-ins beside it, by status: /' "$work/probe"

fi
# --- crowd ---
if [ -z "$only" ] || [ "$only" = crowd ]; then
for crowd in 6000 15000; do
  python3 - "$port" "$crowd" "$backend_pid" <<'PY'
import socket, sys, time
port, count, pid = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
def rss_mb():
    for line in open("/proc/%s/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024.0
before = rss_mb()
head = b"GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + b"a" * (31 * 1024)
held, refused, peak = [], 0, before
deadline = time.monotonic() + 120
for i in range(count):
    if time.monotonic() > deadline:
        break
    s = socket.socket()
    s.setblocking(False)
    try:
        s.connect_ex(("127.0.0.1", port))
        held.append(s)
    except OSError:
        refused += 1
        s.close()
# Each sends its unfinished header as far as the socket takes it.
for i, s in enumerate(held):
    if time.monotonic() > deadline:
        break
    try:
        s.setblocking(True)
        s.settimeout(2)
        s.sendall(head)
    except OSError:
        refused += 1
    if i % 500 == 0:
        peak = max(peak, rss_mb())
time.sleep(2)
peak = max(peak, rss_mb())
# Those the server still keeps open (closed ones read as end of stream or reset).
open_count = 0
for s in held:
    try:
        s.setblocking(False)
        open_count += 1 if s.recv(1) is None else 0
    except BlockingIOError:
        open_count += 1
    except OSError:
        pass
print("crowd: %d unfinished 31 KB headers: RSS %.0f MB before, %.0f MB at most while held (+%.0f MB); "
      "%d still open after 2 s, %d sends refused" % (count, before, peak, peak - before, open_count, refused))
for s in held:
    s.close()
PY
  sleep 3
done
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
