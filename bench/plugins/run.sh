#!/usr/bin/env bash
# Runs the plug-in hosting benchmarks and prints one line per figure: "name value unit".
set -euo pipefail
build=${1:?usage: run.sh <build-dir>}
[ -x "$build/bench/plugins/plugins_bench" ] || { echo "plugins_bench is built only together with the tests (their fixture plug-ins)" >&2; exit 2; }
json=$(mktemp)
log=$(mktemp)
trap 'rm -f "$json" "$log"' EXIT
if ! "$build/bench/plugins/plugins_bench" --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json > /dev/null 2> "$log"; then
    cat "$log" >&2
    exit 1
fi
python3 - "$json" <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
chain = runs["chainOverhead"]
if "error_message" in chain:
    sys.exit("chainOverhead: " + chain["error_message"])
print("chain_overhead %.3f ratio" % chain["ratio"])
restore = runs["restore40mb"]
if "error_message" in restore:
    sys.exit("restore40mb: " + restore["error_message"])
print("restore_40mb_silenced_blocks %d blocks" % restore["silenced_blocks"])
print("restore_40mb_unprocessed_blocks %d blocks" % restore["unprocessed_blocks"])
print("restore_40mb_seconds %.2f s" % restore["restore_seconds"])
wait = runs["slowBlockWait"]
if "error_message" in wait:
    sys.exit("slowBlockWait: " + wait["error_message"])
print("message_thread_wait_during_2s_block_ms %.1f ms" % wait["wait_ms"])
PY
