#!/usr/bin/env bash
# Runs the model benchmarks and prints one line per figure: "name value unit".
# pattern_json_vs_node is our write-and-read time of the pattern list divided by Node.js's
# JSON.parse plus JSON.stringify of the same text, measured in the same run (lower is better).
#   bench/model/run.sh <build-dir>
set -euo pipefail
build=${1:?usage: run.sh <build-dir>}
bench=$build/bench/model/model_benchmarks
[ -x "$bench" ] || { echo "missing $bench (configure with -DLUMIVARD_BUILD_BENCHMARKS=ON)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Nothing the benchmarks touch may land in the user's own folders.
export HOME=$work XDG_CONFIG_HOME=$work/.config

"$bench" --dump-pattern-json="$work/patterns.json"
"$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json --benchmark_out="$work/results.json" --benchmark_out_format=json > /dev/null

node - "$work/results.json" "$work/patterns.json" <<'NODE'
const fs = require ("fs");
const [resultsFile, textFile] = process.argv.slice (2);
const results = JSON.parse (fs.readFileSync (resultsFile, "utf8")).benchmarks;

const median = (name) =>
{
    const entry = results.find (b => b.run_name.split ("/")[0] === name && b.aggregate_name === "median");

    if (! entry)
        throw new Error ("no result for " + name);

    return entry.real_time;
};

// Node's reference on the same text: parse and stringify, median of 15 runs after 3 warm-ups.
const text = fs.readFileSync (textFile, "utf8");
const times = [];

for (let i = 0; i < 18; ++i)
{
    const start = process.hrtime.bigint();
    const parsed = JSON.parse (text);
    JSON.stringify (parsed);
    const end = process.hrtime.bigint();
    if (i >= 3) times.push (Number (end - start) / 1e6);
}

times.sort ((a, b) => a - b);
const node = times[Math.floor (times.length / 2)];
const ours = median ("patternListReadWrite");

const line = (name, value, unit, digits) => console.log (name + " " + value.toFixed (digits) + " " + unit);
line ("pattern_list_write", median ("patternListWrite"), "ms", 1);
line ("pattern_list_read", median ("patternListRead"), "ms", 1);
line ("pattern_list_read_write", ours, "ms", 1);
line ("pattern_list_read_write_via_vars", median ("patternListVarReadWrite"), "ms", 1);
line ("node_json_parse_stringify", node, "ms", 1);
line ("pattern_json_vs_node", ours / node, "ratio", 2);
line ("seconds_to_ticks_1000_events", median ("secondsToTicks"), "ns", 0);
line ("seconds_to_ticks_1000_events_on_snapshot", median ("secondsToTicksOnSnapshot"), "ns", 0);
NODE
