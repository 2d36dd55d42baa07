#!/usr/bin/env python3
"""How much of one processor a dedicated host takes with no players.

Runs the program as a headless host (session.mode host) on 127.0.0.1 at a
port the system hands out, for the given seconds (60 by default), ends it
with SIGTERM and reads its processor time with getrusage: user and system
seconds over the run's wall time, start and shutdown included, and the
same without the start (the processor time the host's first `--frames 1`
run took, its start and shutdown, taken off). Prints the figures, the
host's status lines and the machine's load; exits 1 when the share is
above --limit percent (10 unless given).

    scripts/host-idle-cpu.py [--seconds 60] [--program build/release/game]
"""
import argparse
import os
import resource
import signal
import socket
import subprocess
import sys
import time


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_host(program, seconds, extra):
    """Runs the host; returns (wall seconds, processor seconds, output)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    env = dict(os.environ, GAME_SETTINGS="run/settings.txt")
    args = [program, "--headless", "--set", "session.mode", "host",
            "--set", "session.address", "127.0.0.1:%d" % free_port(),
            "--set", "net.transport.packetSecurity", "false"] + extra
    start = time.monotonic()
    host = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if seconds is not None:
        try:
            host.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            host.send_signal(signal.SIGTERM)
    out = host.communicate()[0].decode(errors="replace")
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    used = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, used, out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=62.0)
    parser.add_argument("--program", default="build/release/game")
    parser.add_argument("--limit", type=float, default=10.0)
    options = parser.parse_args()
    if not os.access("run/settings.txt", os.R_OK):
        sys.exit("run from the source folder (run/settings.txt)")
    # The start and the shutdown alone: one frame.
    start_wall, start_used, _ = run_host(options.program, None, ["--frames", "1"])
    wall, used, out = run_host(options.program, options.seconds, [])
    share = 100.0 * used / wall
    steady = 100.0 * max(used - start_used, 0.0) / max(wall - start_wall, 1e-3)
    print("dedicated host, no players, %.1f s: %.2f s of processor time, %.1f%% of one processor "
          "(%.1f%% without its start and shutdown, %.2f s of processor in %.1f s)"
          % (wall, used, share, steady, start_used, start_wall))
    for line in out.splitlines():
        if "host: " in line and ("player" in line or "headless" in line):
            print("  " + line.strip())
        if line.startswith("frames:"):
            print("  " + line.strip())
    print("load average %.2f on %d processors" % (os.getloadavg()[0], os.cpu_count()))
    return 1 if share > options.limit else 0


if __name__ == "__main__":
    sys.exit(main())
