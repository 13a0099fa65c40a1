"""VellocHost under load, beside nginx in the same run.

GET /health with 50 and 300 concurrent connections ("Connection: close", one request per
connection, as the host serves them), driven by wrk against the host and against nginx answering
the same body, interleaved round by round: requests per second, the 99th-percentile latency, and the CPU time
each server spent per request (the fairest comparison on a busy machine, where the two may get
unequal shares of the processors).
While the host is under load its thread count is sampled (threads at peak); afterwards its
descriptors, children and threads must come back to what they were before. Then POST /rpc with
{"id":1,"method":"checkPermissions"}: the latency with one connection beside the same helper run
directly with the same line (the floor a child-per-request host cannot beat), and requests per
second with 50 connections.

    python3 bench/host_bench.py [--quick] [--json out.json]     (build first: bash scripts/build.sh)

nginx (nginx-light) runs from a minimal configuration of its own in a temporary directory, on a
free port, with one worker per processor (the host runs one event loop per processor). Needs wrk
and nginx-light; a missing peer or load generator leaves its rows out with a note.
"""

import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import tempfile
import threading
import time

import benchlib
from benchlib import Row
from vdesk import program

RPC_LINE = '{"id":1,"method":"checkPermissions"}'


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _wait_listening(port, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.02)
    raise TimeoutError(f"nothing listens on port {port}")


def _nginx_binary():
    for path in (shutil.which("nginx"), "/usr/sbin/nginx"):
        if path and os.access(path, os.X_OK):
            return path
    return None


