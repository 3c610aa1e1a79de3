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
# the largest of the five;
# many_users_flood_health_p99_ms: the p99 of "/health" while 60 users of one address open 8 "/sync"
# sockets each (as many as the address is given) in one project room and move their cursors 20 times
# a second on every socket, for 10 s;
# stalled_readers_big_edits_peak_mb: the server's peak memory growth while seven "/sync" sockets of
# one user stop reading and another member sends eight 5 MiB edits one after another, every other
# one the owner's copy of a project holding a 5 MiB plug-in state (taken and relayed whole) and the
# others padded with a 5 MiB field the fold ignores (relayed without it) (after four such copies
# that every socket read, so that what handling them takes has grown already);
# slow_reader_big_edits_peak_mb: the server's peak memory growth while a member's "/sync" socket reads at
# 2 MiB a second and another member sends 5 MiB owner's copies (taken and relayed whole) one after
# another for 10 s (after four that it read at full speed);
# edit_burst_health_p99_ms: the p99 of "/health" while 3 000 edits arrive at once over the sockets of
# 4 members of a project whose log is full (5 000 edits before), until all are acknowledged;
# largest_state_snapshot_health_max_ms: the longest "/health" round trip while a project filled to
# its bound is snapshotted five times (each after a small edit), loaded whole by a member each time,
# and restored.
# The server runs with its own defaults but for sign-ups, which one address would not be given
# enough of to set the scenarios up (backend_defaults=1 in bench/common/backend.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/lumivard-bench-backend-XXXXXX)
backend_pid=
cleanup() {
    [ -n "$backend_pid" ] && kill "$backend_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The server's own limits per address are what these scenarios load.
backend_defaults=1
. "$root/bench/common/backend.sh"
# Each scenario on a fresh server in a fresh folder.
for scenario in flood slow frames users stalled slowbig burst snapshots; do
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
users, stalled, burst, snapshots = load("users"), load("stalled"), load("burst"), load("snapshots")
slowbig = load("slowbig")
print(f"flood_health_p99_ms {flood['p99']:.1f} ms")
print(f"flood_sockets_accepted {flood['accepted']} sockets")
print(f"flood_health_probes {flood['probes']} requests")
print(f"slow_reader_peak_mb {slow:.1f} MB")
print(f"big_frame_peak_mb {max(frames.values()):.1f} MB")
for name in ("sync", "sync_values", "chat", "ws", "events"):
    print(f"big_frame_{name}_peak_mb {frames[name]:.1f} MB")
print(f"many_users_flood_health_p99_ms {users['p99']:.1f} ms")
print(f"many_users_flood_sockets_accepted {users['accepted']} sockets")
print(f"stalled_readers_big_edits_peak_mb {stalled['growth']:.1f} MB")
print(f"stalled_readers_big_edits_sent {stalled['sent']} edits")
print(f"slow_reader_big_edits_peak_mb {slowbig['growth']:.1f} MB")
print(f"slow_reader_big_edits_sent {slowbig['sent']} edits")
print(f"edit_burst_health_p99_ms {burst['p99']:.1f} ms")
print(f"edit_burst_seconds {burst['seconds']:.1f} s")
print(f"largest_state_snapshot_health_max_ms {snapshots['max']:.1f} ms")
print(f"largest_state_snapshot_health_p99_ms {snapshots['p99']:.1f} ms")
PY
