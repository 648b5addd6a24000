#!/usr/bin/python3
"""Checks the Debian package that ./package.sh builds, without installing it: its metadata,
contents, configuration files and systemd unit, and the packaged service itself, unpacked into a
scratch root and run with the packaged configuration (its paths pointed into the scratch root
through the TOVRI_VEXA__ environment layer) against the AMQP test peer; then installs it with
dpkg in a container that boots systemd (container.py, as root) and runs, restarts, upgrades and
stops the service there, under load from keep-alive clients (load_client.py).

Usage: package_test.py PACKAGE.deb [unittest options]
"""

import json
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

import yaml

import container

REPO = pathlib.Path(__file__).resolve().parents[2]
PEER = REPO / "tests" / "integration" / "amqp" / "amqp_peer.py"
DOCUMENTS = REPO / "examples" / "documents"
MONITORING_RULES = REPO / "monitoring" / "tovri-vexa.rules.yml"
PACKAGE = None  # set from the command line

NAME = "tovri-vexa"
VERSION = "3.1.0-1"
BINARY = "/usr/sbin/tovri_vexa"
CONFIG = "/etc/zelk/tovri_vexa.yml"
UNIT = "/lib/systemd/system/tovri-vexa.service"
ENVIRONMENT_FILE = "/etc/default/tovri-vexa"
STARTED = "Started tovri_vexa(3.1.0) on RSU DRAX 4711"
RULES = "/usr/share/tovri-vexa/tovri-vexa.rules.yml"
QUARANTINE = "/var/lib/tovri-vexa/quarantine"

# Every file of the package with its mode; all are owned by root.
FILES = {
    BINARY: "-rwxr-xr-x",
    CONFIG: "-rw-r--r--",
    "/etc/zelk/tovri_vexa/datasets/pelkan_a.yml": "-rw-r--r--",
    "/etc/zelk/tovri_vexa/enumerations/counters.yml": "-rw-r--r--",
    "/etc/zelk/tovri_vexa/enumerations/measurements.yml": "-rw-r--r--",
    ENVIRONMENT_FILE: "-rw-------",
    UNIT: "-rw-r--r--",
    "/usr/lib/sysusers.d/tovri-vexa.conf": "-rw-r--r--",
    "/usr/lib/tmpfiles.d/tovri-vexa.conf": "-rw-r--r--",
    "/usr/share/doc/tovri-vexa/README.md": "-rw-r--r--",
    "/usr/share/doc/tovri-vexa/changelog.Debian.gz": "-rw-r--r--",
    "/usr/share/doc/tovri-vexa/copyright": "-rw-r--r--",
    "/usr/share/man/man8/tovri_vexa.8.gz": "-rw-r--r--",
    "/usr/share/lintian/overrides/tovri-vexa": "-rw-r--r--",
    RULES: "-rw-r--r--",
}

WAIT = 30  # seconds; the bound of every wait for the service or the peer


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


def inside(root, path):
    return str(pathlib.Path(root) / pathlib.Path(path).relative_to("/"))


def owning_package(path):
    """The installed package that holds a file, looked up under /usr as well (merged /usr)."""
    for candidate in (path, "/usr" + path, path.removeprefix("/usr")):
        result = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if result.returncode == 0:
            return result.stdout.split(":")[0]
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def unit_settings(text):
    """The unit file's settings: name to the list of its values, in file order."""
    settings = {}
    for line in text.splitlines():
        line = line.strip()
        if line and not line.startswith(("#", ";", "[")):
            key, _, value = line.partition("=")
            settings.setdefault(key.strip(), []).append(value.strip())
    return settings


def seconds(text):
    """A time span as the unit file or systemctl show writes it ("30s", "1min 30s", "500ms")."""
    units = {"us": 1e-6, "ms": 0.001, "s": 1, "min": 60, "m": 60}
    total = 0.0
    for number, unit in re.findall(r"(\d+)\s*(us|ms|min|s|m)?", text):
        total += int(number) * units[unit or "s"]
    return total


class Lines:
    """The lines a child process writes, read on a thread of their own."""

    def __init__(self, stream):
        self.lines = []
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for line in stream:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()

    def wait_for(self, match, timeout=WAIT):
        with self.cond:
            found = self.cond.wait_for(lambda: any(match(l) for l in self.lines), timeout)
            return bool(found)

    def text(self):
        with self.cond:
            return "\n".join(self.lines)


