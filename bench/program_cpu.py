#!/usr/bin/env python3
"""CPU of the desktop program against bare baselines, measured by hand (never run as a test).

Measures the CPU time of a program and every process it started (WebKit's web
and network processes) as a percentage of one core over wall time, in these
cases:
  - bare static:    bench/bare_window static (a little text and a button), the
                    idle baseline;
  - bare recording: bench/bare_window recording (a canvas redrawn every frame,
                    a 1 KB round trip at 30 Hz, a timer text), the recording
                    baseline;
  - bare polling:   bench/bare_window polling (1 KB round trips at 10 Hz and
                    at 2 Hz, as an idle page polls, and nothing else), shown
                    beside the idle figures without an aim: what the polling
                    alone costs through the web view's message handler;
  - main idle / main recording, at each library size of --takes: Tonwick's
    window "main" shown with nothing happening / with Space held down so that
    the page records one take: xdotool keydown, then the measurement once
    the program records from the sound server (its source output, seen with
    pactl), keyup, and a wait until the take is saved in the library;
  - main recording with the pitch tab, at the smallest library size: the same
    recording with the practice panel showing the voice pitch view (the
    library's preference), which traces the live pitch while recording;
    compared with main recording at that size in the same run;
  - mini idle / mini recording: the same in the mini window, opened by a click
    on the main page's mini-recorder button (which minimizes "main"); its
    baselines are the bare window at the mini window's size (--mini).
A library of 0 takes is a new data folder; the others are written by
bench_write_library. Every case starts fresh (a new process and a new data
folder); the cases run in turn, round after round (--rounds; every other round
in reverse order), so that a case and its baseline see the same machine load.
Each figure is printed with the 1-minute load average at its end, then a table
of the medians and the ratios that the aims are stated in, all from this run.
The X server, the window manager and the sound server are not counted.

The mini-recorder button's place is found once per run, in a start of its own
that is not measured, through WebDriver (TONWICK_ALLOW_AUTOMATION=1 and
WebKitWebDriver, which change the web views), and checked there by clicking it
with xdotool; the measured starts run without automation and click the same
place. --mini-button X,Y (in the window of "main") skips that start.

  DISPLAY=... PULSE_SERVER=... bench/program_cpu.py [--takes 0,1000,10000]
      [--windows main,mini] [--rounds N] [--seconds S]
"""

import argparse
import json
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
from dataclasses import dataclass, field
from pathlib import Path

from program_runs import (BARE_READY, BARE_WINDOW, LIBRARY_WRITER, TONWICK, TONWICK_READY, Started, bare_command,
                          cpu_percent, load_average, require_display, tonwick_command, tonwick_environment,
                          visible_window, xdotool)

MAIN_TITLE = "^Tonwick$"
MINI_TITLE = "^Tonwick Mini$"
BARE_TITLE = "^bare_window$"

# Aims, as ratios between medians of one run.
IDLE_GROWTH_AIMS = {1000: 1.2, 10000: 1.5}  # idle with N takes against the empty library
IDLE_EMPTY_PERCENT_AIM = 4.0  # idle with the empty library, % of one core
IDLE_EMPTY_BARE_AIM = 10.0  # idle with the empty library against the bare static window
RECORDING_BARE_AIM = 1.3  # recording against the bare recording-like page, at any size
PITCH_RECORDING_AIM = 1.2  # recording with the pitch tab against recording with the default panel

SETTLE_LIMIT = 60  # longest wait, after the window shows, for the start's work to be over
CAPTURE_LIMIT = 30  # longest wait, with Space held, for the program to record from the sound server


@dataclass(frozen=True)
class Case:
    window: str  # "main" or "mini"
    activity: str  # "idle", "recording" or "pitch" (recording with the pitch tab); "polling" for the bare polling page
    takes: int | None  # None: the bare window

    @property
    def bare(self) -> bool:
        return self.takes is None

    @property
    def label(self) -> str:
        if self.activity == "pitch":
            return f"{self.window} recording, pitch tab"
        if not self.bare:
            return f"{self.window} {self.activity}"
        page = {"idle": "bare static", "polling": "bare polling-like"}.get(self.activity, "bare recording-like")
        return page + (" (mini size)" if self.window == "mini" else "")


