#!/usr/bin/env python3
"""Start-up of the desktop program against the bare window, measured by hand (never run as a test).

Starts Tonwick (default: build/release/Tonwick) and the bare window
(build/release/bench/bare_window static) RUNS times each, in turn, on the X
display of DISPLAY, each in its own data folder (after one start that creates
it), and reports the median, least and most of
  - the time from starting the process to its page being ready: for Tonwick
    the page of "main" having its first "overview" answered (the line of
    TONWICK_TRACE_STARTUP=1 on standard error), for the bare window its page's
    load finished (its line "bare_window: load finished");
  - the resident memory (VmRSS) at that moment, of the same set of processes
    for both: the program's process alone, and the program with every process
    it started (WebKit's web and network processes; shared pages count once
    per process);
and the ratios of Tonwick's medians to the bare window's. Each start is ended
with SIGTERM and waited for. With several --program options the programs
start in turn as well, so that an A/B comparison sees the same machine load;
the load average is reported before and after.

  DISPLAY=... bench/program_start.py [--runs N] [--program PATH]... [--bare-program PATH]
"""

import argparse
import statistics
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

from program_runs import (BARE_READY, BARE_WINDOW, TONWICK, TONWICK_READY, Started, bare_command, family,
                          load_average, require_display, resident_mib, tonwick_command, tonwick_environment)

START_AIM = 1.25  # Tonwick's start to its first overview answered, against the bare window's to its load
MEMORY_AIM = 1.15  # the resident memory of Tonwick and its web processes, against the bare window's


@dataclass
class Starts:
    milliseconds: list[float] = field(default_factory=list)
    program_mib: list[float] = field(default_factory=list)
    family_mib: list[float] = field(default_factory=list)


def one_start(command: list[str], environment: dict[str, str] | None, ready: str, starts: Starts | None) -> None:
    with Started(command, environment) as program:
        seconds = program.wait_for_line(ready)
        program_mib, family_mib = resident_mib([program.pid]), resident_mib(family(program.pid))
        if starts is not None:
            starts.milliseconds.append(seconds * 1000)
            starts.program_mib.append(program_mib)
            starts.family_mib.append(family_mib)


def summary(name: str, values: list[float], unit: str) -> str:
    return f"{name}: median {statistics.median(values):.0f} {unit} (least {min(values):.0f}, most {max(values):.0f})"


def ratio_line(name: str, values: list[float], baseline: list[float], aim: float | None) -> str:
    ratio = statistics.median(values) / statistics.median(baseline)
    if aim is None:
        return f"{name}: {ratio:.2f}x the bare window's"
    return f"{name}: {ratio:.2f}x the bare window's (aim <= {aim}x: {'met' if ratio <= aim else 'MISSED'})"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--program", action="append", type=Path,
                        help="the program to start (repeat to compare; default build/release/Tonwick)")
    parser.add_argument("--bare-program", type=Path, default=BARE_WINDOW)
    options = parser.parse_args()
    programs = options.program or [TONWICK]
    if not require_display("program_start"):
        return 2
    results = {program: Starts() for program in programs}
    bare = Starts()
    load_before = load_average()
    with tempfile.TemporaryDirectory(prefix="tonwick-start-") as parent:
        folders = {program: str(Path(parent) / f"program-{index}") for index, program in enumerate(programs)}
        bare_start = (bare_command("static", str(Path(parent) / "bare"), program=options.bare_program), None,
                      BARE_READY)
        tonwick_starts = {program: (tonwick_command(program), tonwick_environment(folders[program]), TONWICK_READY)
                          for program in programs}
        # The first starts create the data folders and the web views' storage.
        for start in [*tonwick_starts.values(), bare_start]:
            one_start(*start, None)
        for _ in range(options.runs):
            for program in programs:
                one_start(*tonwick_starts[program], results[program])
            one_start(*bare_start, bare)
    print(f"load average {load_before:.2f} before, {load_average():.2f} after")
    print(f"{options.runs} starts of the bare window ({options.bare_program} static)")
    print(summary("  process start to load finished", bare.milliseconds, "ms"))
    print(summary("  resident memory then, its process", bare.program_mib, "MiB"))
    print(summary("  resident memory then, its process and the processes it started", bare.family_mib, "MiB"))
    for program, starts in results.items():
        print(f"{options.runs} starts of {program}")
        print(summary("  process start to first overview answered", starts.milliseconds, "ms"))
        print(summary("  resident memory then, its process", starts.program_mib, "MiB"))
        print(summary("  resident memory then, its process and the processes it started", starts.family_mib, "MiB"))
        print(ratio_line("  start", starts.milliseconds, bare.milliseconds, START_AIM))
        print(ratio_line("  resident memory, the process and the processes it started", starts.family_mib,
                         bare.family_mib, MEMORY_AIM))
        print(ratio_line("  resident memory, the process alone", starts.program_mib, bare.program_mib, None))
    return 0


if __name__ == "__main__":
    sys.exit(main())