class Peer:
    """The AMQP test peer on a free loopback port, or as the command line given runs it; it
    accepts every message."""

    def __init__(self, command=("/usr/bin/python3", str(PEER))):
        self.process = subprocess.Popen(
            list(command), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, text=True,
            env={"LANG": "C.UTF-8", "PATH": "/usr/sbin:/usr/bin:/sbin:/bin"})
        self.output = Lines(self.process.stdout)
        if not self.output.wait_for(lambda l: '"listening"' in l, 10):
            self.stop()
            raise RuntimeError("the AMQP peer did not start:\n" + self.output.text())
        self.port = json.loads(self.output.lines[0])["port"]

    def messages(self):
        return [json.loads(l) for l in self.output.text().splitlines() if '"message"' in l]

    def stop(self):
        self.process.stdin.close()  # the peer quits at the end of its input
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.output.thread.join(5)
        self.process.stdout.close()


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="tovri_package_")
        cls.root = os.path.join(cls.scratch, "root")
        run("dpkg-deb", "-x", PACKAGE, cls.root)
        cls.control = os.path.join(cls.scratch, "control")
        run("dpkg-deb", "-e", PACKAGE, cls.control)
        with open(inside(cls.root, CONFIG)) as f:
            cls.config = yaml.safe_load(f)
        with open(inside(cls.root, UNIT)) as f:
            cls.unit = unit_settings(f.read())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def field(self, name):
        return run("dpkg-deb", "-f", PACKAGE, name).strip()

    # --- metadata and contents ------------------------------------------------------------

    def test_metadata(self):
        self.assertEqual(self.field("Package"), NAME)
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Architecture"), "amd64")
        self.assertEqual(os.path.basename(PACKAGE), f"{NAME}_{VERSION}_amd64.deb")

    def test_depends_on_the_binarys_libraries_and_nothing_of_the_build(self):
        depends = {alt.split()[0] for dep in self.field("Depends").split(",")
                   for alt in dep.split("|")}
        self.assertFalse({d for d in depends if d.endswith("-dev")}, depends)
        self.assertFalse(depends & {"cmake", "ninja-build", "g++", "googletest", "debhelper"})
        # The packages that hold the shared libraries the binary needs.
        needed = re.findall(r"\(NEEDED\).*\[(.+)\]", run("readelf", "-d",
                                                        inside(self.root, BINARY)))
        self.assertIn("libsystemd.so.0", needed)
        resolved = dict(re.findall(r"^\s*(\S+) => (\S+) \(", run("ldd", inside(self.root, BINARY)),
                                   re.M))
        for soname in needed:
            with self.subTest(library=soname):
                self.assertIn(owning_package(resolved[soname]), depends)

    def test_files_modes_and_owner(self):
        listing = run("dpkg-deb", "-c", PACKAGE).splitlines()
        files = {}
        for line in listing:
            mode, owner, _, _, _, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", line)
            if not mode.startswith("d"):
                files[path.removeprefix(".")] = mode
        self.assertEqual(files, FILES)

    def test_conffiles_are_the_files_below_etc(self):
        with open(os.path.join(self.control, "conffiles")) as f:
            conffiles = sorted(f.read().split())
        self.assertEqual(conffiles, sorted(p for p in FILES if p.startswith("/etc/")))

    def test_configuration_names_packaged_files_and_the_units_writable_paths(self):
        enumerations = self.config["enumerations"]
        for entry in enumerations["files"]:
            path = os.path.join(enumerations["base_directory"], entry["name"])
            self.assertIn(path, FILES)
        for entry in self.config["datasets"]:
            self.assertIn(entry["filepath"], FILES)
        # The service writes its log files and spool files where the unit lets it.
        for log_file in self.config["logging"]["log_files"]:
            self.assertEqual(os.path.dirname(log_file["filename"]),
                             "/var/log/" + self.unit["LogsDirectory"][0])
        spool = self.config["chainmonitoring"]["spool_directory"]
        self.assertIn(spool, [p.lstrip("-") for p in self.unit["ReadWritePaths"]])
        with open(inside(self.root, "/usr/lib/tmpfiles.d/tovri-vexa.conf")) as f:
            tmpfiles = f.read()
        self.assertIn(spool, tmpfiles)
        # The spool files' temporary files lie inside the spool directory, so that they are
        # renamed into place (a copy across the sandbox's mounts could be read half-written).
        env = dict(e.split("=", 1) for e in self.unit["Environment"])
        self.assertTrue(env["TMPDIR"].startswith(spool + "/."), env["TMPDIR"])
        self.assertRegex(tmpfiles, rf"(?m)^d {re.escape(env['TMPDIR'])} 0700 tovri-vexa ")
        self.assertFalse(self.config["amqp"]["debug_tls"])
        # The quarantine is on, bounded, and lies in the state directory that systemd makes
        # writable for the service (the service makes the quarantine directory inside it).
        self.assertEqual(self.config["quarantine"],
                         {"directory": QUARANTINE, "size_limit_in_mb": 64})
        self.assertEqual(os.path.dirname(QUARANTINE), "/var/lib/" + self.unit["StateDirectory"][0])

    def test_environment_file_only_explains(self):
        with open(inside(self.root, ENVIRONMENT_FILE)) as f:
            lines = [l for l in f.read().splitlines() if l.strip()]
        self.assertEqual([l for l in lines if not l.startswith("#")], [])
        for name in ("ZELK_RSU_TYPE", "ZELK_RSU_NR"):
            self.assertTrue(any(l.startswith(f"#{name}=") for l in lines), name)

    def test_documentation_is_the_install_section(self):
        with open(inside(self.root, "/usr/share/doc/tovri-vexa/README.md")) as f:
            doc = f.read()
        self.assertTrue(doc.startswith("## Install on the train computer\n"))
        self.assertEqual(re.findall(r"^## ", doc, re.M), ["## "])
        for section in ("Install", "Configure", "Start", "Check health", "Quarantine", "Read logs",
                        "Upgrade", "Remove"):
            self.assertRegex(doc, rf"(?m)^### {section}")

    def test_alerting_rules_are_shipped(self):
        path = inside(self.root, RULES)
        with open(path) as f:
            shipped = f.read()
        # The rules that monitoring/ holds and tests, as they are.
        with open(MONITORING_RULES) as f:
            self.assertEqual(shipped, f.read())
        rules = yaml.safe_load(shipped)
        alerts = [r["alert"] for g in rules["groups"] for r in g["rules"]]
        self.assertEqual(alerts, ["TovriVexaDown", "TovriVexaAMQPSendsFailing",
                                  "TovriVexaNoDocumentSent", "TovriVexaAllAnswers5xx",
                                  "TovriVexaDocumentsRefused", "TovriVexaQuarantineDropping"])
        run("promtool", "check", "rules", path)

    # --- unit, user and directories -------------------------------------------------------

    def test_unit(self):
        unit = {k: v[-1] for k, v in self.unit.items()}
        self.assertEqual(unit["Type"], "notify")
        self.assertEqual(unit["Restart"], "on-failure")
        # Room for the two listeners the service keeps across restarts.
        self.assertEqual(unit["FileDescriptorStoreMax"], "2")
        self.assertEqual(unit["ExecStart"], BINARY)
        self.assertEqual(unit["EnvironmentFile"], "-" + ENVIRONMENT_FILE)
        self.assertEqual(unit["KillSignal"], "SIGTERM")
        # Above the service's own limits: 10 s HTTP drain plus 5 s AMQP close.
        self.assertGreater(seconds(unit["TimeoutStopSec"]), 15)
        self.assertEqual(unit["ProtectSystem"], "strict")
        self.assertEqual(unit["PrivateTmp"], "yes")
        # The state directory (the quarantine), owned by the service's user, for it alone.
        self.assertEqual(unit["StateDirectory"], "tovri-vexa")
        self.assertEqual(unit["StateDirectoryMode"], "0750")
        self.assertEqual(unit["WantedBy"], "multi-user.target")

    def test_the_units_user_is_created(self):
        root = os.path.join(self.scratch, "sysusers")
        shutil.copytree(self.root, root, symlinks=True)
        run("systemd-sysusers", "--root=" + root)
        with open(os.path.join(root, "etc", "passwd")) as f:
            users = {l.split(":")[0]: l.split(":") for l in f.read().splitlines()}
        with open(os.path.join(root, "etc", "group")) as f:
            groups = {l.split(":")[0] for l in f.read().splitlines()}
        user = self.unit["User"][-1]
        self.assertIn(user, users)
        self.assertIn(self.unit["Group"][-1], groups)
        self.assertLess(int(users[user][2]), 1000)  # a system user
        self.assertEqual(users[user][6], "/usr/sbin/nologin")

    def test_systemd_analyze_verify(self):
        # The scratch root gets the host's unit files beside the package's, so that the targets
        # the unit names are found there.
        root = os.path.join(self.scratch, "verify")
        shutil.copytree(self.root, root, symlinks=True)
        run("cp", "-an", "/lib/systemd/system/.", inside(root, "/lib/systemd/system"))
        result = subprocess.run(["systemd-analyze", "verify", "--man=no", "--root=" + root, UNIT],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr + result.stdout, "")
        # The sandbox keeps its exposure low: at most 2.0 of 10 (the threshold counts tenths).
        result = subprocess.run(["systemd-analyze", "security", "--offline=yes",
                                 "--threshold=20", "--root=" + root, inside(root, UNIT)],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_maintainer_scripts_create_the_user_before_its_directories_and_the_service(self):
        with open(os.path.join(self.control, "postinst")) as f:
            postinst = f.read()
        steps = [postinst.find(s) for s in ("systemd-sysusers", "systemd-tmpfiles",
                                            "deb-systemd-helper enable", "deb-systemd-invoke")]
        self.assertNotIn(-1, steps, postinst)
        self.assertEqual(steps, sorted(steps), postinst)
        # An upgrade checks the configuration before it restarts the service.
        check = postinst.find("/usr/sbin/tovri_vexa -check-config")
        self.assertNotEqual(check, -1, postinst)
        self.assertLess(check, steps[-1], postinst)
        # Removal stops the service; only a purge forgets its enablement.
        with open(os.path.join(self.control, "prerm")) as f:
            self.assertRegex(f.read(), r'"\$1" = remove[^\n]*\n\s*deb-systemd-invoke stop')
        with open(os.path.join(self.control, "postrm")) as f:
            self.assertRegex(f.read(), r'"\$1" = "purge"')

    # --- the packaged service -------------------------------------------------------------

    def scratch_root(self, name):
        """A copy of the unpacked package with the directories the service needs, and the
        environment that points the packaged configuration's paths into it."""
        root = os.path.join(self.scratch, name)
        shutil.copytree(self.root, root, symlinks=True)
        config = self.config
        spool = inside(root, config["chainmonitoring"]["spool_directory"])
        os.makedirs(spool)  # as tmpfiles.d does on the train computer
        os.makedirs(inside(root, "/tmp"))
        (log_file,) = config["logging"]["log_files"]
        (datasets,) = config["datasets"]
        env = {
            "ZELK_RSU_TYPE": "DRAX",
            "ZELK_RSU_NR": "4711",
            "TMPDIR": inside(root, "/tmp"),
            "TOVRI_VEXA__SERVER__PORT": str(free_port()),
            "TOVRI_VEXA__METRICS__PROMETHEUS__PORT": str(free_port()),
            "TOVRI_VEXA__CHAINMONITORING__SPOOL_DIRECTORY": spool,
            "TOVRI_VEXA__ENUMERATIONS__BASE_DIRECTORY":
                inside(root, config["enumerations"]["base_directory"]),
            # A variable replaces a whole list: each key of its one element is given.
            "TOVRI_VEXA__LOGGING__LOG_FILES__FILENAME": inside(root, log_file["filename"]),
            "TOVRI_VEXA__LOGGING__LOG_FILES__LEVEL_FILTER": log_file["level_filter"],
            "TOVRI_VEXA__LOGGING__LOG_FILES__SIZE_LIMIT_IN_MB": str(log_file["size_limit_in_mb"]),
            "TOVRI_VEXA__DATASETS__FILEPATH": inside(root, datasets["filepath"]),
            "TOVRI_VEXA__DATASETS__PELKAN_MODEL": datasets["pelkan_model"],
            "TOVRI_VEXA__QUARANTINE__DIRECTORY": inside(root, config["quarantine"]["directory"]),
        }
        return root, env

    def start_service(self, name, extra_env=None):
        """Starts the packaged binary with the packaged configuration in a scratch root of its
        own, beside a fresh peer; gives (root, peer, process, output, ingest port)."""
        root, env = self.scratch_root(name)
        peer = Peer()
        self.addCleanup(peer.stop)
        env["TOVRI_VEXA__AMQP__URL"] = f"amqp://127.0.0.1:{peer.port}"
        ingest = int(env["TOVRI_VEXA__SERVER__PORT"])
        env.update(extra_env or {})
        process = subprocess.Popen(
            [inside(root, BINARY), "-config", inside(root, CONFIG)], env=env, cwd=root,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        output = Lines(process.stdout)
        self.addCleanup(self.end_service, process, output)
        self.assertTrue(output.wait_for(lambda l: STARTED in l), output.text())
        return root, peer, process, output, ingest

    @staticmethod
    def end_service(process, output):
        if process.poll() is None:
            process.kill()
            process.wait()
        output.thread.join(5)
        process.stdout.close()

    def stop_service(self, process, output):
        process.send_signal(signal.SIGTERM)
        try:
            status = process.wait(WAIT)
        except subprocess.TimeoutExpired:
            self.fail("the service did not end after SIGTERM:\n" + output.text())
        output.thread.join(5)
        self.assertEqual(status, 0, output.text())
        self.assertNotIn("failed to notify", output.text())

    def test_packaged_configuration_passes_the_check(self):
        root, env = self.scratch_root("check")
        result = subprocess.run(
            [inside(root, BINARY), "-check-config", "-config", inside(root, CONFIG)], env=env,
            cwd=root, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=WAIT)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        model = self.config["datasets"][0]["pelkan_model"]
        self.assertEqual(result.stdout,
                         f"configuration {inside(root, CONFIG)} is valid: datasets files of 1 "
                         f"pelkan model(s) ['{model}'], enumeration files: 1 measurements, "
                         "1 counters\n")
        # Nothing is written: no log file, no spool file, no quarantine directory.
        self.assertFalse(os.path.exists(env["TOVRI_VEXA__LOGGING__LOG_FILES__FILENAME"]))
        self.assertEqual(os.listdir(env["TOVRI_VEXA__CHAINMONITORING__SPOOL_DIRECTORY"]), [])
        self.assertFalse(os.path.exists(env["TOVRI_VEXA__QUARANTINE__DIRECTORY"]))

    def request(self, port, method, path, body=None):
        req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=body, method=method)
        try:
            with urllib.request.urlopen(req, timeout=10) as response:
                return response.status
        except urllib.error.HTTPError as err:
            return err.code
        except OSError:
            return 0

    def test_packaged_service_serves_sends_and_stops_cleanly(self):
        root, peer, process, output, ingest = self.start_service("run")
        # The ingest server listens in a task of its own, shortly after the start message.
        deadline = time.monotonic() + 10
        while self.request(ingest, "GET", "/readyz") != 200 and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.request(ingest, "GET", "/readyz"), 200, output.text())
        document = (DOCUMENTS / "measurements.json").read_bytes()
        status = self.request(ingest, "POST", "/v1.0/TrainSystemsMonitoringDataMeasurements",
                              document)
        self.assertEqual(status, 200, output.text())
        # The peer's lines are read by a thread of their own: wait for the message's line.
        self.assertTrue(peer.output.wait_for(lambda l: '"message"' in l), peer.output.text())
        self.assertEqual([m["link"] for m in peer.messages()], ["quba-tovri-vexa-measurements"])
        self.stop_service(process, output)
        with open(inside(root, self.config["logging"]["log_files"][0]["filename"])) as f:
            self.assertIn(STARTED, f.read())

    def test_service_manager_hears_ready_and_stopping(self):
        notify_path = os.path.join(self.scratch, "notify.sock")
        notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(notify.close)
        notify.bind(notify_path)
        notify.settimeout(WAIT)
        _, _, process, output, _ = self.start_service("notify", {"NOTIFY_SOCKET": notify_path})

        def notices_until(last):
            notices = []
            while not notices or notices[-1] != last:
                notices.append(notify.recv(4096))
            return notices

        # Before it is ready, the service hands its listeners to the service manager's keeping.
        before = notices_until(b"READY=1")
        self.assertIn(b"FDSTORE=1\nFDNAME=ingest", before)
        self.assertIn(b"FDSTORE=1\nFDNAME=metrics", before)
        # Ready means a stop request now takes the orderly way down.
        process.send_signal(signal.SIGTERM)
        self.assertIn(b"STOPPING=1", notices_until(b"STOPPING=1"))
        self.stop_service(process, output)

