#!/usr/bin/python3
"""Heap allocations per document, counted in the service by a preloaded allocation counter
(alloc_counter.cpp) against an accept-only AMQP peer.

For each of two documents, the example measurements document and a wide one whose third
measurement set carries many more values (with a datasets file and a measurements enumeration
that name them), a service is started; one client posts the warm-up documents, the service
idles a while to give the rate of its background allocations, then the client posts N valid
documents (answered 200) and N invalid ones (an empty rolling-stock number, answered 204) back
to back on one connection. Prints allocations, bytes asked for and allocations less frees per
document, each less the idle rate over its window.
Usage: bench/e2e/allocs.py [SERVICE_BINARY] [--documents N] [--warm-up N] [--idle SECONDS]
(default: builds build/bench in release mode)
"""

import argparse
import base64
import http.client
import json
import mmap
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from service_probe import ROOT, free_port, start_service, stop_service, write_config  # noqa: E402

HERE = ROOT / "bench" / "e2e"
BUILD = ROOT / "build" / "bench"
OUT = BUILD / "bench_e2e"
PATH = "/v1.0/TrainSystemsMonitoringDataMeasurements"
EXAMPLE_DOCUMENT = ROOT / "examples" / "documents" / "measurements.json"
WIDE_SET = "WIDE_STATUS"

# The wide set's items cycle through these: the datasets item's type and conversion, and the
# enumeration field's type, so that every kind of decoding and typing is in the document.
WIDE_KINDS = [
    ("UNSIGNED8", ["conversion_factor: (250 - 0) / 255", "decimal_places: 1"], "float"),
    ("INTEGER8", ["conversion_factor: (60 - -40) / 127", "offset: -40", "decimal_places: 2"],
     "double"),
    ("UNSIGNED8", ["conversion_factor: (80 - -20) / 255", "offset: -20", "decimal_places: 1"],
     "string"),
    ("INTEGER8", [], "byte"),
    ("UNSIGNED8", [], "ubyte"),
    ("BOOLEAN", ["bit_offset: 3"], "boolean"),
]


def build_if_stale(source, target, flags, libraries=()):
    if target.exists() and target.stat().st_mtime >= source.stat().st_mtime:
        return
    OUT.mkdir(parents=True, exist_ok=True)
    subprocess.run(["g++", "-std=c++23", "-O2", *flags, "-o", str(target), str(source),
                    *libraries], check=True)


def write_wide(work, values):
    """A datasets file and a measurements enumeration with VALUES more items in the set
    WIDE_SET, each one byte of it; gives (datasets file, enumerations directory, document)."""
    examples = ROOT / "examples"
    items, fields = [], []
    for i in range(values):
        item_type, extra, field_type = WIDE_KINDS[i % len(WIDE_KINDS)]
        lines = [f"type: {item_type}", f"byte_offset: {i}", *extra]
        items.append(f"    - name: wide_{i}\n" + "".join(f"      {line}\n" for line in lines))
        fields.append(f"  - name: wide_{i}\n    type: {field_type}\n")
    datasets = work / "pelkan_a_wide.yml"
    datasets.write_text((examples / "datasets" / "pelkan_a.yml").read_text() +
                        f"  {WIDE_SET}:\n" + "".join(items))
    enumerations = work / "enumerations"
    enumerations.mkdir()
    (enumerations / "measurements.yml").write_text(
        (examples / "enumerations" / "measurements.yml").read_text() + "".join(fields))
    shutil.copy(examples / "enumerations" / "counters.yml", enumerations)
    document = json.loads(EXAMPLE_DOCUMENT.read_text())
    sets = document["trainSystemsMonitoringDataMeasurements"]
    wide = json.loads(json.dumps(sets[0]))
    wide["measurementSetType"] = WIDE_SET
    wide["data"] = base64.b64encode(bytes((i * 37 + 11) % 256 for i in range(values))).decode()
    sets.append(wide)
    return datasets, enumerations, json.dumps(document, indent=2).encode()


def values_of(datasets, enumerations):
    """Items of the datasets file (the documents post every set of it) and top-level fields of
    the measurements enumeration, as "decoded / in the message"."""
    items = re.findall(r"^    - name:", datasets.read_text(), re.M)
    fields = re.findall(r"^  - name:", (enumerations / "measurements.yml").read_text(), re.M)
    return f"{len(items)} / {len(fields)}"


def invalid_of(document):
    parsed = json.loads(document)
    parsed["header"]["rollingStockNumber"] = ""
    return json.dumps(parsed, indent=2).encode()


class Counts:
    """The allocation counter's file: allocations, bytes and frees so far."""

    def __init__(self, path):
        self.path = path
        self.map = None

    def read(self):
        if self.map is None:
            with open(self.path, "rb") as f:
                self.map = mmap.mmap(f.fileno(), 24, prot=mmap.PROT_READ)
        return [struct.unpack_from("<Q", self.map, 8 * i)[0] for i in range(3)]


def post_all(connection, body, count, expected):
    for _ in range(count):
        connection.request("POST", PATH, body, {"Content-Type": "application/json"})
        response = connection.getresponse()
        response.read()
        if response.status != expected:
            raise RuntimeError(f"a document was answered {response.status}, not {expected}")


