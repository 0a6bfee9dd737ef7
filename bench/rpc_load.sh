#!/usr/bin/env bash
# Two load runs against the node's RPC server with its default settings and
# every per-request log record written (to a file): 4,096 idle connections held
# open while normal requests are timed (with the server's memory), then 100,000
# requests, one in five malformed, over 256 concurrent connections, checking
# that every valid request gets its exact answer. Not part of CI.
#
# Needs the Release build: `make bench`.
# Usage: bench/rpc_load.sh [idle connections, default 4096] [requests, default 100000]
set -euo pipefail
idle=${1:-4096}
requests=${2:-100000}
root=$(cd "$(dirname "$0")/.." && pwd)
serve="$root/build/bench/rpc_serve_tool"
load="$root/build/bench/rpc_load_tool"
for tool in "$serve" "$load"; do
  [[ -x $tool ]] || { echo "missing $tool: run make bench first" >&2; exit 1; }
done
work=$(mktemp -d /tmp/orvo-rpc-load-XXXXXX)
node_pid=""
cleanup() {
  [[ -n $node_pid ]] && kill "$node_pid" 2>/dev/null && wait "$node_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# The idle connections and the load tool's own descriptors.
ulimit -n "$(ulimit -Hn)"

"$serve" 0 >"$work/node.out" 2>"$work/node.log" &
node_pid=$!
for _ in $(seq 100); do grep -q '^port ' "$work/node.out" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/^port /{print $2}' "$work/node.out")
[[ -n $port ]] || { echo "the node did not start" >&2; cat "$work/node.log" >&2; exit 1; }
memory() { awk '/^(VmRSS|VmHWM)/{printf "%s %.1f MiB  ", $1, $2/1024}' "/proc/$node_pid/status"; echo; }

echo "server memory at start:       $(memory)"
"$load" idle "$port" "$idle" 200
echo "server memory after idle run: $(memory)"
"$load" mixed "$port" "$requests" 256
echo "server memory after load run: $(memory)"
echo "node log records: $(wc -l <"$work/node.log"), connection errors logged: $(grep -c 'RPC connection error' "$work/node.log" || true)"
