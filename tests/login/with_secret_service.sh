#!/bin/sh
# Runs a command on a private session bus with a fresh, unlocked keyring in a throw-away home, so the
# credential store is exercised for real without touching the user's own keyring.
set -eu
for tool in dbus-run-session gnome-keyring-daemon; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "$tool is missing; run scripts/install-deps.sh" >&2
        exit 1
    }
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT INT TERM
HOME=$home
XDG_DATA_HOME=$home/.local/share
XDG_CONFIG_HOME=$home/.config
XDG_CACHE_HOME=$home/.cache
XDG_RUNTIME_DIR=$home/run
export HOME XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# The keyring's password is random and lives only in this pipe. The daemon is stopped at the end
# whatever the command did, so no keyring outlives the run.
dbus-run-session -- sh -c '
    od -An -N16 -tx1 /dev/urandom | tr -d " \n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    daemon=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
        awk "{ print \$2 }")
    status=0
    "$@" || status=$?
    [ -n "$daemon" ] && kill "$daemon" 2>/dev/null
    exit $status' sh "$@"