def window(counts, action, idle_rate):
    """Counts of ACTION less the idle rate over its window (which ends a moment after it, so
    that the work after the last answer is in)."""
    before, start = counts.read(), time.monotonic()
    action()
    time.sleep(0.2)
    after, seconds = counts.read(), time.monotonic() - start
    return [a - b - rate * seconds for a, b, rate in zip(after, before, idle_rate)]


def measure(binary, shim, peer_port, config_args, document, args):
    """Per-document counts of valid and invalid documents for one configuration."""
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        ingest = free_port()
        config = write_config(work, ingest, free_port(), peer_port, **config_args)
        count_file = work / "allocations"
        log = open(work / "service.log", "wb")
        service = start_service(binary, work, config,
                                {"LD_PRELOAD": str(shim), "ALLOC_COUNT_FILE": str(count_file)}, log)
        try:
            wait_ready(service, ingest, work / "service.log")
            counts = Counts(count_file)
            invalid = invalid_of(document)
            connection = http.client.HTTPConnection("127.0.0.1", ingest, timeout=10)
            post_all(connection, document, args.warm_up, 200)
            post_all(connection, invalid, args.warm_up, 204)
            before = counts.read()
            time.sleep(args.idle)
            idle_rate = [(a - b) / args.idle for a, b in zip(counts.read(), before)]
            valid = window(counts, lambda: post_all(connection, document, args.documents, 200),
                           idle_rate)
            refused = window(counts, lambda: post_all(connection, invalid, args.documents, 204),
                             idle_rate)
            connection.close()
        finally:
            stop_service(service)
            log.close()
        warn_of_log(work / "service.log")
        return ([v / args.documents for v in valid], [v / args.documents for v in refused],
                idle_rate)


def warn_of_log(log):
    """Warns of lines at warning level or above other than those of the invalid documents."""
    lines = [line for line in log.read_text().splitlines()
             if re.search(r"level=(warning|error|fatal|panic)", line) and
             "invalid request" not in line]
    if lines:
        print(f"warning: the service logged {len(lines)} lines at warning level or above; the "
              f"last: {lines[-1]}", file=sys.stderr)


def wait_ready(service, port, log):
    until = time.monotonic() + 20
    while time.monotonic() < until:
        if service.poll() is not None:
            raise RuntimeError(f"the service ended during start-up (status {service.returncode}):"
                               f"\n{log.read_text()}")
        try:
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=2)
            connection.request("GET", "/readyz")
            if connection.getresponse().status == 200:
                return
        except OSError:
            pass
        time.sleep(0.02)
    raise RuntimeError("the service did not become ready within 20 s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary", nargs="?")
    parser.add_argument("--documents", type=int, default=2000)
    parser.add_argument("--warm-up", type=int, default=200)
    parser.add_argument("--idle", type=float, default=5.0)
    parser.add_argument("--values", type=int, default=240,
                        help="values of the wide document's extra set")
    args = parser.parse_args()
    if args.binary:
        binary = os.path.abspath(args.binary)
    else:
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(BUILD), "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["ninja", "-C", str(BUILD), "tovri_vexa"], check=True,
                       stdout=subprocess.DEVNULL)
        binary = str(BUILD / "cmd" / "tovri_vexa" / "tovri_vexa")
    shim, peer_binary = OUT / "alloc_counter.so", OUT / "accept_peer"
    build_if_stale(HERE / "alloc_counter.cpp", shim, ["-shared", "-fPIC"])
    build_if_stale(ROOT / "bench" / "amqp" / "accept_peer.cpp", peer_binary, [],
                   ["-lqpid-proton-cpp"])
    peer = subprocess.Popen([str(peer_binary)], stdout=subprocess.PIPE, text=True)
    try:
        peer_port = int(peer.stdout.readline())
        rows = []
        with tempfile.TemporaryDirectory() as files:
            datasets, enumerations, wide = write_wide(pathlib.Path(files), args.values)
            examples = ROOT / "examples"
            for name, files, document in [
                    ("example", (examples / "datasets" / "pelkan_a.yml",
                                 examples / "enumerations"), EXAMPLE_DOCUMENT.read_bytes()),
                    ("wide", (datasets, enumerations), wide)]:
                config_args = {"datasets": files[0], "enumerations": files[1]}
                rows.append((name, values_of(*files), *measure(binary, shim, peer_port,
                                                               config_args, document, args)))
    finally:
        peer.terminate()
        peer.wait(10)
    print_rows(rows, args)


def print_rows(rows, args):
    print(f"allocations per document: {args.documents} documents of each kind on one "
          f"connection after {args.warm_up} of warm-up, less the idle rate")
    print("| document | values decoded / in the message | valid (200): allocations | KiB asked | allocs-frees |"
          " invalid (204): allocations | KiB asked | allocs-frees | idle allocations/s |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, values, valid, invalid, idle in rows:
        print(f"| {name} | {values} | {valid[0]:.1f} | {valid[1] / 1024:.1f} | "
              f"{valid[0] - valid[2]:.2f} | {invalid[0]:.1f} | {invalid[1] / 1024:.1f} | "
              f"{invalid[0] - invalid[2]:.2f} | {idle[0]:.0f} |")
    (_, _, few, _, _), (_, _, many, _, _) = rows
    if args.values:
        print(f"valid documents: {(many[0] - few[0]) / args.values:.2f} allocations and "
              f"{(many[1] - few[1]) / args.values:.0f} bytes more per extra value")


if __name__ == "__main__":
    main()
