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
    after.
Every measurement is bounded in time.
Usage: bench/recovery/run.py [SERVICE_BINARY] [--only NAME...] [--logs DIR]
  (default binary: builds build/bench in release mode; --logs keeps each service's output at
  debug level in DIR)
"""

import argparse
import http.client
import os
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


def load(port, clients, stop, answers):
    def client():
        while not stop.is_set():
            answers.append(post(port))
    threads = [threading.Thread(target=client) for _ in range(clients)]
    for t in threads:
        t.start()
    return threads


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


RUNS = {
    "defaults": lambda b: defaults_run(b),
    "credit": lambda b: credit_run(b),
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
