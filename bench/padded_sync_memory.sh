#!/usr/bin/env bash
# Peak resident memory (VmHWM) of the real node, headless, pulling a chain from
# a peer on 127.0.0.1 (padded_peer_tool): once with the peer's normal replies,
# then with every block reply padded to PADDING MiB, as a peer serving large
# replies would. At start the node's initial and periodic syncs both pull, side
# by side, drawing on the node's one budget for block replies. The node has a
# HOME of its own and its registry, seed and echo endpoints on loopback;
# nothing leaves the machine. Not part of CI.
#
# Needs the Release build: `make bench` (or give its folder).
# Usage: bench/padded_sync_memory.sh [blocks, default 400] [padding MiB, default 30] [build folder]
set -euo pipefail
blocks=${1:-400}
padding_mib=${2:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${3:-$root/build}
node_bin="$build/orvochain"
peer_bin="$build/bench/padded_peer_tool"
for tool in "$node_bin" "$peer_bin"; do
  [[ -x $tool ]] || { echo "missing $tool: run make bench first" >&2; exit 1; }
done
work=$(mktemp -d /tmp/orvo-padded-sync-XXXXXX)
peer_pid=""
node_pid=""
stop() {
  for pid in $node_pid $peer_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  node_pid=""
  peer_pid=""
}
trap 'stop; rm -rf "$work"' EXIT

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
closed="http://127.0.0.1:$(free_port)"

# Syncs a fresh node from a peer whose block replies carry $1 bytes of padding;
# prints the node's peak resident memory and the sync's time.
measure() {
  local padding=$1
  local home="$work/home-$padding"
  mkdir -p "$home"
  "$peer_bin" "$blocks" "$padding" >"$work/peer.out" 2>"$work/peer.err" &
  peer_pid=$!
  for _ in $(seq 600); do grep -q '^port ' "$work/peer.out" 2>/dev/null && break; sleep 0.1; done
  local peer_port
  peer_port=$(awk '/^port /{print $2}' "$work/peer.out")
  [[ -n $peer_port ]] || { echo "the peer did not start" >&2; cat "$work/peer.err" >&2; exit 1; }
  local rpc_port
  rpc_port=$(free_port)
  local started=$SECONDS
  HOME="$home" ORVOCHAIN_REGISTRY_URL="$closed" ORVOCHAIN_SEED_RPC_URL="http://127.0.0.1:$peer_port" \
    ORVOCHAIN_IP_ECHO_URL="$closed/ip" ORVOCHAIN_MASTER_PASSWORD="padded-sync-password" \
    "$node_bin" --headless --rpc-port "$rpc_port" >"$work/node.out" 2>"$work/node-$padding.log" &
  node_pid=$!
  local height=""
  for _ in $(seq 3000); do
    kill -0 "$node_pid" 2>/dev/null || { echo "the node ended" >&2; tail "$work/node-$padding.log" >&2; exit 1; }
    height=$(curl -s --max-time 5 -H 'Content-Type: application/json' \
      -d '{"id":1,"jsonrpc":"2.0","method":"orvo_getBlockchainInfo","params":[]}' "http://127.0.0.1:$rpc_port" |
      sed -n 's/.*"height":\([0-9]*\).*/\1/p' || true)
    [[ $height == "$blocks" ]] && break
    sleep 0.2
  done
  [[ $height == "$blocks" ]] || { echo "the node did not reach height $blocks (at ${height:-none})" >&2; exit 1; }
  local seconds=$((SECONDS - started))
  # Both syncs of the start have pulled by now; let the slower one end its pull.
  for _ in $(seq 100); do
    grep -q 'Initial sync completed' "$work/node-$padding.log" &&
      grep -qE 'Network sync completed|Blockchain is up-to-date' "$work/node-$padding.log" && break
    sleep 0.2
  done
  local peak
  peak=$(awk '/^VmHWM/{printf "%.1f", $2/1024}' "/proc/$node_pid/status")
  stop
  echo "$peak MiB peak resident, ${seconds} s to height $blocks"
}

echo "blocks: $blocks"
echo "normal replies:             $(measure 0)"
echo "replies padded to $padding_mib MiB: $(measure $((padding_mib << 20)))"
