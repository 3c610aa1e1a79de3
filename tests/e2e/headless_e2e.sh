#!/usr/bin/env bash
# Starts the app where no X server answers (a headless start): it must show its login dialog at a
# fixed place and keep running, not read the missing display and crash.
set -euo pipefail

app=$1
export HOME=$(mktemp -d /tmp/lumivard-headless-home-XXXXXX)
export XDG_CONFIG_HOME=$HOME/.config
# An unset DISPLAY makes the framework try :0, which may be a test server; this one answers nowhere.
export DISPLAY=:4097
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    rm -rf "$HOME"
}
trap cleanup EXIT

"$app" > /dev/null 2>&1 &
app_pid=$!
log=$HOME/Desktop/LumivardStudio_debug.log

for _ in $(seq 600); do
    grep -q "Login dialog shown" "$log" 2>/dev/null && break
    kill -0 "$app_pid" 2>/dev/null || { wait "$app_pid" || echo "the app ended with status $?"; exit 1; }
    sleep 0.1
done

grep "Login dialog shown at 0 0 500 580" "$log" || { echo "no login dialog at the fixed place"; cat "$log"; exit 1; }
kill -0 "$app_pid" || { echo "the app died after showing the dialog"; exit 1; }
echo "headless start survived"
