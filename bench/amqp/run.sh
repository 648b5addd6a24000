#!/usr/bin/env bash
# Builds the transport in release mode, starts an accept-only peer on loopback and prints
# awaited sends per second and latency percentiles from 1, 8 and 64 threads, through the
# transport and through a bare client sender, with their ratio.
# Usage: bench/amqp/run.sh [TOTAL_SENDS_PER_ROW]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" components_amqp_connection >/dev/null
out="$build/bench_amqp"
mkdir -p "$out"
arch_lib="/usr/lib/$(gcc -print-multiarch)"
libs=(
  "$build/components/amqp_connection/libcomponents_amqp_connection.a"
  "$build/components/amqp_connection/tracing/libcomponents_amqp_connection_tracing.a"
  "$build/components/logger/libcomponents_logger.a"
  "$build/components/base/libcomponents_base.a"
  -lqpid-proton-cpp "$arch_lib/libqpid-proton-core.so.10" -lssl -lcrypto -lfmt -ldl -lpthread
)
g++ -std=c++23 -O2 -o "$out/accept_peer" "$root/bench/amqp/accept_peer.cpp" -lqpid-proton-cpp
g++ -std=c++23 -O2 -I"$root" -o "$out/amqp_bench" "$root/bench/amqp/amqp_bench.cpp" "${libs[@]}"

coproc PEER { exec "$out/accept_peer"; }
trap 'kill "$PEER_PID" 2>/dev/null || true' EXIT
read -r -t 10 port <&"${PEER[0]}"
"$out/amqp_bench" "$port" "${1:-20000}"