# --- the package under systemd ------------------------------------------------------------

SERVICE = "tovri-vexa.service"
INGEST = 8080  # the packaged configuration's port; the container has a loopback of its own
ROUTES = {
    "measurements": "/v1.0/TrainSystemsMonitoringDataMeasurements",
    "counters": "/v1.0/TrainSystemsMonitoringDataPerformanceCounters",
    "events": "/v1.0/TrainSystemsMonitoringDataConditionMonitoringEvents",
    "openevents": "/v1.0/TrainSystemsMonitoringEventSynchronisation",
}
LINKS = {"measurements": "quba-tovri-vexa-measurements", "counters": "quba-tovri-vexa-counters",
         "events": "quba-tovri-vexa-events", "openevents": "quba-tovri-vexa-events"}
# Where the tests' own files lie in the container.
TEST_FILES = "/root/tovri-package-test"
CONTAINER_PACKAGE = f"{TEST_FILES}/{NAME}.deb"
CONTAINER_PEER = f"{TEST_FILES}/amqp_peer.py"
CONTAINER_LOAD = f"{TEST_FILES}/load_client.py"
LOAD = pathlib.Path(__file__).resolve().parent / "load_client.py"
# The train identity, which the platform gives the service on the train computer.
IDENTITY = ("/etc/systemd/system/tovri-vexa.service.d/identity.conf",
            b"[Service]\nEnvironment=ZELK_RSU_TYPE=DRAX ZELK_RSU_NR=4711\n")
