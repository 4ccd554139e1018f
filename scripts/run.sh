#!/usr/bin/env bash
# Builds the application with every peer on this machine, starts the local back end on 127.0.0.1:27810
# and opens the application against it. The back end stops when the application closes.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset local >/dev/null
# Only the two programs this script starts; the tests and tools build with scripts/test.sh.
cmake --build --preset local -j "$(nproc)" --target qova-ai qova-local-backend

port=27810
state="${HOME}/.qova_ai/local_backend"
data="$state/data"
passwords="$state/seed_passwords.txt"
pending_seed="$state/seed_pending.json"
log="$state/backend.log"
mkdir -p "$state"
chmod 700 "$state"

backend_pid=""
follow_pid=""
run_log=""
cleanup() {
  [ -n "$run_log" ] && rm -f "$run_log"
  if [ -n "$backend_pid" ] && kill -0 "$backend_pid" 2>/dev/null; then
    kill -TERM "$backend_pid" 2>/dev/null || true
    wait "$backend_pid" 2>/dev/null || true
  fi
  if [ -n "$follow_pid" ]; then
    kill "$follow_pid" 2>/dev/null || true
    wait "$follow_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A data folder without accounts gets them from the seed, with passwords and model keys drawn once and
# kept in an owner-only file until a start has put them into the folder: a first start cut short
# anywhere leaves the same seed for the next one. The back end writes the passwords file after the seed
# is in, and ignores the seed for a folder that already holds accounts.
seed_args=()
if [ -f "$pending_seed" ] || [ ! -f "$passwords" ] || [ ! -f "$data/backend.db" ]; then
  [ -f "$pending_seed" ] || python3 - local_backend/local_seed.json "$pending_seed" <<'PY'
import json, os, secrets, string, sys

template, seed_path = sys.argv[1:3]
with open(template, encoding="utf-8") as f:
    seed = json.load(f)

def password():
    alphabet = string.ascii_letters + string.digits
    while True:
        p = "".join(secrets.choice(alphabet) for _ in range(16))
        if any(c.isupper() for c in p) and any(c.islower() for c in p) and any(c.isdigit() for c in p):
            return p

for account in seed["accounts"]:
    if not account.get("password"):
        account["password"] = password()
for key, value in seed.get("settings", {}).items():
    if value == "":
        seed["settings"][key] = secrets.token_hex(24)

# Whole or not at all: a cut write must not leave half a seed to be taken for the real one.
temp = seed_path + ".tmp"
fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
os.fchmod(fd, 0o600)
with os.fdopen(fd, "w", encoding="utf-8") as f:
    f.write(json.dumps(seed, ensure_ascii=False))
    f.flush()
    os.fsync(f.fileno())
os.replace(temp, seed_path)
PY
  seed_args=(--seed "$pending_seed" --seed-passwords "$passwords")
fi

# The log holds the verification codes the back end is asked to send: owner-only like the folder.
# This run writes to a log of its own until its back end listens, so a start that finds the port busy
# leaves the log of the one already running alone.
run_log="$(mktemp "$state/backend.XXXXXX")"
build/local/bin/qova-local-backend --port "$port" --data-dir "$data" ${seed_args[@]+"${seed_args[@]}"} \
  >>"$run_log" 2>&1 &
backend_pid=$!

ready=0
for _ in $(seq 1 150); do
  if grep -q "^listening on http://127.0.0.1:$port" "$run_log"; then
    ready=1
    break
  fi
  kill -0 "$backend_pid" 2>/dev/null || break
  sleep 0.1
done
if [ "$ready" -ne 1 ]; then
  echo "本地服务启动失败（端口 $port 是否已被占用？）：" >&2
  cat "$run_log" >&2
  exit 1
fi
# The back end keeps writing to the renamed file.
mv -f "$run_log" "$log"
run_log=""
# Listening means the seed is in the folder (or the folder had accounts already) and the passwords file
# is written.
rm -f "$pending_seed"

echo "本地服务已启动：http://127.0.0.1:$port（数据目录 $data）"
if [ -f "$passwords" ]; then
  echo "本地账号：$(grep -v '^#' "$passwords" | cut -f1 | paste -sd ' ')；密码保存在 $passwords"
else
  echo "本地账号的密码文件 $passwords 不存在（数据目录不是由本脚本创建的）"
fi
echo "短信验证码会显示在下面的本地服务输出中。"
# The back end's console: the SMS codes a person running it locally reads.
tail -n +2 -f "$log" --pid="$backend_pid" &
follow_pid=$!

status=0
build/local/bin/qova-ai "$@" || status=$?
exit "$status"