@dataclass
class Sample:
    percent: float
    load: float
    capture_after: float | None = None  # seconds from keydown until the program captured sound (None: never)
    saved: int | None = None  # takes saved by a held Space
    saved_after: float = 0  # seconds from keyup until then (or until the wait gave up)
    last_lines: list[str] = field(default_factory=list)  # the program's standard error, when no take was saved


@dataclass
class Options:
    seconds: float
    settle: float
    quiet_below: float
    save_limit: float
    program: Path
    bare_program: Path
    mini_button: tuple[int, int] | None


def library_takes(folder: str) -> int:
    try:
        return len(json.loads((Path(folder) / "Tonwick" / "library.json").read_text()).get("recordings", []))
    except (FileNotFoundError, json.JSONDecodeError):
        return 0


def library_mtime(folder: str) -> int:
    try:
        return (Path(folder) / "Tonwick" / "library.json").stat().st_mtime_ns
    except FileNotFoundError:
        return 0


def capturing(pid: int) -> bool:
    """Whether the process records from the sound server (a source output of its own)."""
    listing = subprocess.run(["pactl", "list", "source-outputs"], capture_output=True, text=True).stdout
    return f'application.process.id = "{pid}"' in listing


def wait_for_capture(pid: int, limit: float) -> float | None:
    """Seconds until the process captures sound, or None when it did not within `limit`."""
    started = time.monotonic()
    while (waited := time.monotonic() - started) < limit:
        if capturing(pid):
            return waited
        time.sleep(0.1)
    return None


def wait_for_saved_take(folder: str, before: int, limit: float) -> tuple[int, float]:
    """The number of takes saved since `before`, once one is (or after `limit` seconds), and the wait."""
    started, seen = time.monotonic(), None
    while (waited := time.monotonic() - started) < limit:
        if (changed := library_mtime(folder)) != seen:
            seen = changed
            if (count := library_takes(folder)) > before:
                return count - before, waited
        time.sleep(0.2)
    return library_takes(folder) - before, waited


# --- The mini-recorder button -------------------------------------------------

def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class WebDriver:
    """A W3C WebDriver session of WebKitWebDriver attached to a program started with
    TONWICK_ALLOW_AUTOMATION=1 and WEBKIT_INSPECTOR_SERVER=`target`; it drives "main"."""

    def __init__(self, target: str, limit: float = 60):
        port = free_port()
        self.base = f"http://127.0.0.1:{port}"
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}", f"--target={target}"],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + limit
        while True:
            try:
                self.session = self._call("POST", "/session", {"capabilities": {"alwaysMatch": {}}})["sessionId"]
                return
            except (urllib.error.URLError, ConnectionError, KeyError):
                if time.monotonic() > deadline:
                    self.close()
                    raise RuntimeError("WebKitWebDriver did not attach to Tonwick")
                time.sleep(0.2)

    def _call(self, method: str, path: str, body: dict | None = None):
        request = urllib.request.Request(f"{self.base}{path}", method=method,
                                         data=None if body is None else json.dumps(body).encode(),
                                         headers={"content-type": "application/json"})
        with urllib.request.urlopen(request, timeout=30) as answer:
            return json.load(answer)["value"]

    def execute(self, script: str):
        return self._call("POST", f"/session/{self.session}/execute/sync", {"script": script, "args": []})

    def close(self) -> None:
        try:
            if hasattr(self, "session"):
                self._call("DELETE", f"/session/{self.session}")
        except (urllib.error.URLError, ConnectionError):
            pass
        self.driver.terminate()
        self.driver.wait(timeout=30)


BUTTON_SCRIPT = """
const button = document.querySelector('button.mini-launch');
if (!button || button.disabled) return null;
const box = button.getBoundingClientRect();
return [box.left + box.width / 2, box.top + box.height / 2, innerWidth, innerHeight, devicePixelRatio];
"""


