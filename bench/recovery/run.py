#!/usr/bin/python3
"""How the service comes through broker faults, measured on a release build.

Starts the controllable AMQP peer (tests/integration/amqp/amqp_peer.py, print mode) and the
service on loopback with a temporary configuration, and prints:
  - after one rejected message: how many documents posted back to back were answered 500, and
    the seconds until one was answered 200 again (default settings: a 5 s send timeout);
  - the seconds from SIGTERM to exit, with nothing in flight and under load (8 clients);
  - a broker that grants no credit (send timeout 300 ms, as the fault was first measured): 16
    clients post 640 documents, then credit comes; how many were answered 500, how many of
    those messages reached the broker afterwards, and the service's resident memory before and
    after;
  - a connection that goes silent (the peer's relay stops passing bytes, no reset) while four
    clients post back to back, at the packaged settings (max_timeouts_until_reconnect 3) and at
    the defaults (0): the seconds until a document posted after that is answered 200, waited
    for at most 40 s, and how many were answered 500 meanwhile;
  - SIGTERM one second after eight documents were posted to a silent connection, at the
    defaults and at the packaged settings: the seconds to exit and the exit status;
  - credit withheld longer than the send timeout, then granted (defaults): the seconds until a
    document is answered 200 again, then the seconds from SIGTERM to exit;
  - availability through broker faults: 16 clients post numbered documents, each sent as two
    messages (two measurements enumeration files, so every send is awaited), while the broker
    accepts, rejects for 1 s, accepts, drops the connection, settles nothing for 3 s, accepts,
    is down for 2 s (the peer stopped and started again on its port) and comes back; of the
    documents posted from 1 s after each fault ended until just before the next, the share
    answered 200, per fault and overall; and, from the peer's output, how many 200s lack an
    accepted message or had one accepted twice. With send_timeout 2 s and
    max_timeouts_until_reconnect 3, and at the defaults.
Every measurement is bounded in time; all of them take a few minutes.
Usage: bench/recovery/run.py [SERVICE_BINARY] [--only NAME...] [--logs DIR]
  (default binary: builds build/bench in release mode; --logs keeps each service's output at
  debug level in DIR)
"""

import argparse
import collections
import http.client
import multiprocessing
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from service_probe import (ROOT, free_port, proc_kib, start_service, stop_service,  # noqa: E402
                           write_config)

PEER = str(ROOT / "tests" / "integration" / "amqp" / "amqp_peer.py")
DOCUMENT = (ROOT / "examples" / "documents" / "measurements.json").read_bytes()
PATH = "/v1.0/TrainSystemsMonitoringDataMeasurements"


