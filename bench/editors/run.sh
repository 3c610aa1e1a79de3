#!/usr/bin/env bash
# Runs the editor benchmarks and prints one line per figure: "name value unit".
set -euo pipefail
build=${1:?usage: run.sh <build-dir>}
json=$(mktemp)
log=$(mktemp)
trap 'rm -f "$json" "$log"' EXIT
runner=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null; then
    runner=(xvfb-run -a)
fi
if ! "${runner[@]}" "$build/bench/editors/editors_bench" --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json > /dev/null 2> "$log"; then
    cat "$log" >&2
    exit 1
fi
python3 - "$json" <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale
print("read_playlist_2000_clips %.1f ms" % ms(runs["readDocument2000"]))
print("paint_arrangement_1920x1080 %.2f ms" % ms(runs["paintArrangement1920x1080"]))
PY
