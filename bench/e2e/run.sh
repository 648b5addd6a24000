#!/usr/bin/env bash
# End-to-end load: builds the service in release mode and the accept-only AMQP peer, starts both
# on loopback with a temporary configuration, and POSTs a measurements document with wrk at 8
# and 64 connections. Per row it prints documents per second, p50/p99 latency, CPU seconds of
# the service per 1000 documents, the service's peak RSS so far, and beside them the awaited
# sends per second of a bare client sender at the same concurrency against the same peer, with
# the ratio. Installs wrk when missing (needs root then).
# Usage: bench/e2e/run.sh [SECONDS_PER_ROW]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
here="$root/bench/e2e"
seconds="${1:-5}"
py=/usr/bin/python3

if ! command -v wrk >/dev/null; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing: wrk (run as root to install it)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends wrk >/dev/null
fi

# The document: the shared example when there is one, else the one kept beside this script.
document="$root/examples/documents/measurements.json"
[ -f "$document" ] || document="$here/measurements.json"

build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" tovri_vexa >/dev/null
service_bin="$build/cmd/tovri_vexa/tovri_vexa"
out="$build/bench_e2e"
mkdir -p "$out"
g++ -std=c++23 -O2 -o "$out/accept_peer" "$root/bench/amqp/accept_peer.cpp" -lqpid-proton-cpp
g++ -std=c++23 -O2 -o "$out/bare_sender" "$here/bare_sender.cpp" -lqpid-proton-cpp

work="$(mktemp -d)"
service_pid=""
PEER_PID=""
cleanup() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill -TERM "$service_pid" 2>/dev/null || true
    for _ in $(seq 150); do kill -0 "$service_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$service_pid" 2>/dev/null || true
  fi
  if [ -n "$PEER_PID" ]; then kill "$PEER_PID" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

coproc PEER { exec "$out/accept_peer"; }
read -r -t 10 peer_port <&"${PEER[0]}"