class Peer:
    """The print peer on a port of its own (or the given one, to come back where it was), through
    its relay when silence is wanted."""

    def __init__(self, work, port=None, relay=False):
        self.port = port or free_port()
        self.lines = []
        self.lock = threading.Lock()
        command = ["/usr/bin/python3", PEER, "--print", "--port", str(self.port)]
        self.proc = subprocess.Popen(command + (["--relay"] if relay else []),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     cwd=work)
        threading.Thread(target=self._read, daemon=True).start()
        self.wait_for("listening on")

    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def wait_for(self, prefix, after=0, timeout=10):
        until = time.monotonic() + timeout
        while time.monotonic() < until:
            with self.lock:
                if any(l.startswith(prefix) for l in self.lines[after:]):
                    return True
            time.sleep(0.01)
        raise RuntimeError("peer: no line " + prefix)

    def command(self, line):
        with self.lock:
            at = len(self.lines)
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        self.wait_for("done: command=" + line, at)

    def messages(self):
        with self.lock:
            return sum(1 for l in self.lines if l.startswith("message "))

    def outcomes(self):
        """(sequence, enumeration, outcome) of every message shown so far."""
        with self.lock:
            lines = list(self.lines)
        found, sequence, enumeration = [], None, None
        for line in lines:
            l = line.strip()
            if line.startswith("message "):
                sequence, enumeration = None, None
            elif l.startswith("sequence: long "):
                sequence = int(l[len("sequence: long "):])
            elif l.startswith('"enumeration": string '):
                enumeration = l[len('"enumeration": string '):].strip('"')
            elif line.startswith("  outcome: "):
                found.append((sequence, enumeration, l[len("outcome: "):]))
        return found

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Service:
    """The service on its own ports; its output goes to LOGS/NAME.log at debug level when the
    script was given --logs."""

    def __init__(self, binary, work, peer, amqp_extra="", name=None, **config):
        self.port = free_port()
        self.log = None
        if LOGS and name:
            config["log_level"] = "debug"
            self.log = open(os.path.join(LOGS, name + ".log"), "w")
        config_file = write_config(work, self.port, free_port(), peer.port, amqp_extra, **config)
        self.proc = start_service(binary, work, config_file,
                                  output=self.log or subprocess.DEVNULL)
        until = time.monotonic() + 20
        while get(self.port, "/readyz") != 200:
            if time.monotonic() > until:
                raise RuntimeError("service not ready")
            time.sleep(0.02)

    def memory_kib(self, key):
        return proc_kib(self.proc.pid, key)

    def stop(self):
        """SIGTERM: the seconds until the service exited and its exit status (-9: killed after
        60 s)."""
        took = stop_service(self.proc)
        self._close_log()
        return took, self.proc.returncode

    def kill(self):
        self.proc.kill()
        self.proc.wait()
        self._close_log()

    def _close_log(self):
        if self.log:
            self.log.close()
            self.log = None


LOGS = None  # a directory for the services' debug output (--logs)


def request(port, method, path, body=None, timeout=30):
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
        c.request(method, path, body=body, headers={"Content-Type": "application/json"})
        status = c.getresponse().status
        c.close()
        return status
    except OSError:
        return 0


def get(port, path):
    return request(port, "GET", path)


def post(port, body=DOCUMENT):
    return request(port, "POST", PATH, body)


def numbered(sequence):
    """The sample document with its own sequence number."""
    return DOCUMENT.replace(b'"sequenceNumber": 7', b'"sequenceNumber": %d' % sequence, 1)


def load(port, clients, stop, answers):
    def client():
        while not stop.is_set():
            answers.append(post(port))
    threads = [threading.Thread(target=client) for _ in range(clients)]
    for t in threads:
        t.start()
    return threads


class Clients:
    """Clients that post numbered documents back to back until stopped; every answer is kept as
    (sequence, status, seconds at the post, seconds at the answer) from the clients' start. A
    client that was refused waits pause seconds before its next document."""

    def __init__(self, port, count, pause=0.0):
        self.begin = time.monotonic()
        self.stopping = threading.Event()
        self.lock = threading.Lock()
        self.answers = []
        self.threads = [threading.Thread(target=self._client, args=(port, c, pause))
                        for c in range(count)]
        for t in self.threads:
            t.start()

    def now(self):
        return time.monotonic() - self.begin

    def _client(self, port, c, pause):
        for i in range(1_000_000):
            if self.stopping.is_set():
                return
            sequence = (c + 1) * 1_000_000 + i
            started = self.now()
            status = request(port, "POST", PATH, numbered(sequence), timeout=60)
            with self.lock:
                self.answers.append((sequence, status, started, self.now()))
            if status != 200 and pause:
                self.stopping.wait(pause)

    def snapshot(self):
        with self.lock:
            return list(self.answers)

    def stop(self):
        self.stopping.set()
        for t in self.threads:
            t.join()


