#!/usr/bin/env bash
# Installs what is missing, builds the service (Release) and starts it with examples/.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
build_dir=build/release
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build_dir" --quiet tovri_vexa

export ZELK_RSU_TYPE=${ZELK_RSU_TYPE:-DRAX}
export ZELK_RSU_NR=${ZELK_RSU_NR:-4711}
exec "$build_dir/cmd/tovri_vexa/tovri_vexa" -config examples/config.yml "$@"
