#!/usr/bin/env bash
# The quick loop: builds one package's tests in the ASan+UBSan tree that ./test.sh uses and runs
# them, with the naming check over the package's own files. ./test.sh stays the whole check.
# Usage: scripts/quick-test.sh PACKAGE_DIR [GTEST_FILTER]
#   e.g. scripts/quick-test.sh components/logger 'RotationTest.*'
# Set NAMES=0 to skip the naming check.
set -euo pipefail
cd "$(dirname "$0")/.."
package=${1:?usage: scripts/quick-test.sh PACKAGE_DIR [GTEST_FILTER]}
package=${package%/}
filter=${2:-*}
[ -f "$package/CMakeLists.txt" ] || { echo "no package at $package" >&2; exit 2; }

build_dir=build/test
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVRI_SANITIZE=ON >/dev/null
fi
target="${package//\//_}_test"
ninja -C "$build_dir" --quiet "$target"

if [ "${NAMES:-1}" = 1 ]; then
  mapfile -t units < <(git ls-files "$package/*.cpp")
  mapfile -t files < <(git ls-files "$package/*.cpp" "$package/*.h")
  clang-format-19 --dry-run --Werror "${files[@]}"
  if ! scripts/check-bindings.sh "${files[@]}"; then
    echo "naming check failed in $package: structured bindings are snake_case" >&2
    exit 1
  fi
  found=$(clang-tidy-19 --quiet -p "$build_dir" --extra-arg=-w "${units[@]}" 2>/dev/null |
          grep -E 'error: ' || true)
  if [ -n "$found" ]; then
    echo "$found" >&2
    echo "naming check failed in $package (the rule: .clang-tidy)" >&2
    exit 1
  fi
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Like ctest, the tests run in their package's source directory.
root=$(pwd)
cd "$package" && "$root/$build_dir/$package/$target" --gtest_brief=1 --gtest_filter="$filter"
