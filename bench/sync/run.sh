#!/usr/bin/env bash
# Runs the sync benchmarks and prints one figure per line: "name value unit".
#   bench/sync/run.sh <build-dir>
# event_rtt_*: 1000 events sent by one client, echoed by a second one, through a development
# backend started here; the same for two Node socket.io-clients, measured in the same run.
# hash_vs_sha256sum: our content hash's throughput over 256 MiB of samples divided by sha256sum's.
set -euo pipefail
build=$(cd "${1:?usage: run.sh <build-dir>}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/lumivard-bench-sync-XXXXXX)
backend_pid=
cleanup() {
    [ -n "$backend_pid" ] && kill "$backend_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cmake --build "$build" --target sync_bench > /dev/null

. "$root/bench/common/backend.sh"
start_backend
node "$root/bench/sync/setup.js" "$url" > "$work/setup.json"

LUMIVARD_BENCH_SETUP="$work/setup.json" LUMIVARD_BENCH_RAW="$work/samples.raw" \
    "$build/bench/sync/sync_bench" --benchmark_format=json > "$work/ours.json"
node "$root/bench/sync/node-rtt.js" "$work/setup.json" 1000 > "$work/node.json"

best_sha=
for _ in 1 2 3; do
    start=$(date +%s%N)
    sha256sum "$work/samples.raw" > /dev/null
    elapsed=$(( $(date +%s%N) - start ))
    if [ -z "$best_sha" ] || [ "$elapsed" -lt "$best_sha" ]; then best_sha=$elapsed; fi
done
size=$(stat -c %s "$work/samples.raw")

/usr/bin/python3 - "$work/ours.json" "$work/node.json" "$best_sha" "$size" <<'PY'
import json, sys
ours = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
node = json.load(open(sys.argv[2]))
sha_ns, size = int(sys.argv[3]), int(sys.argv[4])
rtt = ours["BM_EventRoundTrip"]
print(f"event_rtt_p50 {rtt['p50_us']:.1f} us")
print(f"event_rtt_p99 {rtt['p99_us']:.1f} us")
print(f"node_event_rtt_p50 {node['p50_us']:.1f} us")
print(f"node_event_rtt_p99 {node['p99_us']:.1f} us")
print(f"event_rtt_p50_vs_node {rtt['p50_us'] / node['p50_us']:.3f} ratio")
print(f"event_rtt_p99_vs_node {rtt['p99_us'] / node['p99_us']:.3f} ratio")
ours_bps = ours["BM_ContentHash"]["bytes_per_second"]
sha_bps = size / (sha_ns / 1e9)
print(f"hash_throughput {ours_bps / 2**20:.1f} MiB/s")
print(f"sha256sum_throughput {sha_bps / 2**20:.1f} MiB/s")
print(f"hash_vs_sha256sum {ours_bps / sha_bps:.3f} ratio")
PY
