#!/bin/sh
# Load figures for VellocHost beside nginx on this machine.
#
#   bench/host_bench.sh <path/to/VellocHost.app> [duration]
#
# 1. GET /health with wrk (2 threads, 50 connections, "Connection: close") against the host and
#    against nginx answering the same body.
# 2. POST /rpc {"id":1,"method":"checkPermissions"} against the host: median latency with one
#    connection, requests per second with 50; beside it the cost of starting the bundle's
#    velloc-helper directly with the same line (the floor a child-per-request server cannot beat).
#
# Needs wrk and nginx (apt-get install wrk nginx-light). Ports: HOST_PORT (38480) and
# NGINX_PORT (38481). Everything it starts is stopped on exit.
set -eu

bundle=${1:?usage: host_bench.sh <VellocHost.app> [duration]}
duration=${2:-10s}
host_port=${HOST_PORT:-38480}
nginx_port=${NGINX_PORT:-38481}
work=$(mktemp -d)
host_pid=
nginx_started=

cleanup() {
  [ -n "$host_pid" ] && kill -TERM "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null || true
  [ -n "$nginx_started" ] && nginx -p "$work" -c "$work/nginx.conf" -s quit 2>/dev/null || true
  sleep 0.2
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

wait_for() {
  i=0
  until curl -s -o /dev/null "http://127.0.0.1:$1/health"; do
    i=$((i + 1))
    [ $i -gt 100 ] && { echo "nothing answers on port $1" >&2; exit 1; }
    sleep 0.05
  done
}

mkdir -p "$work/home/.velloc"
echo bench-token > "$work/home/.velloc/host-token"
HOME="$work/home" VELLOC_HOST_PORT=$host_port "$bundle/Contents/MacOS/VellocHost" &
host_pid=$!
wait_for "$host_port"

body="{\"status\":\"ok\",\"service\":\"velloc-host\",\"port\":$host_port}"
cat > "$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  server {
    listen 127.0.0.1:$nginx_port;
    location = /health { default_type application/json; return 200 '$body'; }
  }
}
CONF
nginx -p "$work" -c "$work/nginx.conf"
nginx_started=1
wait_for "$nginx_port"

rps() { sed -n 's/^Requests\/sec: *//p'; }

echo "== GET /health, wrk -t2 -c50 -d$duration, Connection: close"
host_rps=$(wrk -t2 -c50 -d"$duration" -H 'Connection: close' "http://127.0.0.1:$host_port/health" | rps)
nginx_rps=$(wrk -t2 -c50 -d"$duration" -H 'Connection: close' "http://127.0.0.1:$nginx_port/health" | rps)
echo "VellocHost: $host_rps req/s"
echo "nginx:      $nginx_rps req/s"
awk -v h="$host_rps" -v n="$nginx_rps" 'BEGIN { printf "ratio:      %.0f%% of nginx\n", 100 * h / n }'

line='{"id":1,"method":"checkPermissions"}'
cat > "$work/rpc.lua" <<LUA
wrk.method = "POST"
wrk.body = '$line'
wrk.headers["X-Velloc-Token"] = "bench-token"
wrk.headers["Connection"] = "close"
LUA

echo "== POST /rpc checkPermissions"
echo "answer: $(curl -s -H 'X-Velloc-Token: bench-token' -d "$line" "http://127.0.0.1:$host_port/rpc")"
wrk -t1 -c1 -d"$duration" --latency -s "$work/rpc.lua" "http://127.0.0.1:$host_port/rpc" |
  sed -n 's/^ *50% *\(.*\)/median latency, 1 connection: \1/p'
echo "req/s, 50 connections: $(wrk -t2 -c50 -d"$duration" -s "$work/rpc.lua" \
  "http://127.0.0.1:$host_port/rpc" | rps)"

# The floor: the same helper started cold with the same line, 200 times in a row.
helper="$bundle/Contents/MacOS/velloc-helper"
start=$(date +%s%N)
i=0
while [ $i -lt 200 ]; do
  echo "$line" | "$helper" > /dev/null 2>&1 || true
  i=$((i + 1))
done
end=$(date +%s%N)
awk -v ns=$((end - start)) 'BEGIN { printf "floor (helper run directly, mean of 200): %.2f ms\n", ns / 200 / 1e6 }'