free_port() {
  "$py" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
ingest_port="$(free_port)"
metrics_port="$(free_port)"
mkdir -p "$work/spool"
cat >"$work/config.yml" <<CONF
server:
  port: $ingest_port
metrics:
  chainmonitoring: true
  prometheus:
    enabled: true
    port: $metrics_port
logging:
  stdout_level: info
  disable_stdout: false
  stdout_formatter: text
  log_files: []
chainmonitoring:
  service: tovri_vexa
  spool_directory: $work/spool
  spool_file_name: tovri_vexa
  flush_interval: 5s
  aggregation_interval: 1m
  is_disabled: false
features:
  cc_ethernet: "false"
amqp:
  url: amqp://127.0.0.1:$peer_port
  authentication: SASL
  credential: ""
  secret: ""
  send_timeout: 5s
  receive_timeout: 0s
  accept_message_timeout: 5s
  max_failures_until_reconnect: 0
  max_timeouts_until_reconnect: 3
  identifier: tovri_vexa_bench
  debug_tls: false
enumerations:
  base_directory: $root/examples/enumerations
  files:
    - name: measurements.yml
      tovri_type: measurements
    - name: counters.yml
      tovri_type: counters
datasets:
  - filepath: $root/examples/datasets/pelkan_a.yml
    pelkan_model: PELKAN_A
CONF

# Only the temporary configuration counts: variables that would override it are dropped.
env -u AMQP_URL -u AMQP_CREDENTIAL -u AMQP_SECRET -u DATASETS_FILEPATH -u ENUMERATIONS_BASE_DIR \
  -u ZELK_FEATURE_CCETHERNET ZELK_RSU_TYPE=DRAX ZELK_RSU_NR=1234 TMPDIR="$work" \
  "$service_bin" -config "$work/config.yml" >"$work/service.log" 2>&1 &
service_pid=$!

base="http://127.0.0.1:$ingest_port"
url="$base/v1.0/TrainSystemsMonitoringDataMeasurements"
# status METHOD URL [BODY_FILE]: the HTTP status code, or 0 when there is no answer.
status() {
  "$py" - "$@" <<'PY'
import sys, urllib.request, urllib.error
method, url = sys.argv[1], sys.argv[2]
data = open(sys.argv[3], "rb").read() if len(sys.argv) > 3 else None
req = urllib.request.Request(url, data=data, method=method, headers={"Content-Type": "application/json"})
try:
    print(urllib.request.urlopen(req, timeout=5).status)
except urllib.error.HTTPError as e:
    print(e.code)
except Exception:
    print(0)
PY
}
service_failed() {
  echo "$1; service log:" >&2
  tail -n 20 "$work/service.log" >&2
  exit 1
}

ready=""
for _ in $(seq 100); do
  kill -0 "$service_pid" 2>/dev/null || service_failed "the service ended during start-up"
  if [ "$(status GET "$base/readyz")" = 200 ]; then ready=1; break; fi
  sleep 0.2
done
[ -n "$ready" ] || service_failed "the service did not become ready within 20s"
code="$(status POST "$url" "$document")"
[ "$code" = 200 ] || service_failed "the document $document was answered $code, not 200"

clk_tck="$(getconf CLK_TCK)"
cpu_ticks() {  # utime + stime of the service, in clock ticks
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$service_pid/stat"
}
peak_rss() {
  awk '/^VmHWM:/ { printf "%.1fMiB", $2 / 1024 }' "/proc/$service_pid/status"
}
export E2E_BODY="$document"
run_wrk() {  # run_wrk CONNECTIONS SECONDS
  timeout $(($2 + 30)) wrk -t2 -c"$1" -d"$2s" --latency -s "$here/post.lua" "$url"
}

run_wrk 8 1 >/dev/null  # warm-up

printf '%-6s %10s %10s %10s %14s %10s %12s %7s\n' \
  conns docs/s p50 p99 cpu_s/1000docs peak_rss bare_msg/s ratio
for connections in 8 64; do
  before="$(cpu_ticks)"
  report="$(run_wrk "$connections" "$seconds")"
  after="$(cpu_ticks)"
  rss="$(peak_rss)"
  bare="$(timeout $((seconds + 30)) "$out/bare_sender" "$peer_port" "$connections" "$seconds")"
  docs="$(awk '/requests in/ { print $1 }' <<<"$report")"
  rate="$(awk '/^Requests\/sec:/ { printf "%.0f", $2 }' <<<"$report")"
  p50="$(awk '$1 == "50%" { print $2 }' <<<"$report")"
  p99="$(awk '$1 == "99%" { print $2 }' <<<"$report")"
  not200="$(awk '/^not_200:/ { print $2 }' <<<"$report")"
  errors="$(awk '/Socket errors:/ { sub(/^.*Socket errors: /, ""); print }' <<<"$report")"
  cpu="$(awk -v a="$before" -v b="$after" -v t="$clk_tck" -v n="$docs" \
    'BEGIN { if (n > 0) printf "%.3f", (b - a) / t / n * 1000; else print "n/a" }')"
  ratio="$(awk -v a="$rate" -v b="$bare" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')"
  printf '%-6s %10s %10s %10s %14s %10s %12s %7s\n' \
    "$connections" "$rate" "$p50" "$p99" "$cpu" "$rss" "$bare" "$ratio"
  if [ "${not200:-0}" != 0 ]; then
    echo "warning: $not200 of $docs answers at $connections connections were not 200" >&2
  fi
  if [ -n "$errors" ]; then
    echo "warning: wrk socket errors at $connections connections: $errors" >&2
  fi
done
# The service logs at info level so that reconnections show; there should be none.
reconnections="$(grep -c 'session re-established' "$work/service.log" || true)"
echo "reconnections to the AMQP peer during the runs: $reconnections"
# When wrk stops it closes connections with requests in flight; their sends end canceled.
canceled="$(grep -c 'context canceled' "$work/service.log" || true)"
if [ "$canceled" != 0 ]; then
  echo "note: $canceled sends canceled by clients closing at the end of a row"
fi
others="$(grep -E 'level=(warning|error|fatal|panic)' "$work/service.log" |
  grep -v 'context canceled' || true)"
if [ -n "$others" ]; then
  echo "warning: the service logged $(wc -l <<<"$others") other lines at warning level or above; the last:" >&2
  tail -n 5 <<<"$others" >&2
fi
