#!/usr/bin/env bash
# End-to-end cost: builds the service in release mode, the accept-only AMQP peer and a bare
# client sender, starts them on loopback with a temporary configuration beside nginx, and prints
# one table of ratios measured side by side in this run:
#   - valid measurements documents per second against the bare sender's awaited messages per
#     second, at 8 and 64 connections;
#   - the service's CPU seconds per 1000 documents against the bare sender's per 1000 messages;
#   - invalid documents (answered 204) per second against nginx answering "return 204";
#   - GET /livez per second against nginx answering 200;
# each row and its anchor as a pair, three times (in rounds over all rows, the anchor first in
# the second round), with the three ratios, their median and the goal it is held against; then
# the service's idle RSS and its time from start to /readyz 200 (median of three starts), its
# peak RSS under load, latencies, the reconnections to the peer (expected 0), and the heap
# allocations per document (allocs.py). Installs wrk and nginx-light when missing (as root).
# Usage: bench/e2e/run.sh [SECONDS_PER_ROW]
# (6 by default, with the allocation counts about three minutes in all)
# With E2E_ALLOCS=0 the allocation counts are left out.
# With E2E_PERF=DIR, perf (linux-perf) samples the service during the first round's valid row
# at 64 connections, invalid row and /livez row, into DIR/valid.data, DIR/invalid.data and
# DIR/livez.data.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
here="$root/bench/e2e"
seconds="${1:-6}"
py=/usr/bin/python3

missing=()
command -v wrk >/dev/null || missing+=(wrk)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || missing+=(nginx-light)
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

# The document: the shared example when there is one, else the one kept beside this script.
document="$root/examples/documents/measurements.json"
[ -f "$document" ] || document="$here/measurements.json"

build="$root/build/bench"
extra_flags=()
if [ -n "${E2E_PERF:-}" ]; then  # frame pointers, so that perf's call graphs reach our code
  build="$root/build/bench-perf"
  extra_flags=(-DCMAKE_CXX_FLAGS=-fno-omit-frame-pointer)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${extra_flags[@]}" >/dev/null
ninja -C "$build" tovri_vexa >/dev/null
service_bin="${E2E_SERVICE_BIN:-$build/cmd/tovri_vexa/tovri_vexa}"
out="$build/bench_e2e"
mkdir -p "$out"
g++ -std=c++23 -O2 -o "$out/accept_peer" "$root/bench/amqp/accept_peer.cpp" -lqpid-proton-cpp
g++ -std=c++23 -O2 -I"$root" -o "$out/bare_sender" "$here/bare_sender.cpp" -lqpid-proton-cpp

work="$(mktemp -d)"
service_pid=""
nginx_pid=""
PEER_PID=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; fi
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill -TERM "$service_pid" 2>/dev/null || true
    for _ in $(seq 150); do kill -0 "$service_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$service_pid" 2>/dev/null || true
  fi
  if [ -n "$PEER_PID" ]; then kill "$PEER_PID" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  [ -n "${E2E_KEEP:-}" ] && cp "$work/service.log" "$E2E_KEEP" ; rm -rf "$work"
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

mb_of_kib() { awk -v k="$1" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }'; }
# start_service: starts the service, waits for /readyz 200 and appends its time from start in
# ms and its VmRSS right then in MB to ready_ms and idle_rss.
ready_ms=()
idle_rss=()
start_service() {
  local started_ns ready=""
  # Only the temporary configuration counts: variables that would override it are dropped.
  started_ns="$(date +%s%N)"
  env -u AMQP_URL -u AMQP_CREDENTIAL -u AMQP_SECRET -u DATASETS_FILEPATH \
    -u ENUMERATIONS_BASE_DIR -u ZELK_FEATURE_CCETHERNET ZELK_RSU_TYPE=DRAX ZELK_RSU_NR=1234 \
    TMPDIR="$work" "$service_bin" -config "$work/config.yml" >>"$work/service.log" 2>&1 &
  service_pid=$!
  # /readyz polled every few milliseconds.
  for _ in $(seq 4000); do
    kill -0 "$service_pid" 2>/dev/null || service_failed "the service ended during start-up"
    if [ "$(curl -s -o /dev/null -w '%{http_code}' "$base/readyz")" = 200 ]; then
      ready=$((($(date +%s%N) - started_ns) / 1000000))
      break
    fi
    sleep 0.005
  done
  [ -n "$ready" ] || service_failed "the service did not become ready within 20s"
  ready_ms+=("$ready")
  idle_rss+=("$(mb_of_kib "$(awk '/^VmRSS:/ { print $2 }' "/proc/$service_pid/status")")")
}
stop_service() {
  kill -TERM "$service_pid" 2>/dev/null || true
  for _ in $(seq 150); do kill -0 "$service_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$service_pid" 2>/dev/null && service_failed "the service did not stop within 15s"
  wait "$service_pid" 2>/dev/null || true
  service_pid=""
}
# Three starts; the last one stays for the load.
for start in 1 2 3; do
  start_service
  [ "$start" = 3 ] || stop_service
