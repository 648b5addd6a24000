#!/usr/bin/python3
"""What careless or hostile clients make the built service hold, and whether a real document is
served beside them.

Each row starts the service afresh (the peak resident set, VmHWM, only grows) beside the
accept-only AMQP peer, with refused documents kept in a quarantine as the package keeps them
(64 MiB, in the row's temporary directory), runs its clients and prints the service's peak
resident set, the status codes it answered and how long a small document and GET /livez took
meanwhile:
  - 32 measurements bodies of 10,000 empty entries (95 KiB) posted at once;
  - 16 bodies holding a text of 1 MiB of 0xFF bytes posted at once;
  - 32 connections declaring 8 MiB bodies that send 4 MiB and stop;
  - 8 connections declaring 16 MiB bodies that send nothing, and a valid 200 KiB measurements
    document posted next (its status and time);
  - refused documents posted for 10 s by wrk on 32 keep-alive connections as fast as the
    service answers, by turns a text of about 2 KB that is not JSON (204) and the example
    measurements document of a pelkan model that is not configured (205): the refusals
    answered a second (a warning when under 1,000), the answers by status, and, once the
    quarantine has written or dropped what it was handed, its metrics (entries kept, dropped by
    cause, the directory's bytes) and what its directory holds on disk.

Usage: bench/http/serving_limits.py BINARY ACCEPT_PEER
(ACCEPT_PEER: bench/amqp/accept_peer.cpp built, as bench/e2e/run.sh builds it; wrk installed)
"""
import collections
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from service_probe import ROOT, free_port, proc_kib, start_service, stop_service, write_config  # noqa: E402
from stalled_bodies import PATH, closed_count, request, stall  # noqa: E402

MIB = 1024 * 1024
HERE = pathlib.Path(__file__).resolve().parent
REFUSALS_SECONDS = 10
REFUSALS_CONNECTIONS = 32

# Served is a row's service: its ingest and metrics ports, its temporary directory and the
# directory of its quarantine.
Served = collections.namedtuple("Served", "ingest metrics work quarantine")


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
        served = Served(free_port(), free_port(), work, work / "quarantine")
        ingest = served.ingest
        config = write_config(work, ingest, served.metrics, peer_port,
                              quarantine=served.quarantine)
        service = start_service(binary, work, config)
        try:
            deadline = time.monotonic() + 30
            while request(ingest, "GET", "/readyz", timeout=1)[0] != 200:
                if service.poll() is not None or time.monotonic() > deadline:
                    sys.exit("the service did not start")
                time.sleep(0.1)
            idle = proc_kib(service.pid, "VmHWM") / 1024
            what = run(served)
            peak = proc_kib(service.pid, "VmHWM") / 1024
            print(f"{name}: peak RSS {peak:.1f} MiB (idle {idle:.1f}); {what}", flush=True)
        finally:
            stop_service(service, 30)


def bodies_at_once(connections, body):
    def run(served):
        port = served.ingest
        threads, statuses = posted(port, connections, body)
        time.sleep(0.2)
        during = meanwhile(port)
        for t in threads:
            t.join()
        counts = ", ".join(f"{n}x {s}" for s, n in sorted(collections.Counter(statuses).items()))
        return f"answers {counts}; meanwhile {during}"
    return run


def stalled(connections, declared, sent, then=None):
    def run(served):
        port = served.ingest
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


def not_json():
    return b'{"pad":"' + b"x" * 2000


def unknown_model():
    doc = (ROOT / "examples" / "documents" / "measurements.json").read_bytes()
    return doc.replace(b"PELKAN_A", b"PELKAN_Z")


def quarantine_metrics(metrics_port):
    """The quarantine's series scraped from the metrics endpoint, by name with labels."""
    with urllib.request.urlopen(f"http://127.0.0.1:{metrics_port}/metrics", timeout=10) as r:
        text = r.read().decode()
    series = {}
    for line in text.splitlines():
        if line.startswith("quarantine_"):
            name, value = line.rsplit(" ", 1)
            series[name] = float(value)
    return series


