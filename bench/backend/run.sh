#!/usr/bin/env bash
# Runs the development backend's load benchmark and prints one figure per line: "name value unit".
#   bench/backend/run.sh <build-dir>
# A development backend started here (with its own defaults, as scripts/run starts it) is loaded from
# another process by load.js:
# flood_health_p99_ms: the p99 of "/health" round trips while 500 "/sync" sockets of one user (as
# many as the server takes) send 4000 cursor events a second to one project room, for 10 s;
# slow_reader_peak_mb: the server's peak resident memory growth while four members' sockets stop
# reading and a fifth sends cursor events of 60 KiB as fast as its connection takes them, for 8 s;
# big_frame_peak_mb: its peak growth while a signed-in user sends the largest frame each namespace
# takes (a live share of "/sync"'s limit, relayed to a friend who reads it, once mostly one long text
# and once made of as many values as "/sync" takes; 64 KiB on "/chat", "/ws" and an event socket),
# the largest of the five.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/lumivard-bench-backend-XXXXXX)
backend_pid=
cleanup() {
    [ -n "$backend_pid" ] && kill "$backend_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

. "$root/bench/common/backend.sh"
# Each scenario on a fresh server in a fresh folder.
for scenario in flood slow frames; do
    mkdir -p "$work/$scenario"
    work_root=$work
    work=$work_root/$scenario
    start_backend
    node "$root/bench/backend/load.js" "$url" "$backend_pid" "$scenario" > "$work_root/$scenario.json"
    kill "$backend_pid"
    wait "$backend_pid" 2> /dev/null || true
    backend_pid=
    work=$work_root
done

/usr/bin/python3 - "$work" <<'PY'
import json, os, sys
load = lambda name: json.load(open(os.path.join(sys.argv[1], name + ".json")))
flood, slow, frames = load("flood"), load("slow"), load("frames")
print(f"flood_health_p99_ms {flood['p99']:.1f} ms")
print(f"flood_sockets_accepted {flood['accepted']} sockets")
print(f"flood_health_probes {flood['probes']} requests")
print(f"slow_reader_peak_mb {slow:.1f} MB")
print(f"big_frame_peak_mb {max(frames.values()):.1f} MB")
for name in ("sync", "sync_values", "chat", "ws", "events"):
    print(f"big_frame_{name}_peak_mb {frames[name]:.1f} MB")
PY
