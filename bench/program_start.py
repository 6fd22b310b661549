#!/usr/bin/env python3
"""Start-up of the desktop program, measured by hand (never run as a test).

Starts Tonwick (default: build/release/Tonwick) RUNS times in one data folder
(after one start that creates it) on the X display of DISPLAY and reports the
median, least and most of
  - the time from starting the process to the page of "main" having its first
    "overview" answered (the line of TONWICK_TRACE_STARTUP=1 on standard error);
  - the program's resident memory (VmRSS) at that moment, the web process not
    counted (it is a process of its own).
Each start is ended with SIGTERM and waited for. With several --program
options the programs start in turn, run after run, so that an A/B comparison
sees the same machine load; the load average is reported before and after.

  DISPLAY=... bench/program_start.py [--runs N] [--program PATH]...
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TRACE = "Tonwick: first overview answered"


def resident_kib(pid: int) -> int:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def one_start(program: str, folder: str) -> tuple[float, float]:
    environment = dict(os.environ, LOCALAPPDATA=folder, TONWICK_TRACE_STARTUP="1")
    started = time.monotonic()
    child = subprocess.Popen([program], env=environment, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        for line in child.stderr:
            if line.startswith(TRACE):
                elapsed_ms = (time.monotonic() - started) * 1000
                return elapsed_ms, resident_kib(child.pid) / 1024
        raise RuntimeError(f"Tonwick ended without the trace line (exit {child.wait()})")
    finally:
        child.send_signal(signal.SIGTERM)
        child.stderr.close()
        child.wait(timeout=30)


def summary(name: str, values: list[float], unit: str, aim: float) -> str:
    return (f"{name}: median {statistics.median(values):.0f} {unit} (least {min(values):.0f}, "
            f"most {max(values):.0f}; aim <= {aim:.0f} {unit})")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--program", action="append",
                        help="the program to start (repeat to compare; default build/release/Tonwick)")
    options = parser.parse_args()
    programs = options.program or [str(Path(__file__).resolve().parent.parent / "build/release/Tonwick")]
    if "DISPLAY" not in os.environ:
        print("program_start: DISPLAY is not set (scripts/x-session start DIR; eval \"$(scripts/x-session env DIR)\")",
              file=sys.stderr)
        return 2
    times = {program: [] for program in programs}
    memory = {program: [] for program in programs}
    load_before = os.getloadavg()[0]
    with tempfile.TemporaryDirectory(prefix="tonwick-start-") as folder:
        for program in programs:
            one_start(program, folder)  # creates the data folder and the web view's storage
        for _ in range(options.runs):
            for program in programs:
                elapsed_ms, resident_mib = one_start(program, folder)
                times[program].append(elapsed_ms)
                memory[program].append(resident_mib)
    print(f"load average {load_before:.1f} before, {os.getloadavg()[0]:.1f} after")
    for program in programs:
        print(f"{options.runs} starts of {program}")
        print(summary("process start to first overview answered", times[program], "ms", 600))
        print(summary("resident memory of Tonwick then", memory[program], "MiB", 60))
    return 0


if __name__ == "__main__":
    sys.exit(main())