class Nginx:
    """nginx answering GET /health with `body`, from a configuration of its own."""

    def __init__(self, body):
        self.dir = tempfile.mkdtemp(prefix="host-bench-nginx-")
        self.port = _free_port()
        escaped = body.replace("\\", "\\\\").replace("'", "\\'")
        with open(os.path.join(self.dir, "nginx.conf"), "w") as f:
            f.write(f"""worker_processes auto;
daemon off;
pid {self.dir}/nginx.pid;
error_log {self.dir}/error.log;
events {{ worker_connections 4096; }}
http {{
  access_log off;
  client_body_temp_path {self.dir}/body;
  proxy_temp_path {self.dir}/proxy;
  fastcgi_temp_path {self.dir}/fastcgi;
  scgi_temp_path {self.dir}/scgi;
  uwsgi_temp_path {self.dir}/uwsgi;
  server {{
    listen 127.0.0.1:{self.port} backlog=4096;
    location = /health {{ default_type application/json; return 200 '{escaped}'; }}
  }}
}}
""")
        self.proc = subprocess.Popen(
            [_nginx_binary(), "-p", self.dir, "-c", os.path.join(self.dir, "nginx.conf"),
             "-e", os.path.join(self.dir, "error.log")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)  # its own scheduling group, as the host has
        _wait_listening(self.port)

    def threads(self):
        """Threads of the master and all workers."""
        return sum(_threads(pid) for pid in [self.proc.pid, *_children(self.proc.pid)])

    def close(self):
        self.proc.send_signal(signal.SIGQUIT)  # graceful
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def _children(pid):
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        if int(stat[stat.rindex(")") + 2:].split()[1]) == pid:
            out.append(int(entry))
    return out


def _threads(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("Threads:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def _cpu_seconds(pids):
    """User and system time the processes have used so far."""
    ticks = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return ticks / os.sysconf("SC_CLK_TCK")


def _descriptors(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return 0


def _resources(pid):
    return {"descriptors": _descriptors(pid), "children": len(_children(pid)),
            "threads": _threads(pid)}


class PeakThreads:
    """Samples a process's thread count every few milliseconds while in use."""

    def __init__(self, pid):
        self.pid, self.peak, self._stop = pid, 0, threading.Event()

    def __enter__(self):
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        return self

    def _run(self):
        while not self._stop.is_set():
            self.peak = max(self.peak, _threads(self.pid))
            time.sleep(0.005)

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()


_UNITS = {"us": 1e-3, "ms": 1.0, "s": 1e3, "m": 6e4}


def wrk(url, connections, seconds, script=None):
    """Runs wrk; returns (requests per second, p99 in ms, errors text)."""
    argv = ["wrk", "-t2", f"-c{connections}", f"-d{seconds}s", "--latency", "--timeout", "10s",
            "-H", "Connection: close"]
    if script:
        argv += ["-s", script]
    out = subprocess.run(argv + [url], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True, timeout=seconds + 60).stdout
    rps = re.search(r"Requests/sec:\s*([\d.]+)", out)
    p99 = re.search(r"^\s*99%\s+([\d.]+)(us|ms|s|m)\s*$", out, re.M)
    if not rps or not p99:
        raise RuntimeError("wrk printed no figures:\n" + out)
    errors = "; ".join(m.group(0).strip() for m in
                       re.finditer(r"^\s*(Socket errors:.*|Non-2xx or 3xx responses:.*)$", out,
                                   re.M))
    return float(rps.group(1)), float(p99.group(1)) * _UNITS[p99.group(2)], errors


def _rpc_once(port, token):
    """One POST /rpc over a fresh connection; milliseconds until the server closed."""
    body = RPC_LINE.encode()
    request = (f"POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Velloc-Token: {token}\r\n"
               f"Content-Length: {len(body)}\r\n\r\n").encode() + body
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(request)
        reply = b""
        while chunk := s.recv(65536):
            reply += chunk
    elapsed = (time.perf_counter() - start) * 1e3
    if not reply.startswith(b"HTTP/1.1 200 "):
        raise RuntimeError(f"/rpc answered {reply[:200]!r}")
    return elapsed


def _back_to_baseline(pid, baseline, timeout=5.0):
    """Waits until the host's resources equal `baseline`; returns what they last were."""
    deadline = time.monotonic() + timeout
    now = _resources(pid)
    while now != baseline and time.monotonic() < deadline:
        time.sleep(0.05)
        now = _resources(pid)
    return now


def health_rows(desk, host_pid, port, quick):
    rounds, seconds = (2, 2) if quick else (3, 3)
    body = f'{{"status":"ok","service":"velloc-host","port":{port}}}'
    nginx = Nginx(body)
    rows = []
    try:
        baseline = _resources(host_pid)
        for connections in (50, 300):
            ours = {"rps": [], "p99": [], "cpu": []}
            theirs = {"rps": [], "p99": [], "cpu": []}
            peaks, nginx_threads, errors = [], 0, set()

            def load(url, pids, into, name):
                before = _cpu_seconds(pids)
                rps, p99, err = wrk(url, connections, seconds)
                # CPU per request tells the servers apart even when a busy machine gives them
                # unequal shares of the processors.
                into["cpu"].append((_cpu_seconds(pids) - before) / (rps * seconds) * 1e6)
                into["rps"].append(rps)
                into["p99"].append(p99)
                if err:
                    errors.add(f"{name}: {err}")

            def run_ours():
                with PeakThreads(host_pid) as peak:
                    load(f"http://127.0.0.1:{port}/health", [host_pid], ours, "host")
                peaks.append(peak.peak)
                return 0

            def run_nginx():
                nonlocal nginx_threads
                workers = [nginx.proc.pid, *_children(nginx.proc.pid)]
                load(f"http://127.0.0.1:{nginx.port}/health", workers, theirs, "nginx")
                nginx_threads = nginx.threads()
                return 0

            # Each run keeps its own figures (rate, p99, threads); the warm-up round's are dropped.
            benchlib.interleave(run_ours, run_nginx, rounds, warmup=1)
            for samples in (*ours.values(), *theirs.values(), peaks):
                del samples[0]
            work = f"GET /health, {connections} connections"
            note = "; ".join(sorted(errors))
            rows.append(Row(work, "req/s", ours["rps"], "nginx", theirs["rps"],
                            goal=">= nginx",
                            holds=statistics.median(ours["rps"]) >= statistics.median(
                                theirs["rps"]),
                            note=note, higher_is_better=True))
            goal, holds = ("< 20 ms", statistics.median(ours["p99"]) < 20) \
                if connections == 300 else ("", None)
            rows.append(Row(f"{work}, p99", "ms", ours["p99"], "nginx", theirs["p99"],
                            goal=goal, holds=holds))
            rows.append(Row(f"{work}, CPU per request", "us", ours["cpu"], "nginx",
                            theirs["cpu"], note="user and system time of the server's processes"))
            rows.append(Row(f"{work}, threads at peak", "threads", peaks, "nginx",
                            [nginx_threads] * len(peaks),
                            note="nginx: master and workers together"))
        after = _back_to_baseline(host_pid, baseline)
        for what in ("descriptors", "children", "threads"):
            rows.append(Row(f"after the load: {what}", "count", [after[what]],
                            goal=f"= before ({baseline[what]})",
                            holds=after[what] == baseline[what]))
    finally:
        nginx.close()
    return rows


def _children_gone(pid, timeout=10.0):
    """Waits until the process has no children left."""
    deadline = time.monotonic() + timeout
    while _children(pid) and time.monotonic() < deadline:
        time.sleep(0.05)


def rpc_rows(desk, host_pid, port, token, quick):
    rounds = 5 if quick else 10
    helper = program("velloc-helper")

    def through_host():
        return _rpc_once(port, token)

    def helper_alone():
        start = time.perf_counter()
        r = desk.run([helper], input=(RPC_LINE + "\n").encode())
        if r.returncode != 0 or not r.stdout.strip():
            raise RuntimeError(f"velloc-helper failed: {r.stderr.decode().strip()}")
        return (time.perf_counter() - start) * 1e3

    ours, theirs = benchlib.interleave(through_host, helper_alone, rounds, warmup=2)
    rows = [Row("POST /rpc checkPermissions, 1 connection", "ms", ours, "helper run directly",
                theirs, note="the floor: a child per request")]
    with tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False) as lua:
        lua.write(f"""wrk.method = "POST"
wrk.body = '{RPC_LINE}'
wrk.headers["X-Velloc-Token"] = "{token}"
""")
    try:
        # Each request starts a helper, so the runs are long enough for many to finish. A run
        # ends with requests in flight, whose children the host then ends: the next run starts
        # once they are gone, so it neither shares the processors with them nor finds the host's
        # places for children still taken.
        samples = []
        for _ in range(1 if quick else 3):
            _children_gone(host_pid)
            samples.append(wrk(f"http://127.0.0.1:{port}/rpc", 50, 10, lua.name))
    finally:
        os.unlink(lua.name)
    rows.append(Row("POST /rpc checkPermissions, 50 connections", "req/s",
                    [s[0] for s in samples], higher_is_better=True,
                    note="; ".join(sorted({s[2] for s in samples if s[2]}))))
    return rows


def rows(desk, quick=False):
    if not shutil.which("wrk"):
        return [Row("VellocHost load", "-", [], note="wrk is missing (apt-get install wrk)")]
    host, port, token = desk.host()
    out = []
    try:
        if _nginx_binary():
            out += health_rows(desk, host.pid, port, quick)
        else:
            out.append(Row("GET /health", "-", [],
                           note="nginx is missing (apt-get install nginx-light)"))
        out += rpc_rows(desk, host.pid, port, token, quick)
    finally:
        desk.stop(host)
    return out


if __name__ == "__main__":
    benchlib.main(rows)
