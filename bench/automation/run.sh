#!/usr/bin/env bash
# Runs the automation file benchmark and prints one figure per line: "name value unit".
#   bench/automation/run.sh <build-dir>
# A project of 200 lanes of 10 000 points and 10 000 tempo events, written by the workspace, is
# opened and saved through a workspace (open_ms, save_ms), and Node.js reads and parses the same
# file (node_read_parse_ms) and stringifies and writes it (node_stringify_write_ms), in alternating
# rounds of one process each, so that both are measured under the same load; the figures are the
# medians of the rounds, the *_vs_node ratios ours over Node's (goal <= 1). *_peak_per_file is the
# most resident memory above what the process held before, over the file's size (goal < 2).
# crowded_lane_open_ms / _peak_mb: a file whose one lane holds 10 million points (over the bound
# of a lane), opened: the lane is refused by its count, its points never decoded.
# parse_object_of_*_members_ms: the bounded parser on one object of 100 000 and 1 000 000 members,
# beside Node's JSON.parse of the same text.
set -euo pipefail
build=$(cd "${1:?usage: run.sh <build-dir>}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
bench=$build/bench/automation/automation_file_bench
work=$(mktemp -d /tmp/lumivard-bench-automation-XXXXXX)
trap 'rm -rf "$work"' EXIT
rounds=${LUMIVARD_BENCH_ROUNDS:-3}

cmake --build "$build" --target automation_file_bench > /dev/null

# Nothing the benchmark touches may land in the user's own folders.
export HOME=$work XDG_CONFIG_HOME=$work/.config
echo "load_before $(cut -d' ' -f1-3 /proc/loadavg | tr ' ' '/') loadavg"

"$bench" --write-project="$work/Project.lumivard" > /dev/null 2>&1
"$bench" --write-crowded-lane="$work/Crowded.lumivard" > /dev/null 2>&1

ours() # <benchmark> <file>
{
    LUMIVARD_AUTOMATION_FILE=$2 "$bench" --benchmark_filter="^$1/" --benchmark_format=json 2> "$work/ours.log" \
        | node -e '
            const b = JSON.parse (require ("fs").readFileSync (0, "utf8")).benchmarks[0];
            if (b.error_occurred) { console.error (b.error_message); process.exit (1); }
            console.log (JSON.stringify ({ ms: b.real_time, peak_mb: b.peak_mb, file_mb: b.file_mb }));' \
        || { cat "$work/ours.log" >&2; exit 1; }
}

for round in $(seq "$rounds"); do
    ours BM_Open "$work/Project.lumivard" >> "$work/open.jsonl"
    node "$root/bench/automation/node-json.js" parse "$work/Project.lumivard" >> "$work/node-parse.jsonl"
    ours BM_Save "$work/Project.lumivard" >> "$work/save.jsonl"
    node "$root/bench/automation/node-json.js" stringify "$work/Project.lumivard" "$work/node-written.json" >> "$work/node-stringify.jsonl"
done

ours BM_OpenCrowdedLane "$work/Crowded.lumivard" > "$work/crowded.jsonl"
"$bench" --benchmark_filter='^BM_ParseObjectOfMembers' --benchmark_format=json 2> "$work/ours.log" > "$work/members.json" \
    || { cat "$work/ours.log" >&2; exit 1; }
echo "load_after $(cut -d' ' -f1-3 /proc/loadavg | tr ' ' '/') loadavg"

node - "$work" "$(stat -c %s "$work/Project.lumivard")" <<'NODE'
const fs = require ("fs");
const [work, fileBytes] = process.argv.slice (2);
const fileMb = Number (fileBytes) / (1024 * 1024);
const rows = (name) => fs.readFileSync (`${work}/${name}.jsonl`, "utf8").trim().split ("\n").map (JSON.parse);
const median = (name, key) => { const v = rows (name).map (r => r[key]).sort ((a, b) => a - b); return v[Math.floor (v.length / 2)]; };
const line = (name, value, unit, digits) => console.log (name + " " + value.toFixed (digits) + " " + unit);

line ("project_file", fileMb, "MB", 1);
line ("open_ms", median ("open", "ms"), "ms", 0);
line ("node_read_parse_ms", median ("node-parse", "ms"), "ms", 0);
line ("open_vs_node", median ("open", "ms") / median ("node-parse", "ms"), "ratio", 2);
line ("open_peak_mb", median ("open", "peak_mb"), "MB", 0);
line ("node_read_parse_peak_mb", median ("node-parse", "peak_mb"), "MB", 0);
line ("open_peak_per_file", median ("open", "peak_mb") / fileMb, "ratio", 2);
line ("save_ms", median ("save", "ms"), "ms", 0);
line ("node_stringify_write_ms", median ("node-stringify", "ms"), "ms", 0);
line ("save_vs_node", median ("save", "ms") / median ("node-stringify", "ms"), "ratio", 2);
line ("save_peak_mb", median ("save", "peak_mb"), "MB", 0);
line ("node_stringify_write_peak_mb", median ("node-stringify", "peak_mb"), "MB", 0);
line ("save_peak_per_file", median ("save", "peak_mb") / fileMb, "ratio", 2);
const crowded = rows ("crowded")[0];
line ("crowded_lane_file", crowded.file_mb, "MB", 1);
line ("crowded_lane_open_ms", crowded.ms, "ms", 0);
line ("crowded_lane_open_peak_mb", crowded.peak_mb, "MB", 0);

// The parser on one object of many members, and Node's JSON.parse of the same text.
for (const b of JSON.parse (fs.readFileSync (`${work}/members.json`, "utf8")).benchmarks)
{
    if (b.error_occurred)
        throw new Error (b.name + ": " + b.error_message);

    const count = Number (b.name.split ("/")[1]);
    const members = [];

    for (let i = 0; i < count; ++i)
        members.push (`"m${i}": ${i}`);

    const text = "{" + members.join (", ") + "}";
    const start = process.hrtime.bigint();
    JSON.parse (text);
    const node = Number (process.hrtime.bigint() - start) / 1e6;
    line (`parse_object_of_${count}_members_ms`, b.real_time, "ms", 1);
    line (`node_parse_object_of_${count}_members_ms`, node, "ms", 1);
}
NODE