def _client_process(port, first, count, pause, begin, stopping, results):
    """Clients first.. first+count-1 of ProcessClients, as threads of one process."""
    answers, lock = [], threading.Lock()

    def client(c):
        for i in range(1_000_000):
            if stopping.is_set():
                return
            sequence = (c + 1) * 1_000_000 + i
            started = time.monotonic() - begin
            status = request(port, "POST", PATH, numbered(sequence), timeout=60)
            with lock:
                answers.append((sequence, status, started, time.monotonic() - begin))
            if status != 200 and pause:
                stopping.wait(pause)
    threads = [threading.Thread(target=client, args=(c,)) for c in range(first, first + count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    results.put(answers)


class ProcessClients:
    """As Clients, spread over a few processes so that the clients are not held back by one
    interpreter; the answers are there after stop."""

    def __init__(self, port, processes, per_process, pause=0.0):
        context = multiprocessing.get_context("fork")
        self.begin = time.monotonic()
        self.stopping = context.Event()
        self.results = context.Queue()
        self.answers = []
        self.processes = [context.Process(target=_client_process, args=(
            port, p * per_process, per_process, pause, self.begin, self.stopping, self.results))
            for p in range(processes)]
        for p in self.processes:
            p.start()

    def now(self):
        return time.monotonic() - self.begin

    def stop(self):
        self.stopping.set()
        for _ in self.processes:
            self.answers += self.results.get(timeout=120)
        for p in self.processes:
            p.join()


def defaults_run(binary):
    with tempfile.TemporaryDirectory() as work:
        peer = Peer(work)
        service = Service(binary, work, peer, name="rejected")
        for _ in range(5):
            assert post(service.port) == 200
        peer.command("mode reject")
        first = post(service.port)
        peer.command("mode accept")
        start, failed = time.monotonic(), 0
        while post(service.port) != 200:
            failed += 1
        back = time.monotonic() - start
        print(f"one rejected message (answered {first}): {failed} documents answered 500 "
              f"back to back, 200 again after {back:.3f} s")
        for _ in range(20):
            post(service.port)
        print(f"SIGTERM with nothing in flight: exit after {service.stop()[0]:.3f} s")

        service = Service(binary, work, peer, name="sigterm-under-load")
        stop, answers = threading.Event(), []
        threads = load(service.port, 8, stop, answers)
        time.sleep(2)
        took, _ = service.stop()
        stop.set()
        for t in threads:
            t.join()
        print(f"SIGTERM under load (8 clients, {answers.count(200)} documents answered 200): "
              f"exit after {took:.3f} s")
        peer.stop()


def credit_run(binary):
    with tempfile.TemporaryDirectory() as work:
        peer = Peer(work)
        peer.command("credit none")
        service = Service(binary, work, peer, "  send_timeout: 300ms\n", name="no-credit")
        rss_before = service.memory_kib("VmRSS")
        answers, lock = [], threading.Lock()

        def client():
            for _ in range(40):
                status = post(service.port)
                with lock:
                    answers.append(status)
        threads = [threading.Thread(target=client) for _ in range(16)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        rss_after, hwm = service.memory_kib("VmRSS"), service.memory_kib("VmHWM")
        peer.command("credit grant")
        time.sleep(2)
        print(f"no credit: {len(answers)} documents, {answers.count(500)} answered 500; "
              f"{peer.messages()} messages reached the broker after credit came; resident "
              f"memory {rss_before} KiB before, {rss_after} KiB after (peak {hwm} KiB)")
        service.stop()
        peer.stop()


# The settings of the installed package's configuration, and the service's defaults.
PACKAGED = "  max_timeouts_until_reconnect: 3\n"
DEFAULTS = ""


def silent_run(binary, settings, amqp_extra, bound=40):
    """Four clients post back to back; the connection goes silent. Seconds until a document
    posted after that is answered 200, and the answers other than 200 meanwhile."""
    with tempfile.TemporaryDirectory() as work:
        peer = Peer(work, relay=True)
        service = Service(binary, work, peer, amqp_extra, name="silent-" + settings)
        warm = [post(service.port) for _ in range(5)]
        clients = Clients(service.port, 4)
        time.sleep(1)
        silent_at = clients.now()
        peer.command("silent")
        until = time.monotonic() + bound
        while time.monotonic() < until:
            if any(s == 200 and p >= silent_at for _, s, p, _ in clients.snapshot()):
                break
            time.sleep(0.05)
        answers = clients.snapshot()
        back = min((a for _, s, p, a in answers if s == 200 and p >= silent_at), default=None)
        end = back if back is not None else clients.now()
        meanwhile = [s for _, s, _, a in answers if silent_at < a <= end and s != 200]
        clients.stopping.set()
        service.kill()
        clients.stop()
        peer.stop()
        if back is None:
            result = f"no 200 within {bound} s"
        else:
            result = f"200 again after {back - silent_at:.3f} s"
        others = len(meanwhile) - meanwhile.count(500)
        print(f"silent connection, {settings} settings (4 clients; warm-up answered {warm}): "
              f"{result}; {meanwhile.count(500)} documents answered 500 meanwhile"
              + (f", {others} otherwise" if others else ""))


def silent_sigterm_run(binary, settings, amqp_extra):
    """SIGTERM one second after eight documents were posted to a silent connection."""
    with tempfile.TemporaryDirectory() as work:
        peer = Peer(work, relay=True)
        service = Service(binary, work, peer, amqp_extra, name="silent-sigterm-" + settings)
        for _ in range(5):
            post(service.port)
        peer.command("silent")
        statuses = []
        threads = [threading.Thread(target=lambda: statuses.append(post(service.port)))
                   for _ in range(8)]
        for t in threads:
            t.start()
        time.sleep(1)
        took, status = service.stop()
        for t in threads:
            t.join()
        peer.stop()
        print(f"SIGTERM with the connection silent and 8 documents waiting, {settings} "
              f"settings: exit status {status} after {took:.3f} s (documents answered "
              f"{sorted(statuses)})")


def credit_sigterm_run(binary, bound=15):
    """At the defaults: credit withheld longer than the send timeout, then granted; the seconds
    until a document is answered 200 again, and from the next SIGTERM to exit."""
    with tempfile.TemporaryDirectory() as work:
        peer = Peer(work)
        peer.command("credit none")
        service = Service(binary, work, peer, name="credit-sigterm")
        statuses = []
        threads = [threading.Thread(target=lambda: statuses.append(post(service.port)))
                   for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        peer.command("credit grant")
        start, failed, back = time.monotonic(), 0, None
        while time.monotonic() < start + bound:
            if post(service.port) == 200:
                back = time.monotonic() - start
                break
            failed += 1
        later = [post(service.port) for _ in range(20)]
        took, status = service.stop()
        peer.stop()
        back_text = f"after {back:.3f} s" if back is not None else f"not within {bound} s"
        print(f"credit withheld beyond the send timeout (4 documents answered "
              f"{sorted(statuses)}), then granted: 200 again {back_text} ({failed} answered "
              f"otherwise), 20 more answered 200: {later.count(200)}; then SIGTERM: exit "
              f"status {status} after {took:.3f} s")


SECOND_ENUMERATION = "tovri_vexa_measurements_second"


def enumerations_twice(work):
    """A copy of the example enumerations with a second measurements file (its own header
    identifier, which its messages carry), so that every document is sent twice, the blocking
    way."""
    directory = pathlib.Path(work) / "enumerations"
    shutil.copytree(ROOT / "examples" / "enumerations", directory)
    text = (directory / "measurements.yml").read_text()
    (directory / "measurements_second.yml").write_text(
        text.replace("identifier: tovri_vexa_measurements", "identifier: " + SECOND_ENUMERATION))
    return directory, ("measurements.yml", "measurements_second.yml")


def availability_run(binary, settings, amqp_extra, accepting_after_silence):
    """16 clients post numbered documents, each sent as two messages, while the broker rejects
    for 1 s, drops the connection, settles nothing for 3 s and is down for 2 s. Of the documents
    posted from 1 s after each fault ended until just before the next, the share answered 200;
    and whether every 200 has both its messages accepted, each once."""
    with tempfile.TemporaryDirectory() as work:
        directory, files = enumerations_twice(work)
        peer = Peer(work)
        service = Service(binary, work, peer, amqp_extra, name="availability-" + settings,
                          enumerations=directory, measurements_files=files)
        clients = ProcessClients(service.port, 4, 4, pause=0.05)

        def phase(seconds):
            time.sleep(seconds)
            return clients.now()
        phase(2)
        peer.command("mode reject")
        reject_to = phase(1)
        peer.command("mode accept")
        drop_at = phase(2.5)
        peer.command("drop")
        ignore_from = phase(2.5)
        peer.command("mode ignore")
        ignore_to = phase(3)
        peer.command("mode accept")
        gone_at = phase(accepting_after_silence)
        first = peer
        first.stop()
        down_at = phase(2)
        peer = Peer(work, port=first.port)
        back_at = clients.now()
        end = phase(7)
        clients.stop()
        service.stop()
        peer.stop()

    answers = clients.answers
    in_flight = 0.25  # documents posted just before a fault may fail with it
    windows = [("the rejection", reject_to + 1, drop_at - in_flight),
               ("the dropped connection", drop_at + 1, ignore_from - in_flight),
               ("3 s without settlement", ignore_to + 1, gone_at - in_flight),
               ("the restart", back_at + 1, end)]
    parts, passed_all, posted_all = [], 0, 0
    for name, since, until in windows:
        posted = [s for _, s, p, _ in answers if since <= p < until]
        passed = posted.count(200)
        passed_all, posted_all = passed_all + passed, posted_all + len(posted)
        parts.append(f"after {name} {passed} of {len(posted)}")
    accepted = collections.Counter((sequence, enumeration) for sequence, enumeration, outcome
                                   in first.outcomes() + peer.outcomes() if outcome == "accept")
    enumerations = ("tovri_vexa_measurements", SECOND_ENUMERATION)
    ok = [q for q, s, _, _ in answers if s == 200]
    lost = sum(1 for q in ok if any(accepted[q, e] == 0 for e in enumerations))
    duplicated = sum(1 for q in ok if any(accepted[q, e] > 1 for e in enumerations))
    share = passed_all / posted_all if posted_all else 0
    print(f"availability through broker faults, {settings} settings: {share:.3f} "
          f"({'; '.join(parts)}); {len(answers)} documents, {len(ok)} answered 200: {lost} "
          f"without an accepted message, {duplicated} with a message accepted twice; "
          f"{sum(accepted.values())} messages accepted; the broker was down for "
          f"{back_at - down_at + 2:.1f} s")


RUNS = {
    "defaults": lambda b: defaults_run(b),
    "credit": lambda b: credit_run(b),
    "silent": lambda b: (silent_run(b, "packaged", PACKAGED), silent_run(b, "default", DEFAULTS)),
    "silent-sigterm": lambda b: (silent_sigterm_run(b, "default", DEFAULTS),
                                 silent_sigterm_run(b, "packaged", PACKAGED)),
    "credit-sigterm": lambda b: credit_sigterm_run(b),
    "availability": lambda b: (
        availability_run(b, "short", "  send_timeout: 2s\n" + PACKAGED, 6),
        availability_run(b, "default", DEFAULTS, 8)),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("binary", nargs="?", help="a built tovri_vexa (default: build/bench)")
    parser.add_argument("--only", nargs="+", choices=list(RUNS), help="these measurements only")
    parser.add_argument("--logs", help="a directory for each service's output at debug level")
    args = parser.parse_args()
    if args.binary:
        binary = os.path.abspath(args.binary)
    else:
        build = str(ROOT / "build" / "bench")
        subprocess.run(["cmake", "-S", str(ROOT), "-B", build, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["ninja", "-C", build, "tovri_vexa"], check=True, stdout=subprocess.DEVNULL)
        binary = os.path.join(build, "cmd", "tovri_vexa", "tovri_vexa")
    global LOGS
    LOGS = args.logs
    if LOGS:
        os.makedirs(LOGS, exist_ok=True)
    for name in args.only or RUNS:
        RUNS[name](binary)


if __name__ == "__main__":
    main()