def page_to_window(window: str, place: list[float]) -> tuple[int, int]:
    """A point of the page in the X window of "main": the page fills the window below
    the header bar, with any client-side frame the same on every side."""
    x, y, page_width, page_height, scale = place
    geometry = dict(word.split("=") for word in xdotool("getwindowgeometry", "--shell", window))
    frame = (int(geometry["WIDTH"]) - page_width * scale) / 2
    top = int(geometry["HEIGHT"]) - page_height * scale - frame
    return round(frame + x * scale), round(top + y * scale)


def click_mini_button(pid: int, main: str, button: tuple[int, int]) -> str:
    """Clicks the mini-recorder button of "main" and answers the mini window, made active."""
    xdotool("mousemove", "--window", main, str(button[0]), str(button[1]), "click", "1")
    mini = visible_window(pid, MINI_TITLE)
    xdotool("windowactivate", "--sync", mini)
    return mini


def find_mini_button(options: Options) -> tuple[int, int]:
    """The button's centre in the window of "main", read through WebDriver in a start
    that is not measured, and checked by clicking it there."""
    with tempfile.TemporaryDirectory(prefix="tonwick-cpu-button-") as folder:
        target = f"127.0.0.1:{free_port()}"
        environment = dict(tonwick_environment(folder), TONWICK_ALLOW_AUTOMATION="1", WEBKIT_INSPECTOR_SERVER=target)
        with Started(tonwick_command(options.program), environment) as program:
            program.wait_for_line(TONWICK_READY)
            main = visible_window(program.pid, MAIN_TITLE)
            xdotool("windowactivate", "--sync", main)
            driver = WebDriver(target)
            try:
                deadline, place = time.monotonic() + 60, None
                while (place := driver.execute(BUTTON_SCRIPT)) is None and time.monotonic() < deadline:
                    time.sleep(0.2)
            finally:
                driver.close()
            if place is None:
                raise RuntimeError("the main page shows no enabled mini-recorder button")
            button = page_to_window(main, place)
            click_mini_button(program.pid, main, button)
    return button


# --- The cases ----------------------------------------------------------------

def settle(pid: int, options: Options) -> None:
    """Waits `settle` seconds, then on until the start's work is over (a large library takes
    the web page several seconds to read and lay out): until a one-second slice uses less
    than `quiet_below` % of one core, or for `SETTLE_LIMIT` seconds at most."""
    time.sleep(options.settle)
    deadline = time.monotonic() + SETTLE_LIMIT
    while cpu_percent(pid, 1) >= options.quiet_below and time.monotonic() < deadline:
        pass


def show_pitch_tab(folder: str) -> None:
    """Sets the library's practice panel to the voice pitch view (a new library when there is none)."""
    path = Path(folder) / "Tonwick" / "library.json"
    library = json.loads(path.read_text()) if path.exists() else {"schema": 1}
    library.setdefault("preferences", {})["practice_panel_content"] = "pitch"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(library))


def start_case(case: Case, folder: str, templates: dict[int, Path], options: Options) -> tuple[Started, str, str]:
    if case.bare:
        mode = {"idle": "static", "polling": "polling"}.get(case.activity, "recording")
        program = Started(bare_command(mode, folder, case.window == "mini", options.bare_program))
        return program, BARE_READY, BARE_TITLE
    if case.takes in templates:
        shutil.copytree(templates[case.takes], folder, dirs_exist_ok=True)
    if case.activity == "pitch":
        show_pitch_tab(folder)
    return Started(tonwick_command(options.program), tonwick_environment(folder)), TONWICK_READY, MAIN_TITLE


