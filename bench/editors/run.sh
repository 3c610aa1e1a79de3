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
import math
runs = {b["name"].replace("/iterations:3", "").replace("/min_time:1.000", ""): b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def ms(name):
    b = runs[name]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale
def slope(small, large, a, b):
    return math.log(ms(large) / ms(small)) / math.log(b / a)
print("read_playlist_2000_clips %.1f ms" % ms("readDocument2000/min_time:2.000"))
print("paint_arrangement_1920x1080 %.2f ms" % ms("paintArrangement1920x1080/min_time:2.000"))
print("clear_5000_clips %.1f ms" % ms("clearArrangement/5000"))
print("clear_50000_clips %.1f ms" % ms("clearArrangement/50000"))
print("clear_slope %.2f log-log" % slope("clearArrangement/5000", "clearArrangement/50000", 5000, 50000))
print("paint_arrangement_1000_clips_1080p %.2f ms" % ms("paint1000Clips1080p"))
print("paint_arrangement_10000_clips_1080p %.2f ms" % ms("paint10000Clips1080p"))
print("paint_arrangement_1080p_slope %.2f log-log" % slope("paint1000Clips1080p", "paint10000Clips1080p", 1000, 10000))
print("paint_arrangement_100_clips_2160p %.2f ms" % ms("paint100Clips2160p"))
print("paint_arrangement_1000_clips_2160p %.2f ms" % ms("paint1000Clips2160p"))
print("paint_arrangement_2160p_slope %.2f log-log" % slope("paint100Clips2160p", "paint1000Clips2160p", 100, 1000))
big = {b["name"].split("/")[0]: b for b in runs.values()}
print("move_20000_selected_clips_ms %.1f ms" % ms(big["moveSelection20000"]["name"]))
print("undo_20000_clip_move_ms %.1f ms" % big["moveSelection20000"]["undo_ms"])
print("scroll_frame_p90_ms_20000_clips %.2f ms" % big["scrollFrames20000"]["p90_ms"])
print("scroll_frame_median_ms_20000_clips %.2f ms" % big["scrollFrames20000"]["median_ms"])
print("scroll_frame_worst_ms_20000_clips %.2f ms" % big["scrollFrames20000"]["worst_ms"])
print("scroll_frame_seen_p90_ms_20000_clips %.2f ms" % big["scrollFrames20000"]["cached_p90_ms"])
print("scroll_frame_processor_p90_ms_20000_clips %.2f ms" % big["scrollFrames20000"]["processor_p90_ms"])
print("zoom_step_ms_20000_clips %.1f ms" % ms(big["zoomSteps20000"]["name"]))
PY
