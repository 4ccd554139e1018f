#!/usr/bin/env bash
# Builds the application with every peer on this machine and opens it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset local >/dev/null
cmake --build --preset local -j "$(nproc)"

exec build/local/bin/qova-ai "$@"