done
code="$(status POST "$url" "$document")"
[ "$code" = 200 ] || service_failed "the document $document was answered $code, not 200"

# An invalid document: the same with an empty rolling-stock number, answered 204.
invalid="$work/invalid.json"
sed 's/"rollingStockNumber": "[^"]*"/"rollingStockNumber": ""/' "$document" >"$invalid"
code="$(status POST "$url" "$invalid")"
[ "$code" = 204 ] || service_failed "the invalid document was answered $code, not 204"

# nginx with 2 workers on a free loopback port: 204 on the ingest path, 200 on /livez.
nginx_port="$(free_port)"
mkdir -p "$work/nginx/logs"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:$nginx_port;
    location = /livez { return 200; }
    location / { return 204; }
  }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$nginx_port") 2>/dev/null && break
  sleep 0.1
done
nginx_base="http://127.0.0.1:$nginx_port"

clk_tck="$(getconf CLK_TCK)"
cpu_ticks() {  # utime + stime of the service, in clock ticks
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$service_pid/stat"
}
peak_rss() { mb_of_kib "$(awk '/^VmHWM:/ { print $2 }' "/proc/$service_pid/status")"; }
run_wrk() {  # run_wrk CONNECTIONS SECONDS URL [BODY_FILE EXPECTED_STATUS]: wrk's report
  if [ $# -gt 3 ]; then
    E2E_BODY="$4" E2E_STATUS="$5" timeout $(($2 + 30)) \
      wrk -t2 -c"$1" -d"$2s" --latency -s "$here/post.lua" "$3"
  else
    timeout $(($2 + 30)) wrk -t2 -c"$1" -d"$2s" --latency "$3"
  fi
}
rate_of() { awk '/^Requests\/sec:/ { printf "%.0f", $2 }' <<<"$1"; }
count_of() { awk '/requests in/ { print $1 }' <<<"$1"; }
pct_of() { awk -v p="$2" '$1 == p { print $2 }' <<<"$1"; }
check_report() {  # check_report WHAT REPORT: warns of unexpected answers and socket errors
  local unexpected errors
  unexpected="$(awk '/^unexpected:/ { print $2 }' <<<"$2")"
  errors="$(awk '/Socket errors:/ { sub(/^.*Socket errors: /, ""); print }' <<<"$2")"
  if [ "${unexpected:-0}" != 0 ]; then
    echo "warning: $unexpected answers of $1 had another status" >&2
  fi
  if grep -q '^  Non-2xx' <<<"$2"; then echo "warning: non-2xx answers in $1" >&2; fi
  [ -z "$errors" ] || echo "warning: wrk socket errors in $1: $errors" >&2
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }  # of three numbers
joined() { local IFS=/; sed 's|/| / |g' <<<"$*"; }       # "a / b / c"
meets() {  # meets VALUE OP LIMIT: "yes" or "no"
  awk -v v="$1" -v op="$2" -v l="$3" 'BEGIN {
    if (v == "n/a") { print "no"; exit }
    ok = (op == ">=") ? v + 0 >= l + 0 : v + 0 <= l + 0; print ok ? "yes" : "no" }'
}

run_wrk 8 1 "$url" "$document" 200 >/dev/null  # warm-up

# perf_start NAME: samples the service into $E2E_PERF/NAME.data until perf_stop, when asked.
perf_pid=""
perf_start() {
  [ -n "${E2E_PERF:-}" ] || return 0
  mkdir -p "$E2E_PERF"
  perf record -q -e cpu-clock -g -p "$service_pid" -o "$E2E_PERF/$1.data" >/dev/null 2>&1 &
  perf_pid=$!
}
perf_stop() {
  [ -n "$perf_pid" ] || return 0
  kill -INT "$perf_pid" 2>/dev/null || true
  wait "$perf_pid" 2>/dev/null || true
  perf_pid=""
}

# Results by "ROW,ROUND".
declare -A service_rate anchor_rate service_cpu anchor_cpu p50 p99

# valid_pair CONNECTIONS ROUND: valid documents through the service, then the bare sender with
# as many connections (the other way round in round 2).
valid_pair() {
  local connections="$1" round="$2" report before after key="valid$1,$2"
  bare_half() {
    local rate cpu
    read -r rate cpu \
      < <(timeout $((seconds + 30)) "$out/bare_sender" "$peer_port" "$connections" "$seconds")
    anchor_rate[$key]="$rate"
    anchor_cpu[$key]="$(awk -v c="$cpu" 'BEGIN { printf "%.4f", c }')"
  }
  [ "$round" != 2 ] || bare_half
  before="$(cpu_ticks)"
  [ "$connections,$round" != 64,1 ] || perf_start valid
  report="$(run_wrk "$connections" "$seconds" "$url" "$document" 200)"
  perf_stop
  after="$(cpu_ticks)"
  check_report "valid documents at $connections connections (round $round)" "$report"
  service_rate[$key]="$(rate_of "$report")"
  p50[$key]="$(pct_of "$report" 50%)"
  p99[$key]="$(pct_of "$report" 99%)"
  service_cpu[$key]="$(awk -v a="$before" -v b="$after" -v t="$clk_tck" \
    -v n="$(count_of "$report")" \
    'BEGIN { if (n > 0) printf "%.4f", (b - a) / t / n * 1000; else print "n/a" }')"
  [ "$round" = 2 ] || bare_half
}

