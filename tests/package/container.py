"""A container that boots systemd, for testing the package under a real service manager.

The container's root is an overlay of the machine's own root: the machine's files underneath,
read only, and on top a tmpfs that takes everything the container writes (the installed package,
the dpkg database, logs). The tmpfs, the overlay and the tmpfs at /run/systemd/nspawn that
systemd-nspawn keeps its state in are mounted in a mount namespace of their own (unshare), which
systemd-nspawn then runs in: they vanish with it, whatever way it ends, and the machine's own
mounts never see them. systemd boots as the container's PID 1 into a target of its own that
pulls in nothing; what a unit needs (sysinit.target and the rest) comes up when it is started.
The container has a network of its own (only a loopback), so that its services and clients
talk on a 127.0.0.1 of their own. Commands run in it through nsenter into all of PID 1's
namespaces.

systemd is never booted on the machine's own root: its start-up would run the machine's tmpfiles
set-up, which empties /tmp, among other things.
"""

import ctypes
import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import time

TARGET = "tovri-package-test.target"
BOOT_TIMEOUT = 60  # seconds until systemd in the container has finished starting
HALT_TIMEOUT = 30  # seconds for the container's systemd to stop everything and halt

# Run by unshare in the mount namespace of the container's own: mounts the scratch tmpfs, the
# overlay and the tmpfs for systemd-nspawn's state, copies the staged files over the overlay and
# boots it. Arguments: scratch mount point, staging directory, target.
BOOT = r"""
set -eu
mounts=$1 stage=$2 target=$3
mount -t tmpfs -o mode=0700 tovri-test "$mounts"
mkdir -p /run/systemd/nspawn
mount -t tmpfs -o mode=0755 tovri-test /run/systemd/nspawn
mkdir "$mounts/upper" "$mounts/work" "$mounts/root"
mount -t overlay -o "lowerdir=/,upperdir=$mounts/upper,workdir=$mounts/work" tovri-test \
  "$mounts/root"
cp -a "$stage/." "$mounts/root/"
# The machine forbids maintainer scripts to start services; the container's packages may.
rm -f "$mounts/root/usr/sbin/policy-rc.d"
exec systemd-nspawn --quiet --directory="$mounts/root" --register=no --keep-unit \
  --link-journal=no --private-network --boot -- "systemd.unit=$target"
"""

# What commands in the container see of the environment: nothing of the caller's.
ENVIRONMENT = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8"}

PR_SET_PDEATHSIG = 1