RESTARTS = 20
LOAD_CLIENTS = 8
LOAD_SECONDS = 300  # the load clients' own bound, should a test not end them
# What the tests measured, shown when they end.
FIGURES = {}


def until(predicate, timeout=WAIT):
    """Polls predicate until it holds, for timeout seconds at most; gives whether it held."""
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def microseconds(value):
    """A monotonic timestamp of systemctl show, in seconds."""
    return int(value) / 1e6


class Load:
    """load_client.py in the container: keep-alive clients posting the measurements document,
    each with sequence numbers of its own, from first_sequence on."""

    def __init__(self, box, first_sequence):
        self.process = box.popen(
            "/usr/bin/python3", CONTAINER_LOAD, str(INGEST), ROUTES["measurements"],
            f"{TEST_FILES}/measurements.json", str(LOAD_CLIENTS), str(first_sequence),
            str(LOAD_SECONDS), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True)
        self.result = None

    def finish(self):
        """Stops the clients; gives their counts (load_client.py's JSON object)."""
        if self.result is None:
            try:
                out, err = self.process.communicate("", timeout=60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                out, err = self.process.communicate()
            if self.process.returncode != 0:
                raise AssertionError(f"the load clients failed:\n{out}{err}")
            self.result = json.loads(out)
        return self.result


class UnderSystemdTest(unittest.TestCase):
    """The package installed with dpkg in a container that boots systemd (container.py), its
    service run by systemd with the whole unit, beside the AMQP test peer in the same container
    on the packaged configuration's broker address."""

    @classmethod
    def setUpClass(cls):
        cls.box = container.Container(files=dict([IDENTITY]))
        cls.addClassCleanup(cls.box.teardown)
        started = time.monotonic()
        cls.box.boot()
        FIGURES["container boot"] = f"{time.monotonic() - started:.1f} s"
        cls.box.copy_in(PACKAGE, CONTAINER_PACKAGE)
        cls.box.copy_in(PEER, CONTAINER_PEER)
        cls.box.copy_in(LOAD, CONTAINER_LOAD)
        for name in ROUTES:
            cls.box.copy_in(DOCUMENTS / f"{name}.json", f"{TEST_FILES}/{name}.json")
        cls.peer = Peer(cls.box.command("/usr/bin/python3", CONTAINER_PEER, "--port", "5672"))
        cls.addClassCleanup(cls.peer.stop)
        cls.next_sequence = 0
        # Installing enables and starts the service.
        started = time.monotonic()
        cls.box.run("dpkg", "-i", CONTAINER_PACKAGE, timeout=120)
        FIGURES["first install (dpkg -i)"] = f"{time.monotonic() - started:.1f} s"

    @classmethod
    def tearDownClass(cls):
        for name, value in FIGURES.items():
            sys.stderr.write(f"under systemd: {name}: {value}\n")

    @classmethod
    def sequences(cls):
        """A fresh range of sequence numbers for a load run (load_client.py gives each client
        a million of them)."""
        cls.next_sequence += 10_000_000
        return cls.next_sequence

    def systemctl(self, *args, timeout=60):
        return self.box.run("systemctl", *args, timeout=timeout).stdout

    def show(self):
        """The service's state, as systemctl show gives it."""
        text = self.box.run("systemctl", "show", SERVICE, "-p", "ActiveState,SubState,"
                            "StatusText,MainPID,NRestarts,Result,ExecMainCode,ExecMainStatus,"
                            "ExecMainStartTimestampMonotonic,ActiveEnterTimestampMonotonic,"
                            "WatchdogUSec,RestartUSec,TimeoutStopUSec").stdout
        return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)

    def journal(self):
        return self.box.run("journalctl", "-u", SERVICE, "--no-pager", "-n", "60",
                            check=False).stdout

    def wait_serving(self, timeout=WAIT, other_than=None):
        """Waits until the service is active (ready, as it is Type=notify) with a main process
        other than other_than; gives its state."""
        deadline = time.monotonic() + timeout
        while True:
            state = self.show()
            if (state["ActiveState"], state["SubState"]) == ("active", "running") and \
                    state["MainPID"] not in ("0", other_than):
                return state
            if time.monotonic() > deadline:
                self.fail(f"the service is not serving: {state}\n{self.journal()}")
            time.sleep(0.1)

    def ensure_serving(self):
        self.systemctl("reset-failed", SERVICE)
        if self.show()["ActiveState"] != "active":
            self.systemctl("start", SERVICE)
        return self.wait_serving()

    def post(self, name, route=None):
        """Posts a test document from inside the container (by default to its sample's route);
        gives the status code."""
        result = self.box.run(
            "curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20",
            "-H", "Content-Type: application/json", "--data-binary",
            f"@{TEST_FILES}/{name}.json", f"http://127.0.0.1:{INGEST}{route or ROUTES[name]}",
            check=False)
        return int(result.stdout or 0)

    def quarantine(self):
        """The names of the quarantine's complete entries."""
        directory = self.box.path(QUARANTINE)
        if not directory.is_dir():
            return set()
        files = {p.name for p in directory.iterdir()}
        return {n.removesuffix(".json") for n in files
                if n.endswith(".json") and n.removesuffix(".json") + ".body" in files}

    def accepted(self):
        return {m["sequence"] for m in self.peer.messages() if m["mode"] == "accept"}

    def start_load(self):
        first = self.sequences()
        load = Load(self.box, first)
        self.addCleanup(load.finish)
        # The clients are under way once the peer has taken one of their documents.
        self.assertTrue(until(lambda: any(s >= first for s in self.accepted())),
                        "no document of the load clients reached the peer:\n" + self.journal())
        return load

    def check_answers(self, counts):
        """The documents answered 200 are all ones the peer accepted (the peer's lines are read
        on a thread of their own: wait for them)."""
        ok = set(counts["ok"])
        self.assertTrue(ok, counts["statuses"])
        until(lambda: ok <= self.accepted())
        self.assertEqual(sorted(ok - self.accepted())[:20], [])

    @staticmethod
    def figures(counts):
        lost = counts["unanswered"] + counts["send_failed"] + counts["timeouts"]
        return (f"{counts['refused']} refused, {counts['connect_failed']} failed to connect, "
                f"{lost} unanswered ({counts['unanswered']} closed after the request, "
                f"{counts['send_failed']} closed before it, {counts['timeouts']} timed out), "
                f"answers {counts['statuses']}")

    # --- install and serve ----------------------------------------------------------------

    def test_installed_service_is_ready_in_its_sandbox(self):
        state = self.ensure_serving()
        ready = (microseconds(state["ActiveEnterTimestampMonotonic"])
                 - microseconds(state["ExecMainStartTimestampMonotonic"]))
        FIGURES["READY after the start"] = f"{ready:.2f} s"
        pid = state["MainPID"]
        status = dict(line.split(":", 1) for line in
                      self.box.run("cat", f"/proc/{pid}/status").stdout.splitlines())
        user = self.box.run("id", "-u", "tovri-vexa").stdout.strip()
        self.assertEqual(status["Uid"].split()[0], user)
        self.assertEqual(status["NoNewPrivs"].strip(), "1")
        self.assertEqual(status["Seccomp"].strip(), "2")  # a system-call filter
        self.assertEqual(int(status["CapEff"], 16), 0)
        self.assertEqual(int(status["CapBnd"], 16), 0)
        # A mount namespace of its own: ProtectSystem, PrivateTmp, PrivateDevices.
        namespaces = self.box.run("readlink", "/proc/1/ns/mnt", f"/proc/{pid}/ns/mnt").stdout
        self.assertEqual(len(set(namespaces.split())), 2, namespaces)
        self.assertIn(STARTED, self.journal())

    def test_sample_documents_are_answered_200_and_sent(self):
        self.ensure_serving()
        before = len(self.peer.messages())
        for name in ROUTES:
            with self.subTest(document=name):
                self.assertEqual(self.post(name), 200, self.journal())
        self.assertTrue(until(lambda: len(self.peer.messages()) >= before + len(ROUTES)),
                        self.peer.output.text()[-2000:])
        links = [m["link"] for m in self.peer.messages()[before:]]
        self.assertEqual(links, [LINKS[name] for name in ROUTES])

    # --- the quarantine --------------------------------------------------------------------

    def test_refused_document_is_kept_and_a_replay_keeps_what_is_refused_again(self):
        self.ensure_serving()
        route = ROUTES["measurements"]
        # Not valid JSON: the document is cut short.
        body = (DOCUMENTS / "measurements.json").read_bytes()[:120]
        self.box.write(f"{TEST_FILES}/invalid.json", body.decode())
        before = self.quarantine()
        self.assertEqual(self.post("invalid", route), 204, self.journal())
        self.assertTrue(until(lambda: self.quarantine() - before), self.journal())
        (name,) = self.quarantine() - before
        kept = self.box.path(f"{QUARANTINE}/{name}.body")
        self.assertEqual(kept.read_bytes(), body)
        metadata = json.loads(self.box.path(f"{QUARANTINE}/{name}.json").read_text())
        self.assertEqual((metadata["endpoint"], metadata["answer"], metadata["size"]),
                         (route, 204, len(body)))
        # systemd made the state directory, the service the quarantine inside it: both and the
        # entry belong to the service's user and are closed to others.
        for path, mode in ((os.path.dirname(QUARANTINE), "750"), (QUARANTINE, "750"),
                           (f"{QUARANTINE}/{name}.body", "640")):
            owner = self.box.run("stat", "-c", "%U:%G %a", path).stdout.split()
            self.assertEqual(owner, ["tovri-vexa:tovri-vexa", mode], path)
        metrics = self.box.run("curl", "-s", "--max-time", "10",
                               "http://127.0.0.1:9090/metrics").stdout
        self.assertRegex(metrics, r"(?m)^quarantine_entries_kept_total [1-9]")
        # The replay as the README gives it: as the service's user, with the unit's environment
        # file. The document is refused again, so its entry stays and the status says so.
        result = self.box.run("sh", "-c", "set -a; . /etc/default/tovri-vexa; set +a; exec "
                              f"runuser -u tovri-vexa -- {BINARY} -replay {QUARANTINE}",
                              check=False)
        output = result.stdout + result.stderr
        FIGURES["replay of a document refused again"] = output.strip()
        self.assertEqual(result.returncode, 1, output)
        self.assertIn(f"{name} {route}: 204, kept\n", result.stdout)
        self.assertRegex(result.stdout, r"(?m)^replayed \d+ entries: removed 0, kept \d+, "
                         r"skipped 0\n\Z")
        self.assertEqual(kept.read_bytes(), body)
        # ... and is not kept a second time: another document refused after the replay is
        # written after anything that the replay's refusal could have queued, and is the only
        # new entry.
        later = body[:100]
        self.box.write(f"{TEST_FILES}/later.json", later.decode())
        self.assertEqual(self.post("later", route), 204, self.journal())

        def later_kept():
            new = self.quarantine() - before - {name}
            return new and self.box.path(f"{QUARANTINE}/{max(new)}.body").read_bytes() == later

        self.assertTrue(until(later_kept), self.journal())
        self.assertEqual(len(self.quarantine() - before), 2, sorted(self.quarantine()))
        self.assertIn(name, self.quarantine())

    # --- restarts and upgrades under load -------------------------------------------------

    def restart_figures(self):
        """20 restarts while 8 keep-alive clients post; run once, for the tests that look at
        what the clients counted."""
        cls = type(self)
        if not hasattr(cls, "restart_counts"):
            cls.restart_counts = None
            pid = self.ensure_serving()["MainPID"]
            load = self.start_load()
            started = time.monotonic()
            for _ in range(RESTARTS):
                # More than 5 starts within 10 s would hit systemd's start limit.
                self.systemctl("reset-failed", SERVICE)
                self.systemctl("restart", SERVICE)
                pid = self.wait_serving(other_than=pid)["MainPID"]
            elapsed = time.monotonic() - started
            counts = load.finish()
            FIGURES[f"{RESTARTS} restarts under load"] = (
                f"{elapsed:.1f} s, {self.figures(counts)}")
            cls.restart_counts = counts
        self.assertIsNotNone(cls.restart_counts, "the restarts failed in an earlier test")
        return cls.restart_counts

    def upgrade_figures(self):
        """An upgrade (dpkg -i of the package again) while 8 keep-alive clients post; run once,
        like restart_figures."""
        cls = type(self)
        if not hasattr(cls, "upgrade_counts"):
            cls.upgrade_counts = None
            pid = self.ensure_serving()["MainPID"]
            load = self.start_load()
            started = time.monotonic()
            self.box.run("dpkg", "-i", CONTAINER_PACKAGE, timeout=120)
            self.wait_serving(other_than=pid)
            elapsed = time.monotonic() - started
            time.sleep(1)  # the new process serves the clients for a moment
            counts = load.finish()
            FIGURES["upgrade under load"] = f"{elapsed:.1f} s, {self.figures(counts)}"
            cls.upgrade_counts = counts
        self.assertIsNotNone(cls.upgrade_counts, "the upgrade failed in an earlier test")
        return cls.upgrade_counts

    def test_restarts_under_load_answer_200_only_what_the_broker_accepted(self):
        self.check_answers(self.restart_figures())

    # The listeners are kept in systemd's file-descriptor store across restarts, and the drain
    # answers every request it has read.
    def test_restarts_under_load_refuse_nothing_and_answer_everything(self):
        counts = self.restart_figures()
        self.assertEqual(counts["refused"] + counts["connect_failed"], 0, self.figures(counts))
        self.assertEqual(counts["unanswered"] + counts["send_failed"] + counts["timeouts"], 0,
                         self.figures(counts))

    def test_upgrade_under_load_answers_200_only_what_the_broker_accepted(self):
        self.check_answers(self.upgrade_figures())

    # The listeners are kept in systemd's file-descriptor store across restarts, and the drain
    # answers every request it has read.
    def test_upgrade_under_load_refuses_nothing_and_answers_everything(self):
        counts = self.upgrade_figures()
        self.assertEqual(counts["refused"] + counts["connect_failed"], 0, self.figures(counts))
        self.assertEqual(counts["unanswered"] + counts["send_failed"] + counts["timeouts"], 0,
                         self.figures(counts))

    def test_upgrade_with_a_broken_configuration_leaves_the_service_serving(self):
        pid = self.ensure_serving()["MainPID"]
        config_path = self.box.path(CONFIG)
        original = config_path.read_text()
        self.addCleanup(self.restore_configuration, original)
        config = yaml.safe_load(original)
        config["datasets"][0]["filepath"] = "/etc/zelk/tovri_vexa/datasets/missing.yml"
        config_path.write_text(yaml.safe_dump(config))
        result = self.box.run("dpkg", "-i", CONTAINER_PACKAGE, check=False, timeout=120)
        output = result.stdout + result.stderr
        self.assertNotEqual(result.returncode, 0, output)
        self.assertIn('msg="unable to load datasets configuration"', output)
        self.assertIn("missing.yml", output)
        status = self.box.run("dpkg-query", "-W", "-f=${db:Status-Status}", NAME).stdout
        self.assertEqual(status, "half-configured")
        # The old process still serves.
        state = self.show()
        self.assertEqual((state["ActiveState"], state["MainPID"]), ("active", pid))
        self.assertEqual(self.post("measurements"), 200, self.journal())

    def restore_configuration(self, original):
        self.box.path(CONFIG).write_text(original)
        self.box.run("dpkg", "--configure", "-a", timeout=120)
        self.ensure_serving()

    # --- stop, watchdog, status -----------------------------------------------------------

    def test_stop_under_load_ends_cleanly_within_the_units_limits(self):
        self.ensure_serving()
        load = self.start_load()
        time.sleep(1)  # the clients keep the service busy
        started = time.monotonic()
        self.systemctl("stop", SERVICE)
        elapsed = time.monotonic() - started
        counts = load.finish()
        FIGURES["stop under load"] = f"{elapsed:.1f} s, {self.figures(counts)}"
        state = self.show()
        self.assertEqual(state["ActiveState"], "inactive", state)
        # Ended by itself with status 0, not killed when TimeoutStopSec ran out.
        self.assertEqual(state["Result"], "success", state)
        self.assertEqual((state["ExecMainCode"], state["ExecMainStatus"]), ("1", "0"), state)
        self.assertLess(elapsed, seconds(state["TimeoutStopUSec"]), state)
        self.check_answers(counts)

    def test_watchdog_restarts_a_stopped_process(self):
        state = self.ensure_serving()
        watchdog = seconds(state["WatchdogUSec"])
        restart = seconds(state["RestartUSec"])
        self.assertGreater(watchdog, 0, "the unit sets no WatchdogSec")
        pid = state["MainPID"]
        self.box.run("kill", "-STOP", pid)
        self.addCleanup(self.box.run, "kill", "-CONT", pid, check=False)
        started = time.monotonic()
        state = self.wait_serving(timeout=watchdog + restart + WAIT, other_than=pid)
        elapsed = time.monotonic() - started
        FIGURES["watchdog restart"] = f"{elapsed:.1f} s"
        # Killed when the watchdog ran out, started again RestartSec later; its start-up on a
        # busy machine needs some time beyond that.
        self.assertLess(elapsed, watchdog + restart + 10, state)
        self.assertIn("Watchdog timeout", self.journal())

    def test_status_line_shows_in_systemctl_status(self):
        state = self.ensure_serving()
        self.assertRegex(state["StatusText"], r"^serving on port \d+; broker connected; "
                         r"last minute: \d+ documents answered, \d+ not with 200$")
        status = self.box.run("systemctl", "status", "--no-pager", SERVICE, check=False).stdout
        FIGURES["systemctl status"] = status
        self.assertIn("Status: \"serving on port", status)


def main():
    global PACKAGE
    if len(sys.argv) < 2 or not sys.argv[1].endswith(".deb"):
        sys.exit(__doc__)
    PACKAGE = os.path.abspath(sys.argv.pop(1))
    unittest.main()


if __name__ == "__main__":
    main()