# nginx_pair ROW ROUND URL NGINX_URL [BODY_FILE STATUS]: the service's row, then nginx's.
nginx_pair() {
  local row="$1" round="$2" key="$1,$2" report
  local service_url="$3" nginx_url="$4" body=("${@:5}")
  nginx_half() {
    report="$(run_wrk 64 "$seconds" "$nginx_url" "${body[@]}")"
    check_report "nginx, $row (round $round)" "$report"
    anchor_rate[$key]="$(rate_of "$report")"
  }
  [ "$round" != 2 ] || nginx_half
  [ "$round" != 1 ] || perf_start "$row"
  report="$(run_wrk 64 "$seconds" "$service_url" "${body[@]}")"
  perf_stop
  check_report "$row (round $round)" "$report"
  service_rate[$key]="$(rate_of "$report")"
  [ "$round" = 2 ] || nginx_half
}

for round in 1 2 3; do
  valid_pair 8 "$round"
  valid_pair 64 "$round"
  nginx_pair invalid "$round" "$url" "$nginx_base${url#"$base"}" "$invalid" 204
  nginx_pair livez "$round" "$base/livez" "$nginx_base/livez"
done
loaded_rss="$(peak_rss)"

# ratio_row TITLE CONNECTIONS KEY SERVICE_ARRAY ANCHOR_ARRAY OP GOAL [SUFFIX]: one table row of
# the three pairs of KEY,1..3.
ratio_row() {
  local -n service_values="$4" anchor_values="$5"
  local services=() anchors=() ratios=() round middle
  for round in 1 2 3; do
    services+=("${service_values[$3,$round]}")
    anchors+=("${anchor_values[$3,$round]}")
    ratios+=("$(ratio "${service_values[$3,$round]}" "${anchor_values[$3,$round]}")")
  done
  middle="$(median "${ratios[@]}")"
  row "$1" "$2" "$(joined "${services[@]}")" "$(joined "${anchors[@]}")" \
    "$(joined "${ratios[@]}")" "$middle${8:-}" "$6 $7${8:-}" "$(meets "$middle" "$6" "$7")"
}
single_row() {  # single_row TITLE VALUES... (three, or one) GOAL_LIMIT: a row held to <= GOAL
  local title="$1" values=("${@:2:$#-2}") limit="${*: -1}" middle
  middle="${values[0]}"
  [ ${#values[@]} = 1 ] || middle="$(median "${values[@]}")"
  row "$title" "" "$(joined "${values[@]}")" "" "" "$middle" "<= $limit" \
    "$(meets "$middle" "<=" "$limit")"
}
row() { printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$@"; }
echo "| row | connections | service, 3 runs | anchor, 3 runs | ratios | median | goal | met |"
echo "|---|---|---|---|---|---|---|---|"
ratio_row "valid documents/s vs bare sender msg/s" 8 valid8 service_rate anchor_rate ">=" 0.85
ratio_row "valid documents/s vs bare sender msg/s" 64 valid64 service_rate anchor_rate ">=" 0.85
ratio_row "CPU s per 1000 valid documents vs per 1000 bare msgs" 64 valid64 service_cpu \
  anchor_cpu "<=" 1.3 x
ratio_row "invalid documents (204)/s vs nginx return 204" 64 invalid service_rate anchor_rate \
  ">=" 0.5
ratio_row "GET /livez/s vs nginx 200" 64 livez service_rate anchor_rate ">=" 0.6
single_row "RSS idle after start (VmRSS), MB, 3 starts" "${idle_rss[@]}" "15 MB"
single_row "RSS peak under load (VmHWM), MB" "$loaded_rss" "30 MB"
single_row "start to /readyz 200, ms, 3 starts" "${ready_ms[@]}" "100 ms"
echo
for connections in 8 64; do
  latencies=()
  for round in 1 2 3; do
    latencies+=("${p50[valid$connections,$round]}/${p99[valid$connections,$round]}")
  done
  echo "valid documents at $connections connections, p50/p99 of the 3 runs: ${latencies[*]}"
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
  grep -v 'context canceled' | grep -v 'received invalid request' | grep -v 'invalid request' || true)"
if [ -n "$others" ]; then
  echo "warning: the service logged $(wc -l <<<"$others") other lines at warning level or above; the last:" >&2
  tail -n 5 <<<"$others" >&2
fi

if [ "${E2E_ALLOCS:-1}" != 0 ]; then
  # The service and nginx of the rows stop first, so that they take no CPU from the counts.
  stop_service
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
  echo
  "$py" "$here/allocs.py" "$service_bin"
fi
