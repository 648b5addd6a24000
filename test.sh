#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs every unit and integration test; checks the tree's format and names and the alerting
# rules; then builds the Debian package and tests it.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh clang-format-19 clang-tidy-19 faketime
build_dir=build/test
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVRI_SANITIZE=ON >/dev/null
ninja -C "$build_dir" --quiet
# Formatting (.clang-format) and the naming rule (.clang-tidy), over the whole tree.
scripts/check-style.sh "$build_dir"
# The alerting rules that the package ships: valid, and each alert fires, and stays quiet, where
# its unit tests say.
out=$(promtool check rules monitoring/tovri-vexa.rules.yml 2>&1 &&
      promtool test rules monitoring/tovri-vexa.rules.test.yml 2>&1) ||
  { echo "$out"; echo "the alerting rules fail promtool's checks" >&2; exit 1; }
# The AMQP transport hands work between request threads and the client's own thread, and the
# HTTP server between its network and handler threads: their tests also run under
# ThreadSanitizer.
tsan_dir=build/tsan
cmake -S . -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVRI_TSAN=ON >/dev/null
ninja -C "$tsan_dir" --quiet components_amqp_connection_test tests_integration_amqp_test \
  components_http_server_test internal_quarantine_test
root=$(pwd)
for t in components/amqp_connection/components_amqp_connection_test \
         tests/integration/amqp/tests_integration_amqp_test \
         components/http_server/components_http_server_test \
         internal/quarantine/internal_quarantine_test; do
  log="$root/$tsan_dir/$(basename "$t").log"
  # Like ctest, run each test binary in its package's source directory.
  (cd "$(dirname "$t")" && TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} \
      "$root/$tsan_dir/$t" --gtest_brief=1 >"$log" 2>&1) \
    || { cat "$log"; echo "ThreadSanitizer run failed: $t" >&2; exit 1; }
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 300 "$@"

# The package: its contents and unit, the packaged service run from a scratch root, and the
# package installed, upgraded and run by systemd in a container booted for the test.
deb=$(./package.sh | tail -n 1)
/usr/bin/python3 tests/package/package_test.py "$deb"
