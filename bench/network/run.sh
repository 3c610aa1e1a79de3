#!/usr/bin/env bash
# Runs the network benchmark and prints one figure per line: "name value unit".
#   bench/network/run.sh <build-dir>
# A real workspace against a development backend started here, behind a proxy that holds every byte
# 75 ms each way (a 150 ms round trip). longest_stall_ms_<gesture>: the longest time the message
# thread went without running a 10 ms timer from the gesture's start until its replies and what
# they start have run (goal: under 50 ms). request_ms: one request's round trip over a kept
# connection (the median of five after a first; goal: at most 1.2 times the round trip).
# repin_ms_*: pinning 2 000 comments again to the nearest of 20 000 clips of their pattern over 500
# tracks, as a save does on the message thread.
set -euo pipefail
build=$(cd "${1:?usage: run.sh <build-dir>}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/lumivard-bench-network-XXXXXX)
backend_pid=
xvfb_pid=
cleanup() {
    [ -n "$backend_pid" ] && kill "$backend_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cmake --build "$build" --target network_bench > /dev/null

# The workspace is a component: it gets a virtual display when there is none.
if [ -z "${DISPLAY:-}" ]; then
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$work/display" > /dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    export DISPLAY=":$(cat "$work/display")"
fi

. "$root/bench/common/backend.sh"
start_backend
node "$root/bench/network/setup.js" "$url" > "$work/setup.json"

# Nothing the workspace writes may land in the user's own folders.
mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" LUMIVARD_BENCH_SETUP="$work/setup.json" \
    "$build/bench/network/network_bench" --benchmark_format=json > "$work/ours.json" 2> "$work/bench.log"
# The network waits of the message thread, by gesture, for whoever looks into a figure.
[ -n "${LUMIVARD_BENCH_WAITS:-}" ] && grep "^network wait in" "$work/bench.log" > "$LUMIVARD_BENCH_WAITS" || true

/usr/bin/python3 - "$work/ours.json" <<'PY'
import json, sys
results = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
bench = results["BM_Gestures"]
if "request_ms" not in bench:
    sys.exit("the network benchmark failed: " + bench.get("error_message", "no figures"))
if bench.get("error_occurred"):
    print("# " + bench.get("error_message", ""), file=sys.stderr)
for gesture in ("sign_in", "open_cloud_project_file", "live_share_update", "paste_16_clips",
                "open_permissions", "open_invitations", "open_snapshots", "open_activity",
                "open_collaborators", "open_chat", "create_project", "list_projects"):
    name = "longest_stall_ms_" + gesture
    if name in bench:
        print(f"{name} {bench[name]:.1f} ms")
print(f"request_ms {bench['request_ms']:.1f} ms")
repin = results.get("BM_RepinComments", {})
if "real_time" in repin and not repin.get("error_occurred"):
    print(f"repin_ms_500_tracks_20000_clips_2000_comments {repin['real_time']:.2f} ms")
PY
