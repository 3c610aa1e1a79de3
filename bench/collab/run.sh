#!/usr/bin/env bash
# Runs the collaboration benchmark and prints one figure per line: "name value unit".
#   bench/collab/run.sh <build-dir>
# edit_visible_*: 500 clip moves on member A, each timed until the moved clip is in member B's
# model, through a development backend started here; node_edit_p99: the same moves relayed between
# two Node socket.io-clients through the same backend in the same run.
set -euo pipefail
build=$(cd "${1:?usage: run.sh <build-dir>}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/lumivard-bench-collab-XXXXXX)
backend_pid=
cleanup() {
    [ -n "$backend_pid" ] && kill "$backend_pid" 2>/dev/null || true
    "$root/scripts/test-services" stop xvfb "$work/services" > /dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

cmake --build "$build" --target collab_bench > /dev/null

. "$root/bench/common/backend.sh"
start_backend
node "$root/bench/sync/setup.js" "$url" > "$work/setup.json"

# Nothing the benchmark touches may land in the user's own folders.
# The members are components that are never shown, but the framework opens a display: a private one,
# so that nothing else's display ending can end the run.
mkdir -p "$work/services"
"$root/scripts/test-services" start xvfb "$work/services" > /dev/null
DISPLAY=$(cat "$work/services/display") HOME=$work XDG_CONFIG_HOME=$work/.config LUMIVARD_BENCH_SETUP="$work/setup.json" \
    "$build/bench/collab/collab_bench" 2> "$work/ours.log" | tail -n 1 > "$work/ours.json" \
    || { cat "$work/ours.log" >&2; exit 1; }
node "$root/bench/collab/node-edit.js" "$work/setup.json" 500 > "$work/node.json"

/usr/bin/python3 - "$work/ours.json" "$work/node.json" <<'PY'
import json, sys
ours = json.load(open(sys.argv[1]))
node = json.load(open(sys.argv[2]))
print(f"edit_visible_p50 {ours['p50_ms']:.3f} ms")
print(f"edit_visible_p99 {ours['p99_ms']:.3f} ms")
print(f"node_edit_p99 {node['p99_ms']:.3f} ms")
print(f"edit_visible_p99_vs_node {ours['p99_ms'] / node['p99_ms']:.3f} ratio")
PY
