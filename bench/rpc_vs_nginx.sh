#!/usr/bin/env bash
# Requests per second of the node's RPC server against nginx serving the same
# reply bytes as a static file, measured side by side in one run with wrk
# (4 threads, 64 connections, one request per connection: "Connection: close"
# on both sides, as the node closes every connection). The node keeps its
# per-request log records (written to a file, as nginx writes its access log).
#
# Needs nginx and wrk on the PATH (installed by hand for measuring; neither is
# part of the setup script or CI) and the Release build: `make bench`.
# Usage: bench/rpc_vs_nginx.sh [seconds per run, default 10] [rounds, default 3]
set -euo pipefail
seconds=${1:-10}
rounds=${2:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
tool="$root/build/bench/rpc_serve_tool"
for need in nginx wrk curl python3; do
  command -v "$need" >/dev/null || { echo "missing: $need" >&2; exit 1; }
done
[[ -x $tool ]] || { echo "missing $tool: run make bench first" >&2; exit 1; }

work=$(mktemp -d /tmp/orvo-rpc-vs-nginx-XXXXXX)
chmod 755 "$work"
node_pid=""
nginx_pid=""
cleanup() {
  [[ -n $node_pid ]] && kill "$node_pid" 2>/dev/null && wait "$node_pid" 2>/dev/null
  [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$tool" 0 >"$work/node.out" 2>"$work/node.log" &
node_pid=$!
for _ in $(seq 100); do grep -q '^port ' "$work/node.out" 2>/dev/null && break; sleep 0.1; done
node_port=$(awk '/^port /{print $2}' "$work/node.out")
[[ -n $node_port ]] || { echo "the node did not start" >&2; cat "$work/node.log" >&2; exit 1; }

info='{"jsonrpc":"2.0","id":1,"method":"orvo_getBlockchainInfo","params":[]}'
block='{"jsonrpc":"2.0","id":1,"method":"orvo_getBlockByNumber","params":[2]}'
post() { curl -s --fail -H 'Content-Type: application/json' --data-binary "$1" "http://127.0.0.1:$node_port/"; }
post "$info" >"$work/info.json"
post "$block" >"$work/block.json"
grep -q '"transactions":\[{' "$work/block.json" || { echo "unexpected block reply" >&2; exit 1; }
chmod 644 "$work"/*.json

nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/nginx"
cat >"$work/nginx.conf" <<EOF
worker_processes $(nproc);
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log $work/nginx/access.log;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    default_type application/json;
    location = /info { alias $work/info.json; }
    location = /block { alias $work/block.json; }
  }
}
EOF
nginx -c "$work/nginx.conf" -p "$work/nginx" -g 'daemon off;' &
nginx_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/info" && break; sleep 0.1; done
cmp -s <(curl -s "http://127.0.0.1:$nginx_port/block") "$work/block.json" || { echo "nginx serves other bytes" >&2; exit 1; }

printf 'wrk.method = "POST"\nwrk.headers["Content-Type"] = "application/json"\nwrk.body = [[%s]]\n' "$info" >"$work/info.lua"
printf 'wrk.method = "POST"\nwrk.headers["Content-Type"] = "application/json"\nwrk.body = [[%s]]\n' "$block" >"$work/block.lua"

# Prints requests/s; fails on socket errors or non-2xx answers.
measure() {
  local out
  out=$(wrk -t4 -c64 -d"${seconds}s" -H 'Connection: close' "$@")
  if grep -Eq 'Non-2xx|Socket errors: connect [1-9]|read [1-9]|timeout [1-9]' <<<"$out"; then
    echo "$out" >&2
  fi
  awk '/^Requests\/sec/{print $2}' <<<"$out"
}

echo "reply bytes: info $(stat -c %s "$work/info.json"), block $(stat -c %s "$work/block.json") ($(nproc) cores)"
printf '%-6s %-5s %12s %12s %7s\n' round query node nginx ratio
declare -A ratios
for round in $(seq "$rounds"); do
  for q in info block; do
    # Alternate who goes first, so that a drift in the machine's load does not
    # always favour the same side.
    if (( round % 2 )); then
      node_rps=$(measure -s "$work/$q.lua" "http://127.0.0.1:$node_port/")
      nginx_rps=$(measure "http://127.0.0.1:$nginx_port/$q")
    else
      nginx_rps=$(measure "http://127.0.0.1:$nginx_port/$q")
      node_rps=$(measure -s "$work/$q.lua" "http://127.0.0.1:$node_port/")
    fi
    ratio=$(python3 -c "print(f'{$node_rps / $nginx_rps:.2f}')")
    ratios[$q]+="$ratio "
    printf '%-6s %-5s %12s %12s %7s\n' "$round" "$q" "$node_rps" "$nginx_rps" "$ratio"
  done
done
for q in info block; do
  echo "median ratio $q: $(python3 -c "import statistics,sys; print(statistics.median(map(float, sys.argv[1:])))" ${ratios[$q]})"
done
echo "node log records: $(wc -l <"$work/node.log"), nginx access lines: $(wc -l <"$work/nginx/access.log")"
