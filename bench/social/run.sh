#!/usr/bin/env bash
# Runs the social benchmark and prints one figure per line: "name value unit".
#   bench/social/run.sh <build-dir>
# chat_rtt_*: 500 chat messages from one chat panel to another (send to arrival in the other
# panel) through a development backend started here; the same for two Node socket.io-clients,
# measured in the same run.
# chat_click_longest_stall_ms: the longest message-thread gap from a click on a friend in the chat
# until its history is shown and its room joined, behind a server 150 ms away (5 clicks).
set -euo pipefail
build=$(cd "${1:?usage: run.sh <build-dir>}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/lumivard-bench-social-XXXXXX)
backend_pid=
xvfb_pid=
cleanup() {
    [ -n "$backend_pid" ] && kill "$backend_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cmake --build "$build" --target social_bench > /dev/null

# The chat panels are components: they get a virtual display when there is none.
if [ -z "${DISPLAY:-}" ]; then
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$work/display" > /dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    export DISPLAY=":$(cat "$work/display")"
fi

. "$root/bench/common/backend.sh"
start_backend
node "$root/bench/social/setup.js" "$url" > "$work/setup.json"

HOME="$work/home" LUMIVARD_BENCH_SETUP="$work/setup.json" \
    "$build/bench/social/social_bench" --benchmark_format=json > "$work/ours.json" 2> "$work/bench.log"
node "$root/bench/social/node-chat.js" "$work/setup.json" 500 > "$work/node.json"

/usr/bin/python3 - "$work/ours.json" "$work/node.json" <<'PY'
import json, sys
ours = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
node = json.load(open(sys.argv[2]))
chat = ours["BM_ChatMessage"]
if "p99_us" not in chat:
    sys.exit("the chat benchmark failed: " + chat.get("error_message", "no figures"))
print(f"chat_rtt_p50 {chat['p50_us'] / 1000:.2f} ms")
print(f"chat_rtt_p99 {chat['p99_us'] / 1000:.2f} ms")
print(f"node_chat_rtt_p50 {node['p50_us'] / 1000:.2f} ms")
print(f"node_chat_rtt_p99 {node['p99_us'] / 1000:.2f} ms")
click = ours.get("BM_ChatRowClickStall", {})
if "longest_stall_ms" not in click:
    sys.exit("the chat click benchmark failed: " + click.get("error_message", "no figures"))
print(f"chat_click_longest_stall_ms {click['longest_stall_ms']:.1f} ms")
print(f"chat_rtt_p50_vs_node {chat['p50_us'] / node['p50_us']:.3f} ratio")
print(f"chat_rtt_p99_vs_node {chat['p99_us'] / node['p99_us']:.3f} ratio")
PY