def run_case(case: Case, templates: dict[int, Path], options: Options) -> Sample:
    with tempfile.TemporaryDirectory(prefix="tonwick-cpu-") as folder:
        program, ready, title = start_case(case, folder, templates, options)
        with program:
            program.wait_for_line(ready)
            window = visible_window(program.pid, title)
            xdotool("windowactivate", "--sync", window)
            if case.window == "mini" and not case.bare:
                click_mini_button(program.pid, window, options.mini_button)
            settle(program.pid, options)
            if case.bare or case.activity == "idle":
                return Sample(cpu_percent(program.pid, options.seconds), load_average())
            before = library_takes(folder)
            xdotool("keydown", "space")
            try:
                capture_after = wait_for_capture(program.pid, CAPTURE_LIMIT)
                percent, load = cpu_percent(program.pid, options.seconds), load_average()
            finally:
                xdotool("keyup", "space")
            saved, waited = wait_for_saved_take(folder, before, options.save_limit)
            return Sample(percent, load, capture_after, saved, waited,
                          [] if saved == 1 else list(program.last_lines)[-5:])


def cases_of(windows: list[str], sizes: list[int]) -> list[Case]:
    """Each baseline followed by the program's cases that are compared with it."""
    def baselines(window: str, activity: str) -> list[Case]:
        return [Case(window, activity, None)] + ([Case(window, "polling", None)] if activity == "idle" else [])

    def program_cases(window: str, activity: str) -> list[Case]:
        cases = [Case(window, activity, takes) for takes in sizes]
        return cases + ([Case(window, "pitch", min(sizes))] if window == "main" and activity == "recording" else [])

    return [case for window in windows for activity in ("idle", "recording")
            for case in baselines(window, activity) + program_cases(window, activity)]


def write_templates(sizes: list[int], parent: Path, writer: Path) -> dict[int, Path]:
    templates = {}
    for takes in sizes:
        if takes > 0:
            templates[takes] = parent / f"takes-{takes}"
            subprocess.run([str(writer), str(templates[takes]), str(takes)], check=True)
    return templates


# --- The report -----------------------------------------------------------------

def median(samples: dict[Case, list[Sample]], case: Case) -> float | None:
    values = [sample.percent for sample in samples.get(case, [])]
    return statistics.median(values) if values else None


def comparison(case: Case) -> tuple[Case, str, float | None] | None:
    """What the case is compared with, named, and the aim for the ratio (None: shown without an aim)."""
    if case.bare:
        return None
    if case.activity == "pitch":
        return Case(case.window, "recording", case.takes), f"{case.window} recording", PITCH_RECORDING_AIM
    if case.activity == "recording":
        return Case(case.window, "recording", None), "bare recording-like", RECORDING_BARE_AIM
    if case.takes == 0:
        return Case(case.window, "idle", None), "bare static", IDLE_EMPTY_BARE_AIM
    return Case(case.window, "idle", 0), "0 takes", IDLE_GROWTH_AIMS.get(case.takes)


def verdict(met: list[bool]) -> str:
    return "" if not met else ("met" if all(met) else "MISSED")


def table_row(case: Case, samples: dict[Case, list[Sample]]) -> list[str]:
    takes = "-" if case.bare else f"{case.takes:,}"
    if not samples[case]:
        return [case.label, takes, "no figure", "", "", "", ""]
    values = [sample.percent for sample in samples[case]]
    loads = [sample.load for sample in samples[case]]
    value = statistics.median(values)
    row = [case.label, takes, f"{value:.1f} ({min(values):.1f}..{max(values):.1f})", f"{statistics.median(loads):.2f}"]
    ratio, aims, met = "", [], []
    if found := comparison(case):
        reference, name, aim = found
        base = median(samples, reference)
        if base:
            ratio = f"{value / base:.2f}x {name}"
            if aim is not None:
                aims.append(f"<= {aim}x")
                met.append(value <= aim * base)
        else:
            ratio = f"({name} not measured)"
    if case.activity == "idle" and case.takes == 0:
        aims.append(f"<= {IDLE_EMPTY_PERCENT_AIM:.0f} %")
        met.append(value <= IDLE_EMPTY_PERCENT_AIM)
    return row + [ratio, ", ".join(aims), verdict(met)]


