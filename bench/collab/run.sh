#!/usr/bin/env bash
# Runs the collaboration benchmark and prints one figure per line: "name value unit".
#   bench/collab/run.sh <build-dir>
# edit_visible_*: 500 clip moves on member A, each timed until the moved clip is in member B's
# model, through a development backend started here; node_edit_*: the same moves relayed between
# two Node socket.io-clients through the same backend. compare.js runs both in interleaved rounds,
# so that both are measured under the same conditions. catch_up_1000_ms: a member whose socket was
# closed while the other made 1 000 clip edits, from its reconnect until its whole playlist equals
# the other's (the median of three rounds, in whole workspaces; see CatchUpBench.cpp).
# peer_automation_40000_points_stall_ms, peer_note_edits_36000_note_pattern_stall_ms: the longest
# stall of a member's message thread while it takes a hostile peer's lane of 40 000 points (and,
# for comparison, one of 20 000, the most a lane holds), and 300
# one-note edits of a 36 000-note pattern sent at once (goals < 50); dense_frame_peak_mb_per_mb: the
# peak of its memory per MiB of a 16 MiB frame of "{}," from a hostile server (goal <= 2);
# load_50000_markers_ms: a markers section of 50 000 read (goal < 500). The *_message_thread_cpu_ms
# figures are the message thread's own processor time in the same spans (a stall beyond it is waiting
# for a core). See HostileBench.cpp.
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
dense_pid=
stop_dense() { [ -n "$dense_pid" ] && kill "$dense_pid" 2>/dev/null || true; }
trap 'stop_dense; cleanup' EXIT

cmake --build "$build" --target collab_bench collab_catchup_bench collab_hostile_bench > /dev/null

. "$root/bench/common/backend.sh"
start_backend
node "$root/bench/sync/setup.js" "$url" > "$work/setup.json"
node "$root/bench/sync/setup.js" "$url" > "$work/catchup.json"
node "$root/bench/sync/setup.js" "$url" > "$work/hostile.json"

# Nothing the benchmark touches may land in the user's own folders.
# The members are components that are never shown, but the framework opens a display: a private one,
# so that nothing else's display ending can end the run.
mkdir -p "$work/services"
"$root/scripts/test-services" start xvfb "$work/services" > /dev/null
DISPLAY=$(cat "$work/services/display") HOME=$work XDG_CONFIG_HOME=$work/.config LUMIVARD_BENCH_SETUP="$work/setup.json" \
    node "$root/bench/collab/compare.js" "$work/setup.json" 500 "$build/bench/collab/collab_bench" "$work/ours.log" > "$work/result.json" \
    || { cat "$work/ours.log" >&2; exit 1; }
mkdir -p "$work/catchup-home"
DISPLAY=$(cat "$work/services/display") HOME=$work/catchup-home XDG_CONFIG_HOME=$work/catchup-home/.config LUMIVARD_BENCH_SETUP="$work/catchup.json" \
    "$build/bench/collab/collab_catchup_bench" > "$work/catchup.txt" 2> "$work/catchup.log" \
    || { cat "$work/catchup.txt" "$work/catchup.log" >&2; exit 1; }

/usr/bin/python3 - "$work/result.json" <<'PY'
import json, sys
result = json.load(open(sys.argv[1]))
ours, node = result["ours"], result["node"]
print(f"edit_visible_p50 {ours['p50_ms']:.3f} ms")
print(f"edit_visible_p99 {ours['p99_ms']:.3f} ms")
print(f"node_edit_p50 {node['p50_ms']:.3f} ms")
print(f"node_edit_p99 {node['p99_ms']:.3f} ms")
print(f"edit_visible_p50_vs_node {ours['p50_ms'] / node['p50_ms']:.3f} ratio")
print(f"edit_visible_p99_vs_node {ours['p99_ms'] / node['p99_ms']:.3f} ratio")
PY
sed -n 's/^catch_up_1000_ms \([0-9.]*\)$/\1/p' "$work/catchup.txt" | xargs printf 'catch_up_1000_ms %.3f ms\n'

node "$root/bench/collab/dense-server.js" "$root/dev-backend" 16 > "$work/dense.log" 2>&1 &
dense_pid=$!
for _ in $(seq 200); do grep -q '^port ' "$work/dense.log" && break; sleep 0.1; done
dense_url="https://127.0.0.1:$(sed -n 's/^port //p' "$work/dense.log")"
mkdir -p "$work/hostile-home"
DISPLAY=$(cat "$work/services/display") HOME=$work/hostile-home XDG_CONFIG_HOME=$work/hostile-home/.config LUMIVARD_BENCH_SETUP="$work/hostile.json" \
    LUMIVARD_DENSE_URL="$dense_url" LUMIVARD_DENSE_MB=16 \
    "$build/bench/collab/collab_hostile_bench" --benchmark_format=json > "$work/hostile.txt" 2> "$work/hostile.log" \
    || { cat "$work/hostile.txt" "$work/hostile.log" >&2; exit 1; }

/usr/bin/python3 - "$work/hostile.txt" <<'PY'
import json, sys
results = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
for name, bench in results.items():
    if bench.get("error_occurred"):
        sys.exit(name + " failed: " + bench.get("error_message", ""))
peer, dense, markers = results["BM_HostilePeer"], results["BM_DenseFrame"], results["BM_LoadMarkers"]
print(f"peer_automation_40000_points_stall_ms {peer['peer_automation_40000_points_stall_ms']:.1f} ms")
print(f"peer_automation_20000_points_stall_ms {peer['peer_automation_20000_points_stall_ms']:.1f} ms")
print(f"peer_automation_40000_points_message_thread_cpu_ms {peer['peer_automation_40000_points_message_thread_cpu_ms']:.1f} ms")
print(f"peer_note_edits_36000_note_pattern_stall_ms {peer['peer_note_edits_36000_note_pattern_stall_ms']:.1f} ms")
print(f"peer_note_edits_message_thread_cpu_ms {peer['peer_note_edits_message_thread_cpu_ms']:.1f} ms")
print(f"dense_frame_peak_mb_per_mb {dense['dense_frame_peak_mb_per_mb']:.2f} ratio")
print(f"load_50000_markers_ms {markers['real_time']:.1f} ms")
PY
