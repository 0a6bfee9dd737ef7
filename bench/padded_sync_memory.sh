#!/usr/bin/env bash
# Peak resident memory (VmHWM) of the real node, headless, pulling a chain from
# a peer on 127.0.0.1 (padded_peer_tool), once per shape of the peer's block
# replies:
#   normal        the peer's normal replies: the figure the others are read against
#   padding       every block reply but the genesis block's padded with a
#                 PADDING MiB text
#   spaces        from height 3 on, each block followed by PADDING MiB of blanks
#   transfers     from height 3 on, blocks of 20,000 transfers in the short
#                 array form (1.6 MB of text each), refused at height 3
#   empty-arrays  from height 3 on, PADDING MiB of empty arrays beside each block
#   genesis       the genesis block's reply only, with PADDING MiB of empty arrays
#                 beside it: read by the first start's genesis fetch and by the
#                 genesis check of both start syncs (the peer answers at once)
#   registry-normal       normal replies, with the node's peer registry on the
#                         peer too (its lists empty): the figure for the next
#   registry-empty-arrays normal replies; the registry's list and static list
#                         each PADDING MiB of empty arrays, in chunks
# In spaces, transfers and empty-arrays the peer answers for height 2 only
# after 20 s, past the node's 10-second request timeout, so the node holds
# whatever it fetched past it meanwhile, and then gives up on the peer (at
# height 1, or refusing block 3). At start the node's initial and periodic
# syncs both pull, side by side, drawing on the node's one budget for block
# replies; in those three the peer lets the second begin only once the first
# has fetched ahead. Each line also gives how long the node took, from its
# start, to answer its first RPC request. The node has a HOME of its own and
# its registry, seed and echo endpoints on loopback; nothing leaves the
# machine. Not part of CI.
# With PADDED_PEER_NO_HOLD=1 the peer answers for height 2 at once, and the
# node reads the hostile replies themselves.
#
# Needs a Release build: `make bench` (or give its folder).
# Usage: bench/padded_sync_memory.sh [blocks, default 400] [padding MiB, default 30] [build folder] [shapes...]
set -euo pipefail
blocks=${1:-400}
padding_mib=${2:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${3:-$root/build}
shift $(($# < 3 ? $# : 3))
shapes=("$@")
[[ ${#shapes[@]} -gt 0 ]] || shapes=(normal padding spaces transfers empty-arrays genesis)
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

rpc_height() {
  curl -s --max-time 5 -H 'Content-Type: application/json' \
    -d '{"id":1,"jsonrpc":"2.0","method":"orvo_getBlockchainInfo","params":[]}' "http://127.0.0.1:$1" |
    sed -n 's/.*"height":\([0-9]*\).*/\1/p' || true
}

# Syncs a fresh node from a peer serving replies of shape $1 ($2 bytes large);
# prints the node's peak resident memory, the height it reached and the time.
measure() {
  local shape=$1 size=$2
  local home="$work/home-$shape"
  local log="$work/node-$shape.log"
  local peer_shape=$shape
  [[ $shape == registry-normal ]] && peer_shape=normal
  mkdir -p "$home"
  "$peer_bin" "$blocks" "$peer_shape" "$size" >"$work/peer.out" 2>"$work/peer.err" &
  peer_pid=$!
  for _ in $(seq 600); do grep -q '^port ' "$work/peer.out" 2>/dev/null && break; sleep 0.1; done
  local peer_port
  peer_port=$(awk '/^port /{print $2}' "$work/peer.out")
  [[ -n $peer_port ]] || { echo "the peer did not start" >&2; cat "$work/peer.err" >&2; exit 1; }
  local rpc_port
  rpc_port=$(free_port)
  local registry=$closed
  [[ $shape == registry-* ]] && registry="http://127.0.0.1:$peer_port"
  local started=$SECONDS
  local started_ns
  started_ns=$(date +%s%N)
  local answered=""
  HOME="$home" ORVOCHAIN_REGISTRY_URL="$registry" ORVOCHAIN_SEED_RPC_URL="http://127.0.0.1:$peer_port" \
    ORVOCHAIN_IP_ECHO_URL="$closed/ip" ORVOCHAIN_MASTER_PASSWORD="padded-sync-password" \
    "$node_bin" --headless --rpc-port "$rpc_port" >"$work/node.out" 2>"$log" &
  node_pid=$!
  # Both syncs of the start end: with the chain at the peer's height, or with
  # the pull from this peer given up (a refused or unreadable block).
  local done_lines='Initial sync (completed|error)'
  local periodic_lines='Network sync (completed|error)|Blockchain is up-to-date'
  local height=""
  for _ in $(seq 6000); do
    kill -0 "$node_pid" 2>/dev/null || { echo "the node ended" >&2; tail "$log" >&2; exit 1; }
    if [[ -z $answered && -n $(rpc_height "$rpc_port") ]]; then
      answered=$(awk -v a="$started_ns" -v b="$(date +%s%N)" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')
    fi
    [[ -n $answered ]] && grep -qE "$done_lines" "$log" && grep -qE "$periodic_lines" "$log" && break
    sleep 0.1
  done
  height=$(rpc_height "$rpc_port")
  local seconds=$((SECONDS - started))
  local peak
  peak=$(awk '/^VmHWM/{printf "%.1f", $2/1024}' "/proc/$node_pid/status")
  stop
  if [[ $shape == normal || $shape == padding || $shape == registry-* ]]; then
    [[ $height == "$blocks" ]] || { echo "the node did not reach height $blocks (at ${height:-none})" >&2; exit 1; }
  fi
  echo "$peak MiB peak resident, height ${height:-none} after ${seconds} s, first RPC answer after ${answered:-none} s"
}

padding=$((padding_mib << 20))
echo "blocks: $blocks"
for shape in "${shapes[@]}"; do
  case $shape in
    normal) echo "normal replies:                       $(measure normal 0)" ;;
    padding) echo "block replies padded to $padding_mib MiB of text:  $(measure padding $padding)" ;;
    spaces) echo "from height 3, $padding_mib MiB of blanks:        $(measure spaces $padding)" ;;
    transfers) echo "from height 3, 20,000 short transfers:  $(measure transfers 1600000)" ;;
    empty-arrays) echo "from height 3, $padding_mib MiB of empty arrays:  $(measure empty-arrays $padding)" ;;
    registry-normal) echo "registry with empty lists:            $(measure registry-normal 0)" ;;
    registry-empty-arrays) echo "registry lists of $padding_mib MiB of empty arrays: $(measure registry-empty-arrays $padding)" ;;
    genesis) echo "genesis with $padding_mib MiB of empty arrays:    $(measure genesis $padding)" ;;
    *) echo "unknown shape $shape" >&2; exit 2 ;;
  esac
done