def _end_with_parent():
    """In the child before exec: systemd-nspawn gets SIGTERM, and so halts the container, when
    the test process ends without tearing it down."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Container:
    """A booted systemd in an overlay of the machine's root. Use it as a context manager, or
    call boot() and, always, teardown()."""

    def __init__(self, files=None):
        """files: container path to bytes, written over the overlay before the boot."""
        self.files = dict(files or {})
        self.scratch = None
        self.nspawn = None
        self.console = None
        self.leader = None  # the container's PID 1, as the machine numbers it

    def __enter__(self):
        try:
            self.boot()
        except BaseException:
            self.teardown()
            raise
        return self

    def __exit__(self, *exc):
        self.teardown()

    def boot(self):
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix="tovri_container_"))
        mounts = self.scratch / "mounts"
        stage = self.scratch / "stage"
        mounts.mkdir()
        stage.mkdir()
        files = {f"/etc/systemd/system/{TARGET}":
                 b"[Unit]\nDescription=tovri-vexa package tests\nAllowIsolate=yes\n"}
        files.update(self.files)
        for path, content in files.items():
            staged = stage / pathlib.Path(path).relative_to("/")
            staged.parent.mkdir(parents=True, exist_ok=True)
            staged.write_bytes(content)
        self.console = open(self.scratch / "console.log", "a+")
        self.nspawn = subprocess.Popen(
            ["unshare", "--mount", "--propagation", "private", "sh", "-c", BOOT, "boot",
             str(mounts), str(stage), TARGET],
            stdin=subprocess.DEVNULL, stdout=self.console, stderr=subprocess.STDOUT,
            env=ENVIRONMENT, cwd="/", preexec_fn=_end_with_parent)
        deadline = time.monotonic() + BOOT_TIMEOUT
        self.leader = self._find_leader(deadline)
        state = ""
        while time.monotonic() < deadline:
            # Before systemd listens, systemctl reports "offline" at once; then --wait waits
            # for the start-up to finish.
            result = self.run("systemctl", "is-system-running", "--wait", check=False,
                              timeout=max(1, deadline - time.monotonic()))
            state = result.stdout.strip()
            if state in ("running", "degraded"):
                return
            time.sleep(0.1)
        raise RuntimeError(f"systemd in the container did not finish starting ({state}):\n"
                           + self.console_text())

    def _find_leader(self, deadline):
        """The child of systemd-nspawn that is PID 1 in its own PID namespace."""
        while time.monotonic() < deadline:
            if self.nspawn.poll() is not None:
                raise RuntimeError("systemd-nspawn ended:\n" + self.console_text())
            for child in _children(self.nspawn.pid):
                try:
                    with open(f"/proc/{child}/status") as f:
                        nspid = next(l for l in f if l.startswith("NSpid:")).split()
                except (OSError, StopIteration):
                    continue
                if len(nspid) == 3 and nspid[2] == "1":
                    return child
            time.sleep(0.05)
        raise RuntimeError("the container's PID 1 did not show up:\n" + self.console_text())

    def console_text(self):
        if self.console is None:
            return ""
        self.console.flush()
        self.console.seek(0)
        return self.console.read()

    def command(self, *args):
        """The command line that runs args in the container."""
        return ["nsenter", "--target", str(self.leader), "--all", "--", *args]

    def run(self, *args, check=True, timeout=60, input=None):
        """Runs a command in the container; gives its CompletedProcess (text)."""
        stdin = {"input": input} if input is not None else {"stdin": subprocess.DEVNULL}
        result = subprocess.run(self.command(*args), capture_output=True, text=True,
                                env=ENVIRONMENT, cwd="/", timeout=timeout, **stdin)
        if check and result.returncode != 0:
            raise AssertionError(f"{' '.join(args)} in the container exited with "
                                 f"{result.returncode}:\n{result.stdout}{result.stderr}")
        return result

    def popen(self, *args, **kwargs):
        """Starts a command in the container; gives its Popen."""
        return subprocess.Popen(self.command(*args), env=ENVIRONMENT, cwd="/", **kwargs)

    def path(self, path):
        """Where a file of the container is seen from the machine."""
        return pathlib.Path(f"/proc/{self.leader}/root") / pathlib.Path(path).relative_to("/")

    def copy_in(self, source, destination, mode=0o644):
        target = self.path(destination)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(source, target)
        os.chmod(target, mode)

    def write(self, destination, text, mode=0o644):
        target = self.path(destination)
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(text)
        os.chmod(target, mode)

    def teardown(self):
        """Halts the container (SIGTERM to systemd-nspawn asks its systemd to power off), kills
        it when that takes too long, and removes the scratch directory. Its mounts went with
        its mount namespace."""
        if self.nspawn is not None and self.nspawn.poll() is None:
            self.nspawn.terminate()
            try:
                self.nspawn.wait(HALT_TIMEOUT)
            except subprocess.TimeoutExpired:
                # Killing PID 1 ends every process of the container.
                if self.leader is not None and self.leader in _children(self.nspawn.pid):
                    os.kill(self.leader, signal.SIGKILL)
                self.nspawn.kill()
                self.nspawn.wait(HALT_TIMEOUT)
        if self.console is not None:
            self.console.close()
            self.console = None
        if self.scratch is not None:
            shutil.rmtree(self.scratch, ignore_errors=True)
            self.scratch = None


def _children(pid):
    children = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                children += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return children
