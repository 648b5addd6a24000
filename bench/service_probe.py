"""What the Python probes under bench/ share: free loopback ports, the service's memory from
/proc, and a service started from a built binary with a temporary configuration beside the
example datasets and enumeration files."""

import os
import pathlib
import signal
import socket
import subprocess
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def proc_kib(pid, field):
    """The field of /proc/PID/status in KiB ("VmRSS", "VmHWM"), 0 when missing."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def write_config(work, ingest, metrics, amqp, amqp_extra="", datasets=None, enumerations=None,
                 measurements_files=("measurements.yml",), log_level="warning", quarantine=None,
                 quarantine_mib=64):
    """Writes WORK/config.yml: the ingest and metrics ports, the broker on the AMQP port with
    the lines of amqp_extra added to its section, the datasets file of PELKAN_A, and the
    directory of the measurements enumeration files (measurements.yml unless told) and
    counters.yml (by default the examples'); the service logs to standard output from
    log_level up. With a quarantine directory, refused documents are kept there within
    quarantine_mib MiB (the packaged 64 unless told); without one, the section is left out."""
    work = pathlib.Path(work)
    examples = ROOT / "examples"
    datasets = datasets or examples / "datasets" / "pelkan_a.yml"
    enumerations = enumerations or examples / "enumerations"
    (work / "spool").mkdir(exist_ok=True)
    measurements = "".join(f"    - name: {name}\n      tovri_type: measurements\n"
                           for name in measurements_files)
    kept = (f"quarantine:\n  directory: {quarantine}\n  size_limit_in_mb: {quarantine_mib}\n"
            if quarantine else "")
    (work / "config.yml").write_text(f"""server:
  port: {ingest}
metrics:
  chainmonitoring: true
  prometheus:
    enabled: true
    port: {metrics}
logging:
  stdout_level: {log_level}
  stdout_formatter: text
chainmonitoring:
  service: tovri_vexa
  spool_directory: {work / "spool"}
  spool_file_name: tovri_vexa
amqp:
  url: amqp://127.0.0.1:{amqp}
  authentication: SASL
  identifier: tovri_vexa_bench
{amqp_extra}enumerations:
  base_directory: {enumerations}
  files:
{measurements}    - name: counters.yml
      tovri_type: counters
datasets:
  - filepath: {datasets}
    pelkan_model: PELKAN_A
{kept}""")
    return work / "config.yml"


def start_service(binary, work, config, extra_env=None, output=subprocess.DEVNULL):
    """Starts the service with the train identity and the variables of extra_env, its output
    into the open file output (dropped by default)."""
    env = {"ZELK_RSU_TYPE": "DRAX", "ZELK_RSU_NR": "4711", "TMPDIR": str(work),
           "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
    env.update(extra_env or {})
    return subprocess.Popen([str(binary), "-config", str(config)], env=env, cwd=work,
                            stdout=output, stderr=subprocess.STDOUT)


def stop_service(proc, timeout=60):
    """Sends SIGTERM and gives the seconds until the service exited (killed after timeout)."""
    start = time.monotonic()
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    return time.monotonic() - start
