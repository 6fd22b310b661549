#!/usr/bin/env python3
"""CPU of the desktop program and its web processes, measured by hand (never run as a test).

Lays down a library of TAKES takes (bench_write_library), starts Tonwick
(default: build/release/Tonwick) on the X display of DISPLAY with the sound
server of PULSE_SERVER, waits for the main page's first "overview" answer and
then reads /proc for SECONDS seconds twice:
  - idle: the main page shown, nothing happening;
  - recording: Space held down in the main window (xdotool), so the page
    records one take for the whole span.
It reports the CPU time of Tonwick and every process it started (the web
process, the network process), as a percentage of one core over wall time.

  DISPLAY=... PULSE_SERVER=... bench/program_cpu.py [--takes N] [--seconds S]
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TRACE = "Tonwick: first overview answered"
TICKS = os.sysconf("SC_CLK_TCK")


def stat_fields(pid: int) -> list[str]:
    text = Path(f"/proc/{pid}/stat").read_text()
    return text[text.rindex(")") + 2:].split()


def family(root: int) -> list[int]:
    """The process and all its descendants."""
    children: dict[int, list[int]] = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                children.setdefault(int(stat_fields(int(entry.name))[1]), []).append(int(entry.name))
            except (FileNotFoundError, ProcessLookupError, ValueError):
                pass
    found, pending = [], [root]
    while pending:
        pid = pending.pop()
        found.append(pid)
        pending.extend(children.get(pid, []))
    return found


def cpu_seconds(pids: list[int]) -> float:
    total = 0
    for pid in pids:
        try:
            fields = stat_fields(pid)
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total / TICKS


def measure(root: int, seconds: float) -> float:
    pids = family(root)
    before, started = cpu_seconds(pids), time.monotonic()
    time.sleep(seconds)
    return 100 * (cpu_seconds(pids) - before) / (time.monotonic() - started)


def main_window(pid: int) -> str:
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^Tonwick"],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.1)
    raise RuntimeError("the main window did not show")


def saved_takes(folder: str) -> list[dict]:
    try:
        return json.loads((Path(folder) / "Tonwick" / "library.json").read_text()).get("recordings", [])
    except (FileNotFoundError, json.JSONDecodeError):
        return []


def wait_for_takes(folder: str, count: int, limit: float) -> int:
    """The number of takes saved once `count` are there, or when `limit` seconds have passed."""
    deadline = time.monotonic() + limit
    while (saved := len(saved_takes(folder))) < count and time.monotonic() < deadline:
        time.sleep(0.2)
    return saved


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=str(ROOT / "build/release/Tonwick"))
    parser.add_argument("--writer", default=str(ROOT / "build/release/bench/bench_write_library"))
    parser.add_argument("--takes", type=int, default=1000)
    parser.add_argument("--seconds", type=float, default=10)
    options = parser.parse_args()
    if "DISPLAY" not in os.environ:
        print("program_cpu: DISPLAY is not set (scripts/x-session start DIR; eval \"$(scripts/x-session env DIR)\")",
              file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="tonwick-cpu-") as folder:
        subprocess.run([options.writer, folder, str(options.takes)], check=True)
        environment = dict(os.environ, LOCALAPPDATA=folder, TONWICK_TRACE_STARTUP="1")
        child = subprocess.Popen([options.program], env=environment, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            for line in child.stderr:
                if line.startswith(TRACE):
                    break
            window = main_window(child.pid)
            subprocess.run(["xdotool", "windowactivate", "--sync", window], check=True)
            time.sleep(3)  # let the start settle
            idle = measure(child.pid, options.seconds)
            takes_before = len(saved_takes(folder))
            subprocess.run(["xdotool", "keydown", "space"], check=True)
            time.sleep(0.5)
            recording = measure(child.pid, options.seconds)
            subprocess.run(["xdotool", "keyup", "space"], check=True)
            # A busy program saves the take some seconds after the key is let go.
            recorded = wait_for_takes(folder, takes_before + 1, 120) - takes_before
        finally:
            child.send_signal(signal.SIGTERM)
            child.wait(timeout=30)
    print(f"library of {options.takes} takes; {options.seconds:.0f} s each; Tonwick and the processes it started")
    print(f"idle: {idle:.1f} % of one core (aim <= 3 %)")
    print(f"recording: {recording:.1f} % of one core (aim <= 10 %)" +
          ("" if recorded == 1 else f"  [warning: {recorded} takes were saved, not 1: did Space reach the page?]"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