def settled_quarantine(metrics_port, timeout=120):
    """The quarantine's series once the entries kept and dropped stop growing for a second:
    its writer has then written or dropped what it was handed."""
    def handled(series):
        return sum(v for k, v in series.items() if k.startswith("quarantine_entries_"))
    series = quarantine_metrics(metrics_port)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        time.sleep(1)
        now = quarantine_metrics(metrics_port)
        if handled(now) == handled(series):
            return now
        series = now
    print(f"warning: the quarantine still took entries after {timeout} s", file=sys.stderr)
    return series


def on_disk(directory):
    """The entries in the directory, their files' bytes and the bytes of their blocks."""
    entries = size = blocks = 0
    for f in pathlib.Path(directory).iterdir() if directory.exists() else []:
        st = f.stat()
        entries += f.suffix == ".body"
        size += st.st_size
        blocks += st.st_blocks * 512
    return entries, size, blocks


def refusals(seconds, connections):
    def run(served):
        bodies = {"REFUSALS_INVALID": served.work / "not_json", "REFUSALS_UNPROCESSABLE":
                  served.work / "unknown_model.json"}
        bodies["REFUSALS_INVALID"].write_bytes(not_json())
        bodies["REFUSALS_UNPROCESSABLE"].write_bytes(unknown_model())
        env = dict(os.environ, **{k: str(v) for k, v in bodies.items()})
        wrk = subprocess.Popen(
            ["wrk", "-t2", f"-c{connections}", f"-d{seconds}s", "-s", str(HERE / "refusals.lua"),
             f"http://127.0.0.1:{served.ingest}{PATH}"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        time.sleep(min(3, seconds / 2))
        during = meanwhile(served.ingest)
        try:
            report = wrk.communicate(timeout=seconds + 60)[0]
        except subprocess.TimeoutExpired:
            wrk.kill()
            report = wrk.communicate()[0]
        answers = {m[1]: int(m[2]) for m in re.finditer(r"^status (\S+) (\d+)$", report, re.M)}
        took = re.search(r"requests in ([\d.]+)(ms|s|m)\b", report)
        if not took or len(answers) != 3:
            sys.exit(f"wrk gave no counts:\n{report}")
        elapsed = float(took[1]) * {"ms": 0.001, "s": 1, "m": 60}[took[2]]
        refused = answers["204"] + answers["205"]
        rate = refused / elapsed
        if rate < 1000:
            print(f"warning: the refusals were answered at {rate:.0f} a second, under 1,000",
                  file=sys.stderr)
        errors = re.search(r"Socket errors: (.*)", report)
        if errors:
            print(f"warning: wrk socket errors: {errors[1]}", file=sys.stderr)
        series = settled_quarantine(served.metrics)
        kept = series.get("quarantine_entries_kept_total", 0)
        dropped = ", ".join(
            f"{m[1]} {v:.0f}" for k, v in sorted(series.items())
            if (m := re.match(r'quarantine_entries_dropped_total\{cause="([^"]*)"\}', k)))
        gauge = series.get("quarantine_directory_bytes", 0)
        entries, size, blocks = on_disk(served.quarantine)
        return (f"{rate:.0f} refusals a second answered over {elapsed:.1f} s at {connections} "
                f"connections (answers {answers['204']}x 204, {answers['205']}x 205, "
                f"{answers['other']}x other)"
                f"\n  quarantine: kept {kept:.0f} of {refused}, dropped by cause: {dropped}; "
                f"quarantine_directory_bytes {gauge / MIB:.1f} MiB; on disk {entries} entries, "
                f"{size / MIB:.1f} MiB in files, {blocks / MIB:.1f} MiB in blocks"
                f"\n  meanwhile {during}")
    return run


def main():
    binary, peer_bin = str(pathlib.Path(sys.argv[1]).resolve()), sys.argv[2]
    if not shutil.which("wrk"):
        sys.exit("wrk is missing (apt-get install wrk)")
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
        row(binary, peer_port, "refusals at 1,000 a second and more",
            refusals(REFUSALS_SECONDS, REFUSALS_CONNECTIONS))
    finally:
        peer.kill()
        peer.wait()


if __name__ == "__main__":
    main()