def print_table(rows: list[list[str]]) -> None:
    header = ["case", "takes", "% of one core: median (min..max)", "load", "ratio", "aim", ""]
    widths = [max(len(row[column]) for row in [header] + rows) for column in range(len(header))]
    for row in [header] + rows:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())


def capture_text(sample: Sample) -> str:
    if sample.capture_after is None:
        return "no sound captured while Space was held"
    return f"capture began {sample.capture_after:.1f} s after keydown"


def report(cases: list[Case], samples: dict[Case, list[Sample]], options: Options) -> None:
    print(f"\nmedians over the rounds; each figure {options.seconds:g} s of the program and every process it started, "
          "as % of one core; load: the median 1-minute load average at the figures' ends")
    print_table([table_row(case, samples) for case in cases])
    warnings = [f"{case.label} with {case.takes:,} takes, round {round_index + 1}: {sample.saved} takes saved, not 1, "
                f"{sample.saved_after:.0f} s after keyup; {capture_text(sample)}; "
                f"the program's last lines: {sample.last_lines}"
                for case in cases for round_index, sample in enumerate(samples[case])
                if sample.saved is not None and sample.saved != 1]
    for warning in warnings:
        print(f"warning: {warning}")


def parse_options() -> tuple[argparse.Namespace, Options]:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", type=Path, default=TONWICK)
    parser.add_argument("--bare-program", type=Path, default=BARE_WINDOW)
    parser.add_argument("--writer", type=Path, default=LIBRARY_WRITER)
    parser.add_argument("--takes", default="0,1000,10000", help="library sizes, comma-separated")
    parser.add_argument("--windows", default="main,mini", help="main, mini or both")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10, help="length of each measurement")
    parser.add_argument("--settle", type=float, default=3, help="wait after the window shows, before measuring")
    parser.add_argument("--quiet-below", type=float, default=20,
                        help="after --settle, wait on until a second uses less than this %% of one core")
    parser.add_argument("--save-limit", type=float, default=120, help="longest wait for a held take to be saved")
    parser.add_argument("--mini-button", help="X,Y of the mini-recorder button in the window of main")
    arguments = parser.parse_args()
    button = tuple(int(part) for part in arguments.mini_button.split(",")) if arguments.mini_button else None
    return arguments, Options(seconds=arguments.seconds, settle=arguments.settle, quiet_below=arguments.quiet_below,
                              save_limit=arguments.save_limit,
                              program=arguments.program, bare_program=arguments.bare_program, mini_button=button)


def main() -> int:
    arguments, options = parse_options()
    if not require_display("program_cpu"):
        return 2
    sizes = [int(size) for size in arguments.takes.split(",")]
    windows = [window for window in arguments.windows.split(",") if window]
    cases = cases_of(windows, sizes)
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="tonwick-cpu-libraries-") as parent:
        templates = write_templates(sizes, Path(parent), arguments.writer)
        if "mini" in windows and options.mini_button is None:
            options.mini_button = find_mini_button(options)
            print(f"mini-recorder button at {options.mini_button[0]},{options.mini_button[1]} in the window of main")
        samples: dict[Case, list[Sample]] = {case: [] for case in cases}
        for round_index in range(arguments.rounds):
            for case in cases if round_index % 2 == 0 else reversed(cases):
                takes = "" if case.bare else f" with {case.takes:,} takes"
                try:
                    sample = run_case(case, templates, options)
                except RuntimeError as error:
                    print(f"round {round_index + 1}/{arguments.rounds}  {case.label}{takes}: failed: {error}", flush=True)
                    continue
                samples[case].append(sample)
                saved = "" if sample.saved is None else \
                    f", {capture_text(sample)}, {sample.saved} take(s) saved {sample.saved_after:.1f} s after keyup"
                print(f"round {round_index + 1}/{arguments.rounds}  {case.label}{takes}: {sample.percent:.1f} % "
                      f"(load {sample.load:.2f}{saved})", flush=True)
    report(cases, samples, options)
    print(f"run time {time.monotonic() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
