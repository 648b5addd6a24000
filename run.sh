#!/usr/bin/env bash
# Installs what is missing, builds the service (Release) and starts it with examples/, beside a
# local AMQP peer on 127.0.0.1:5672 that prints every message it receives. Ctrl-C stops both.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
build_dir=build/release
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build_dir" --quiet tovri_vexa

# /proc/net/tcp shows ports in hexadecimal and the LISTEN state as 0A.
listening=$(printf ':%04X 00000000:0000 0A' 5672)
if grep -q "$listening" /proc/net/tcp; then
  echo "port 5672 is in use; stop the AMQP broker that listens there first" >&2
  exit 1
fi

# The peer quits at the end of its standard input: give it a pipe that stays open as long as
# this script runs (a FIFO held open on descriptor 3, removed from the file system at once).
fifo=$(mktemp -u)
mkfifo -m 600 "$fifo"
exec 3<>"$fifo"
rm -f "$fifo"
/usr/bin/python3 tests/integration/amqp/amqp_peer.py --print --port 5672 <&3 &
peer=$!
trap 'kill "$peer" 2>/dev/null || true' EXIT

# Wait (bounded) until the peer listens.
for _ in $(seq 50); do
  grep -q "$listening" /proc/net/tcp && break
  kill -0 "$peer" 2>/dev/null || { echo "the AMQP peer did not start" >&2; exit 1; }
  sleep 0.1
done

# The spool directory that examples/config.yml names.
mkdir -p /tmp/tovri_vexa/spool

export ZELK_RSU_TYPE=${ZELK_RSU_TYPE:-DRAX}
export ZELK_RSU_NR=${ZELK_RSU_NR:-4711}
"$build_dir/cmd/tovri_vexa/tovri_vexa" -config examples/config.yml "$@"
