#!/usr/bin/python3
"""What careless or hostile clients make the built service hold, and whether a real document is
served beside them.

Each row starts the service afresh (the peak resident set, VmHWM, only grows) beside the
accept-only AMQP peer, runs its clients and prints the service's peak resident set, the status
codes it answered and how long a small document and GET /livez took meanwhile:
  - 32 measurements bodies of 10,000 empty entries (95 KiB) posted at once;
  - 16 bodies holding a text of 1 MiB of 0xFF bytes posted at once;
  - 32 connections declaring 8 MiB bodies that send 4 MiB and stop;
  - 8 connections declaring 16 MiB bodies that send nothing, and a valid 200 KiB measurements
    document posted next (its status and time).

Usage: bench/http/serving_limits.py BINARY ACCEPT_PEER
(ACCEPT_PEER: bench/amqp/accept_peer.cpp built, as bench/e2e/run.sh builds it)
"""
import collections
import pathlib
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from service_probe import ROOT, free_port, proc_kib, start_service, stop_service, write_config  # noqa: E402
from stalled_bodies import PATH, closed_count, request, stall  # noqa: E402

MIB = 1024 * 1024


def empty_entries():
    body = b'{"trainSystemsMonitoringDataMeasurements":[' + b",".join([b"{}"] * 10000) + b"]"
    return body + b" " * (95 * 1024 - len(body)) + b"}"


def ill_formed_text():
    return b'{"header":{"rollingStockNumber":"' + b"\xff" * MIB + b'"}}'


def large_document():
    doc = (ROOT / "examples" / "documents" / "measurements.json").read_bytes()
    at = doc.rindex(b"}")
    return doc[:at] + b" " * (200 * 1024) + doc[at:]


def posted(port, connections, body):
    statuses = [0] * connections

    def post(i):
        statuses[i] = request(port, "POST", PATH, body)[0]

    threads = [threading.Thread(target=post, args=(i,)) for i in range(connections)]
    for t in threads:
        t.start()
    return threads, statuses


def meanwhile(port):
    small = (ROOT / "examples" / "documents" / "measurements.json").read_bytes()
    s, took = request(port, "POST", PATH, small)
    l, ltook = request(port, "GET", "/livez")
    return f"small document {s} in {took * 1000:.0f} ms, /livez {l} in {ltook * 1000:.0f} ms"


def row(binary, peer_port, name, run):
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        ingest, metrics = free_port(), free_port()
        service = start_service(binary, work, write_config(work, ingest, metrics, peer_port))
        try:
            deadline = time.monotonic() + 30
            while request(ingest, "GET", "/readyz", timeout=1)[0] != 200:
                if service.poll() is not None or time.monotonic() > deadline:
                    sys.exit("the service did not start")
                time.sleep(0.1)
            idle = proc_kib(service.pid, "VmHWM") / 1024
            what = run(ingest)
            peak = proc_kib(service.pid, "VmHWM") / 1024
            print(f"{name}: peak RSS {peak:.1f} MiB (idle {idle:.1f}); {what}", flush=True)
        finally:
            stop_service(service, 30)


def bodies_at_once(connections, body):
    def run(port):
        threads, statuses = posted(port, connections, body)
        time.sleep(0.2)
        during = meanwhile(port)
        for t in threads:
            t.join()
        counts = ", ".join(f"{n}x {s}" for s, n in sorted(collections.Counter(statuses).items()))
        return f"answers {counts}; meanwhile {during}"
    return run


def stalled(connections, declared, sent, then=None):
    def run(port):
        socks, unsent = stall(port, connections, declared, sent)
        during = meanwhile(port)
        extra = ""
        if then:
            status, took = request(port, "POST", PATH, then)
            extra = f"; a valid 200 KiB document: {status} in {took:.2f} s"
        for s in socks:
            s.close()
        return f"meanwhile {during}{extra}"
    return run


def main():
    binary, peer_bin = sys.argv[1], sys.argv[2]
    peer = subprocess.Popen([peer_bin], stdout=subprocess.PIPE, text=True)
    try:
        peer_port = int(peer.stdout.readline())
        row(binary, peer_port, "32 bodies of 10,000 {} entries at once",
            bodies_at_once(32, empty_entries()))
        row(binary, peer_port, "16 texts of 1 MiB of 0xFF at once",
            bodies_at_once(16, ill_formed_text()))
        row(binary, peer_port, "32 bodies stalled at 4 of 8 MiB", stalled(32, 8 * MIB, 4 * MIB))
        row(binary, peer_port, "8 declared 16 MiB bodies that send nothing",
            stalled(8, 16 * MIB, 1, large_document()))
    finally:
        peer.kill()
        peer.wait()


if __name__ == "__main__":
    main()
