# Sourced by the back end benches. Starts "$backend" on 127.0.0.1:$port with the folder
# "$work/data" and the seed "$work/seed.json", sets backend_pid, and returns once it listens.
start_backend() {
  "$backend" --port "$port" --data-dir "$work/data" --seed "$work/seed.json" >"$work/backend.log" 2>&1 &
  backend_pid=$!
  for _ in $(seq 1 100); do
    grep -qs "^listening on" "$work/backend.log" && return 0
    sleep 0.1
  done
  cat "$work/backend.log" >&2
  exit 1
}

# The token of a seeded account's sign-in (password Bench1234).
sign_in() {
  curl -s -X POST -H 'Content-Type: application/json' -d "{\"username\": \"$1\", \"password\": \"Bench1234\"}" \
    "http://127.0.0.1:$port/api/auth/login/password" | python3 -c 'import json, sys; print(json.load(sys.stdin)["token"])'
}
