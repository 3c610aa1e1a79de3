#!/usr/bin/env bash
# Runs the audio benchmarks and prints one line per figure: "name value unit".
set -euo pipefail
build=${1:?usage: run.sh <build-dir>}
json=$(mktemp)
log=$(mktemp)
trap 'rm -f "$json" "$log"' EXIT
if ! "$build/bench/audio/audio_bench" --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json > /dev/null 2> "$log"; then
    cat "$log" >&2
    exit 1
fi
python3 - "$json" <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def seconds(b):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
    return b["real_time"] * scale
block = seconds(runs["callbackLoad64"])
print("export_vs_sox %.3f ratio" % runs["exportVsSox"]["ratio"])
print("callback_load_64 %.2f %%" % (100.0 * block / (512.0 / 44100.0)))
print("synth_128_voices %.1f x_realtime" % ((512.0 / 44100.0) / seconds(runs["synth128Voices"])))
print("export_60s_big_song_peak_mb %.1f MB" % runs["exportBigSong60s"]["peak_mb"])
print("export_60s_big_song_s %.1f s" % runs["exportBigSong60s"]["seconds"])
PY
