#!/usr/bin/env bash
# Restarts of the HTTP server while keep-alive clients post, in one process: the requests
# answered, those that got no answer and the connections refused, once with the listening socket
# kept across the restarts (handed to each next server) and once binding the port afresh.
# Usage: bench/http/restarts.sh [RESTARTS] [CLIENTS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"

build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" components_http_server components_logger >/dev/null
out="$build/bench_http"
mkdir -p "$out"
g++ -std=c++23 -O2 -DNDEBUG -I"$root" -o "$out/restarts" "$root/bench/http/restarts.cpp" \
  "$build/components/http_server/libcomponents_http_server.a" \
  "$build/components/logger/libcomponents_logger.a" \
  "$build/components/base/libcomponents_base.a" -lfmt -lpthread
"$out/restarts" "$@"
