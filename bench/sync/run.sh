#!/usr/bin/env bash
# Runs the sync benchmarks and prints one figure per line: "name value unit".
#   bench/sync/run.sh <build-dir>
# event_rtt_*: 1000 events sent by one client, echoed by a second one, through a development
# backend started here; the same for two Node socket.io-clients, measured in the same run.
# hash_vs_sha256sum: our content hash's throughput over 256 MiB of samples divided by sha256sum's.
# big_frame_peak_ratio: the memory a 15 MiB live-share frame costs while the sync socket reads it
# (the frame itself included), as a multiple of its size; _text_copy: the same read through a text
# copy and the framework's parser, as the message thread read it before. Each in a process of its own.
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
    "$build/bench/sync/sync_bench" --benchmark_filter="BM_EventRoundTrip|BM_ContentHash" --benchmark_format=json > "$work/ours.json"
node "$root/bench/sync/node-rtt.js" "$work/setup.json" 1000 > "$work/node.json"
for arg in 0 1; do
    "$build/bench/sync/sync_bench" --benchmark_filter="BM_BigFrameRead/$arg/" --benchmark_format=json > "$work/frame$arg.json"
done

best_sha=
for _ in 1 2 3; do
    start=$(date +%s%N)
    sha256sum "$work/samples.raw" > /dev/null
    elapsed=$(( $(date +%s%N) - start ))
    if [ -z "$best_sha" ] || [ "$elapsed" -lt "$best_sha" ]; then best_sha=$elapsed; fi
done
size=$(stat -c %s "$work/samples.raw")

/usr/bin/python3 - "$work/ours.json" "$work/node.json" "$best_sha" "$size" "$work/frame0.json" "$work/frame1.json" <<'PY'
import json, sys
ours = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if not b["name"].startswith("BM_BigFrameRead")}
frame = [json.load(open(sys.argv[i]))["benchmarks"][0] for i in (5, 6)]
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
print(f"transfer_wav_encode_throughput {ours['BM_ContentHash']['encode_mib_per_s']:.1f} MiB/s")
print(f"big_frame_peak_ratio {frame[0]['frame_peak_ratio']:.2f} ratio")
print(f"big_frame_peak_ratio_text_copy {frame[1]['frame_peak_ratio']:.2f} ratio")
print(f"big_frame_read_ms {frame[0]['real_time']:.1f} ms")
PY
