#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang-19 (installed when missing) and runs each
# target, or only the one named, for SECONDS (default 600) with a seed corpus from examples/,
# the tests' sample files and fuzz/seeds/. New corpus entries stay in build/fuzz/corpus/<target>;
# an input that finds a fault is written to fuzz/regressions/<target>/, where the replay test of
# ./test.sh picks it up (move it to fuzz/regressions/<target>/pending/ while the fault is open). Targets run one after another; FUZZ_JOBS=2 runs two at a time.
#   ./fuzz.sh [SECONDS] [TARGET]
set -euo pipefail
cd "$(dirname "$0")"

seconds=${1:-600}
only=${2:-}
jobs=${FUZZ_JOBS:-1}
rss_limit_mb=${FUZZ_RSS_LIMIT_MB:-2048}

scripts/install-deps.sh clang-19 libclang-rt-19-dev
build_dir=build/fuzz
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-19 -DTOVRI_FUZZ=ON >/dev/null

names=() max_lens=() seed_lists=()
while read -r name max_len seeds; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  [[ -n "$only" && "$name" != "$only" ]] && continue
  names+=("$name") max_lens+=("$max_len") seed_lists+=("$seeds")
done <fuzz/targets.txt
if [ ${#names[@]} -eq 0 ]; then
  echo "no fuzz target named '$only'; see fuzz/targets.txt" >&2
  exit 2
fi
ninja -C "$build_dir" -j 2 --quiet "${names[@]/#/fuzz_}"

# run_target fuzzes one target and prints its summary line; its log is kept beside the corpus.
run_target() {
  local name=$1 max_len=$2 seeds=$3
  local corpus=$build_dir/corpus/$name regressions=fuzz/regressions/$name
  local log=$build_dir/logs/$name.log
  mkdir -p "$corpus" "$regressions" "$build_dir/logs"
  local dirs=()
  for s in $seeds; do
    if [ -d "$s" ]; then dirs+=("$s"); elif [ -f "$s" ]; then cp -f "$s" "$corpus/"; fi
  done
  # Kept inputs join the corpus; those of faults not fixed yet (pending/) do not.
  find "$regressions" -maxdepth 1 -type f ! -name '.*' -exec cp -f {} "$corpus/" \;
  local status=0
  # The first directory receives the new corpus entries; the others are only read.
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer || true)} \
    "$build_dir/fuzz/fuzz_$name" "$corpus" "${dirs[@]}" \
    -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb="$rss_limit_mb" \
    -timeout=20 -print_final_stats=1 -artifact_prefix="$regressions/" >"$log" 2>&1 || status=$?
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  local outcome="${seconds}s"
  [ "$status" -ne 0 ] && outcome="FAULT (exit $status)"
  echo "$name: $outcome, $runs executions, corpus $(find "$corpus" -type f | wc -l) files" \
       "(log $log)"
  return "$status"
}

failed=0
running=0
for i in "${!names[@]}"; do
  run_target "${names[$i]}" "${max_lens[$i]}" "${seed_lists[$i]}" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
if [ "$failed" -ne 0 ]; then
  echo "faults found: see fuzz/regressions/ and the logs under $build_dir/logs" >&2
  exit 1
fi
