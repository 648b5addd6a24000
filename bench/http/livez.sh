#!/usr/bin/env bash
# Measures GET /livez requests per second of the health router on the HTTP server with wrk at 8
# and 64 connections, next to nginx answering a fixed 200 on loopback in the same run, and
# prints the ratio. Installs wrk and nginx when missing (needs root then).
# Usage: bench/http/livez.sh [SECONDS_PER_ROW]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-5}"

missing=()
command -v wrk >/dev/null || missing+=(wrk)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || missing+=(nginx)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"

build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" components_health_router >/dev/null
out="$build/bench_http"
mkdir -p "$out"
g++ -std=c++23 -O2 -DNDEBUG -I"$root" -o "$out/livez_server" "$root/bench/http/livez_server.cpp" \
  "$build/components/health_router/libcomponents_health_router.a" \
  "$build/components/http_server/libcomponents_http_server.a" \
  "$build/components/logger/libcomponents_logger.a" \
  "$build/components/base/libcomponents_base.a" -lfmt -lpthread

work="$(mktemp -d)"
server_pid=""
nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

coproc SERVER { exec "$out/livez_server"; }
server_pid=$SERVER_PID
read -r -t 10 server_port <&"${SERVER[0]}"

# nginx with one worker on a free loopback port, answering 200 with an empty body.
nginx_port="$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
mkdir -p "$work/logs"
cat >"$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work;
  proxy_temp_path $work;
  fastcgi_temp_path $work;
  uwsgi_temp_path $work;
  scgi_temp_path $work;
  server {
    listen 127.0.0.1:$nginx_port;
    location / { return 200; }
  }
}
CONF
"$nginx_bin" -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$nginx_port") 2>/dev/null && break
  sleep 0.1
done

rps() {  # rps CONNECTIONS URL
  local threads=2
  timeout $((seconds + 30)) wrk -t"$threads" -c"$1" -d"${seconds}s" "$2" | awk '/^Requests\/sec:/ {print $2}'
}

printf '%-12s %14s %14s %8s\n' connections livez_req/s nginx_req/s ratio
for connections in 8 64; do
  ours="$(rps "$connections" "http://127.0.0.1:$server_port/livez")"
  theirs="$(rps "$connections" "http://127.0.0.1:$nginx_port/")"
  ratio="$(awk -v a="$ours" -v b="$theirs" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')"
  printf '%-12s %14s %14s %8s\n' "$connections" "$ours" "$theirs" "$ratio"
done
