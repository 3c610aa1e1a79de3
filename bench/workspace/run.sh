#!/usr/bin/env bash
# Runs the workspace benchmarks and prints one line per figure: "name value unit".
# project_load_vs_node is our load of the project file (read, parse, apply to the workspace)
# divided by Node.js's JSON.parse of the same file, measured in the same run (lower is better).
#   bench/workspace/run.sh <build-dir>
set -euo pipefail
build=${1:?usage: run.sh <build-dir>}
bench=$build/bench/workspace/workspace_benchmarks
[ -x "$bench" ] || { echo "missing $bench (configure with -DLUMIVARD_BUILD_BENCHMARKS=ON)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Nothing the benchmarks touch may land in the user's own folders.
export HOME=$work XDG_CONFIG_HOME=$work/.config

"$bench" --dump-project="$work/project.lumivard" > /dev/null 2>&1
"$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json --benchmark_out="$work/results.json" --benchmark_out_format=json > /dev/null 2>&1

node - "$work/results.json" "$work/project.lumivard" <<'NODE'
const fs = require ("fs");
const [resultsFile, projectFile] = process.argv.slice (2);
const results = JSON.parse (fs.readFileSync (resultsFile, "utf8")).benchmarks;

const median = (name) =>
{
    const entry = results.find (b => b.run_name.split ("/")[0] === name && b.aggregate_name === "median");

    if (! entry)
        throw new Error ("no result for " + name);

    return entry.real_time;
};

// Node's reference: read and parse the same file, median of 15 runs after 3 warm-ups.
const times = [];

for (let i = 0; i < 18; ++i)
{
    const start = process.hrtime.bigint();
    JSON.parse (fs.readFileSync (projectFile, "utf8"));
    const end = process.hrtime.bigint();
    if (i >= 3) times.push (Number (end - start) / 1e6);
}

times.sort ((a, b) => a - b);
const node = times[Math.floor (times.length / 2)];
const load = median ("projectLoad");

const line = (name, value, unit, digits) => console.log (name + " " + value.toFixed (digits) + " " + unit);
line ("project_load", load, "ms", 1);
line ("project_save", median ("projectSave"), "ms", 1);
line ("project_parse", median ("projectParse"), "ms", 1);
line ("node_json_parse", node, "ms", 1);
line ("project_load_vs_node", load / node, "ratio", 2);
line ("project_file_size", fs.statSync (projectFile).size / 1024, "KiB", 0);

// The projects of many clips: medians, and the log-log slope of each cost between two sizes.
const entry = (name) => results.find (b => b.run_name.replace (/\/iterations:\d+$/, "") === name && b.aggregate_name === "median");
const ms = (name) => entry (name).real_time;
const slope = (a, b, sizeA, sizeB) => Math.log (ms (b) / ms (a)) / Math.log (sizeB / sizeA);
line ("open_1_audio_clip", ms ("openAudioClips/1"), "ms", 1);
line ("open_10_audio_clips", ms ("openAudioClips/10"), "ms", 1);
line ("open_100_audio_clips_ms", ms ("openAudioClips/100"), "ms", 1);
line ("open_100_audio_clips_vs_1", ms ("openAudioClips/100") / ms ("openAudioClips/1"), "ratio", 2);
line ("open_audio_clips_slope", slope ("openAudioClips/10", "openAudioClips/100", 10, 100), "log-log", 2);
line ("audio_clip_memory_ratio", entry ("openAudioClips/100").memory_ratio, "ratio", 2);
line ("audio_clip_memory_ratio_10_clips", entry ("openAudioClips/10").memory_ratio, "ratio", 2);
line ("play_start_2000_clips_ms", ms ("playStart/2000"), "ms", 2);
line ("play_start_20000_clips_ms", ms ("playStart/20000"), "ms", 2);
line ("play_start_slope", slope ("playStart/2000", "playStart/20000", 2000, 20000), "log-log", 2);
line ("workspace_move_20000_selected_clips_ms", ms ("moveSelection20000"), "ms", 1);
NODE
