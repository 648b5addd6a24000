#!/usr/bin/env bash
# The tree's format and naming checks: clang-format over every C++ file, clang-tidy's naming
# check (.clang-tidy) over every translation unit of a configured build, and the structured
# bindings' names, which clang-tidy does not see (scripts/check-bindings.sh).
# Usage: scripts/check-style.sh BUILD_DIR   (a build with compile_commands.json)
# With FIX=1 it rewrites the files instead of failing: formatting only; names are renamed by hand
# or with run-clang-tidy-19 -fix.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:?usage: scripts/check-style.sh BUILD_DIR}

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ "${FIX:-0}" = 1 ]; then
  clang-format-19 -i "${sources[@]}"
  exit 0
fi
if ! clang-format-19 --dry-run --Werror "${sources[@]}" 2>"$build_dir/format.log"; then
  grep -E '^[^ ].*: error:' "$build_dir/format.log" | cut -d: -f1 | sort -u \
    | sed 's/^/not formatted: /' >&2
  echo "format check failed; FIX=1 scripts/check-style.sh $build_dir rewrites the files" >&2
  exit 1
fi

# The bindings' names are reported with clang-tidy's findings, not instead of them.
bindings=ok
scripts/check-bindings.sh "${sources[@]}" || bindings=failed

# Every translation unit of the project in the build (not the build's generated files). The
# compiler's own warnings are not this check's business (-w), even in a -Werror build.
root=$(pwd)
log="$build_dir/naming.log"
if ! run-clang-tidy-19 -quiet -p "$build_dir" -j "$(nproc)" -clang-tidy-binary clang-tidy-19 \
    -extra-arg=-w "^$root/(cmd|internal|components|tests|fuzz)/" >"$log" 2>&1; then
  if grep -q 'error: ' "$log"; then
    grep -E 'error: ' "$log" | sed "s|^$root/||" | sort -u >&2
  else
    tail -n 40 "$log" >&2
  fi
  echo "naming check failed (the rule: .clang-tidy; the whole output: $log)" >&2
  exit 1
fi
if [ "$bindings" != ok ]; then
  echo "naming check failed: structured bindings are snake_case like other locals" >&2
  exit 1
fi
