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
  - main compare idle / main compare playing, at the smallest library size
    with at least 10 takes: the take-comparison dialog open on 10 playable
    takes (opened through twk-mcp's compare_takes, as an assistant opens it,
    before the start settles; twk-mcp has ended by then), with nothing playing / playing the 10 in sequence: a click on the dialog's
    sequence button, then the measurement once the program plays to the sound
    server (its sink input, seen with pactl); compared with main idle / shown
    beside main recording at that size. The sequence lasts 50 s: a
    measurement that outlasts it is reported in a warning;
  - mini idle / mini recording: the same in the mini window, opened by a click
    on the main page's mini-recorder button (which minimizes "main"); its
    baselines are the bare window at the mini window's size (--mini).
A library of 0 takes is a new data folder; the others are written by
bench_write_library. At the comparison's size the first 10 takes also have
audio files (five-second tones) and belong to a shared session, and the
library lets an assistant in, for every case at that size whichever cases run.
--cases picks groups of cases, each with what it is compared with: idle,
recording (each with its bare baselines), pitch (with main recording at the
smallest size) and compare (with main idle and main recording at the
comparison's size). Every case starts fresh (a new process and a new data
folder); the cases run in turn, round after round (--rounds; every other round
in reverse order), so that a case and its baseline see the same machine load.
Each figure is printed with the 1-minute load average at its end, then a table
of the medians and the ratios that the aims are stated in, all from this run.
The X server, the window manager and the sound server are not counted.

The mini-recorder button's place is found once per run, in a start of its own
that is not measured, through WebDriver (TONWICK_ALLOW_AUTOMATION=1 and
WebKitWebDriver, which change the web views), and checked there by clicking it
with xdotool; the measured starts run without automation and click the same
place. --mini-button X,Y (in the window of "main") skips that start. The
comparison's sequence button is found the same way, in a start with the
comparison open, and checked by the playback its click starts;
--compare-button X,Y skips that start.

  DISPLAY=... PULSE_SERVER=... bench/program_cpu.py [--takes 0,1000,10000]
      [--windows main,mini] [--cases idle,recording,pitch,compare] [--rounds N] [--seconds S]

Only the comparison's cases and their baselines:  --takes 1000 --cases compare
"""

import argparse
import json
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from collections.abc import Iterator
from contextlib import contextmanager
from dataclasses import dataclass, field
from pathlib import Path

from program_runs import (BARE_READY, BARE_WINDOW, LIBRARY_WRITER, TONWICK, TONWICK_READY, TWK_MCP, Started, WebDriver,
                          bare_command, button_script, cpu_percent, free_port, load_average, page_to_window,
                          require_display, tonwick_command, tonwick_environment, visible_window, xdotool)

MAIN_TITLE = "^Tonwick$"
MINI_TITLE = "^Tonwick Mini$"
BARE_TITLE = "^bare_window$"

# Aims, as ratios between medians of one run.
IDLE_GROWTH_AIMS = {1000: 1.2, 10000: 1.5}  # idle with N takes against the empty library
IDLE_EMPTY_PERCENT_AIM = 4.0  # idle with the empty library, % of one core
IDLE_EMPTY_BARE_AIM = 10.0  # idle with the empty library against the bare static window
RECORDING_BARE_AIM = 1.3  # recording against the bare recording-like page, at any size
PITCH_RECORDING_AIM = 1.2  # recording with the pitch tab against recording with the default panel
COMPARE_IDLE_AIM = 1.0  # the comparison dialog open, nothing playing, against main idle at the same size

SETTLE_LIMIT = 60  # longest wait, after the window shows, for the start's work to be over
CAPTURE_LIMIT = 30  # longest wait, with Space held, for the program to record from the sound server
PLAYBACK_LIMIT = 30  # longest wait, after the click on the sequence button, for the program to play
TAKE_CHANGE_LIMIT = 3  # longest wait for the sequence's next take to play, once the measurement ends
BRIDGE_LIMIT = 30  # longest wait for the program to serve twk-mcp
COMPARED_TAKES = 10
CASE_GROUPS = ("idle", "recording", "pitch", "compare")
ACTIVITY_NAMES = {"pitch": "recording, pitch tab", "compare-idle": "compare idle", "compare-playing": "compare playing"}


@dataclass(frozen=True)
class Case:
    window: str  # "main" or "mini"
    # "idle", "recording", "pitch" (recording with the pitch tab), "compare-idle" or "compare-playing";
    # "polling" for the bare polling page
    activity: str
    takes: int | None  # None: the bare window

    @property
    def bare(self) -> bool:
        return self.takes is None

    @property
    def label(self) -> str:
        if not self.bare:
            return f"{self.window} {ACTIVITY_NAMES.get(self.activity, self.activity)}"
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
    playback_after: float | None = None  # seconds from the click on the sequence button until the program played
    played_on: bool | None = None  # whether the sequence still played when the measurement ended


@dataclass
class Options:
    seconds: float
    settle: float
    quiet_below: float
    save_limit: float
    program: Path
    bare_program: Path
    mcp_program: Path
    mini_button: tuple[int, int] | None
    compare_button: tuple[int, int] | None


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


def has_stream(pid: int, kind: str) -> bool:
    """Whether the process has a stream of `kind` in the sound server: "source-outputs"
    (it records) or "sink-inputs" (it plays)."""
    listing = subprocess.run(["pactl", "list", kind], capture_output=True, text=True).stdout
    return f'application.process.id = "{pid}"' in listing


def wait_for_stream(pid: int, kind: str, limit: float) -> float | None:
    """Seconds until the process has a stream of `kind`, or None when it had none within `limit`."""
    started = time.monotonic()
    while (waited := time.monotonic() - started) < limit:
        if has_stream(pid, kind):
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


# --- The comparison through twk-mcp ----------------------------------------------

def read_line(stream, limit: float) -> bytes:
    """The first line that the stream gives within `limit` seconds (what came of it, when none)."""
    deadline, data = time.monotonic() + limit, b""
    while b"\n" not in data and (left := deadline - time.monotonic()) > 0:
        if not select.select([stream], [], [], left)[0]:
            break
        if not (chunk := os.read(stream.fileno(), 65536)):
            break
        data += chunk
    return data.split(b"\n")[0]


def call_tool(program: Path, folder: str, name: str, arguments: dict, limit: float = 60) -> dict:
    """One tool call of twk-mcp, started for it on the data folder and ended after; its structured result."""
    request = {"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": name, "arguments": arguments}}
    server = subprocess.Popen([str(program)], env=dict(os.environ, LOCALAPPDATA=folder), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        server.stdin.write(json.dumps(request).encode() + b"\n")
        server.stdin.flush()
        line = read_line(server.stdout, limit)
    finally:
        server.stdin.close()
        try:
            server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        server.stdout.close()
    try:
        result = json.loads(line)["result"]
    except (json.JSONDecodeError, KeyError, TypeError):
        raise RuntimeError(f"twk-mcp {name}: no answer within {limit:g} s: {line[:500]!r}") from None
    if result.get("isError"):
        raise RuntimeError(f"twk-mcp {name}: {result['content'][0]['text']}")
    return result.get("structuredContent", {})


def wait_for_bridge(folder: str, limit: float) -> None:
    """Waits until the program serves twk-mcp on the data folder."""
    status = Path(folder) / "Tonwick" / "MCPBridge" / "status.json"
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            if json.loads(status.read_text()).get("enabled") is True:
                return
        except (FileNotFoundError, json.JSONDecodeError):
            pass
        time.sleep(0.2)
    raise RuntimeError(f"the program did not serve twk-mcp within {limit:g} s")


def playable_takes(folder: str) -> tuple[str, list[str]]:
    """The shared session of the library's playable takes and the first `COMPARED_TAKES` of them:
    takes in a session whose audio files exist."""
    root = Path(folder) / "Tonwick"
    takes = [take for take in json.loads((root / "library.json").read_text()).get("recordings", [])
             if take.get("session_id") and (root / "audio" / f"{take['id']}.wav").exists()][:COMPARED_TAKES]
    if len(takes) < COMPARED_TAKES or len({take["session_id"] for take in takes}) != 1:
        raise RuntimeError(f"the library has no {COMPARED_TAKES} playable takes in one session")
    return takes[0]["session_id"], [take["id"] for take in takes]


def open_comparison(folder: str, options: Options) -> None:
    """Opens the comparison of the library's playable takes, as an assistant does; the page shows
    its dialog when it next reads the view."""
    wait_for_bridge(folder, BRIDGE_LIMIT)
    session, takes = playable_takes(folder)
    call_tool(options.mcp_program, folder, "compare_takes", {"session_id": session, "take_ids": takes})


# --- The buttons clicked in measured starts --------------------------------------

MINI_BUTTON = "button.mini-launch"
SEQUENCE_BUTTON = "dialog.compare-dialog[open] .compare-transport button.primary"


def click_mini_button(pid: int, main: str, button: tuple[int, int]) -> str:
    """Clicks the mini-recorder button of "main" and answers the mini window, made active."""
    xdotool("mousemove", "--window", main, str(button[0]), str(button[1]), "click", "1")
    mini = visible_window(pid, MINI_TITLE)
    xdotool("windowactivate", "--sync", mini)
    return mini


def click_sequence_button(pid: int, main: str, button: tuple[int, int]) -> float:
    """Clicks the comparison's sequence button and answers the seconds until the program played."""
    xdotool("mousemove", "--window", main, str(button[0]), str(button[1]), "click", "1")
    if (began := wait_for_stream(pid, "sink-inputs", PLAYBACK_LIMIT)) is None:
        raise RuntimeError(f"nothing played within {PLAYBACK_LIMIT} s of the click on the sequence button")
    return began


@contextmanager
def automated_start(options: Options, template: Path | None = None) -> Iterator[tuple[Started, str, str, WebDriver]]:
    """A start that is not measured, driven through WebDriver: the program, its data folder
    (a copy of `template`, when given), the window of "main" and the driver."""
    with tempfile.TemporaryDirectory(prefix="tonwick-cpu-button-") as folder:
        if template is not None:
            shutil.copytree(template, folder, dirs_exist_ok=True)
        target = f"127.0.0.1:{free_port()}"
        environment = dict(tonwick_environment(folder), TONWICK_ALLOW_AUTOMATION="1", WEBKIT_INSPECTOR_SERVER=target)
        with Started(tonwick_command(options.program), environment) as program:
            program.wait_for_line(TONWICK_READY)
            main = visible_window(program.pid, MAIN_TITLE)
            xdotool("windowactivate", "--sync", main)
            driver = WebDriver(target)
            try:
                yield program, folder, main, driver
            finally:
                driver.close()


def button_place(driver: WebDriver, main: str, selector: str, limit: float = 60) -> tuple[int, int]:
    """The centre of the page's enabled button in the window of "main", once there is one."""
    deadline, place = time.monotonic() + limit, None
    while (place := driver.execute(button_script(selector))) is None and time.monotonic() < deadline:
        time.sleep(0.2)
    if place is None:
        raise RuntimeError(f"the main page shows no enabled {selector!r}")
    return page_to_window(main, place)


def find_mini_button(options: Options) -> tuple[int, int]:
    """The mini-recorder button, checked by clicking it."""
    with automated_start(options) as (program, _, main, driver):
        button = button_place(driver, main, MINI_BUTTON)
        click_mini_button(program.pid, main, button)
    return button


def find_sequence_button(options: Options, template: Path) -> tuple[int, int]:
    """The comparison dialog's sequence button, with the comparison of the library's playable
    takes open, checked by the playback its click starts."""
    with automated_start(options, template) as (program, folder, main, driver):
        open_comparison(folder, options)
        button = button_place(driver, main, SEQUENCE_BUTTON)
        click_sequence_button(program.pid, main, button)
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


def measure_recording(program: Started, folder: str, options: Options) -> Sample:
    """Space held down while measuring, then the wait for the take to be saved."""
    before = library_takes(folder)
    xdotool("keydown", "space")
    try:
        capture_after = wait_for_stream(program.pid, "source-outputs", CAPTURE_LIMIT)
        percent, load = cpu_percent(program.pid, options.seconds), load_average()
    finally:
        xdotool("keyup", "space")
    saved, waited = wait_for_saved_take(folder, before, options.save_limit)
    return Sample(percent, load, capture_after, saved, waited, [] if saved == 1 else list(program.last_lines)[-5:])


def measure_sequence(program: Started, main: str, options: Options) -> Sample:
    """The comparison's sequence started by a click, measured once it plays."""
    began = click_sequence_button(program.pid, main, options.compare_button)
    percent, load = cpu_percent(program.pid, options.seconds), load_average()
    played_on = wait_for_stream(program.pid, "sink-inputs", TAKE_CHANGE_LIMIT) is not None
    return Sample(percent, load, playback_after=began, played_on=played_on)


def run_case(case: Case, templates: dict[int, Path], options: Options) -> Sample:
    with tempfile.TemporaryDirectory(prefix="tonwick-cpu-") as folder:
        program, ready, title = start_case(case, folder, templates, options)
        with program:
            program.wait_for_line(ready)
            window = visible_window(program.pid, title)
            xdotool("windowactivate", "--sync", window)
            if case.window == "mini" and not case.bare:
                click_mini_button(program.pid, window, options.mini_button)
            if case.activity.startswith("compare-"):
                open_comparison(folder, options)
            settle(program.pid, options)
            if case.bare or case.activity in ("idle", "compare-idle"):
                return Sample(cpu_percent(program.pid, options.seconds), load_average())
            if case.activity == "compare-playing":
                return measure_sequence(program, window, options)
            return measure_recording(program, folder, options)


def comparison_size(sizes: list[int]) -> int | None:
    """The library size of the comparison's cases: the smallest with enough takes to compare."""
    return min((takes for takes in sizes if takes >= COMPARED_TAKES), default=None)


def groups_of(case: Case, sizes: list[int]) -> set[str]:
    """The groups of --cases that measure the case, as itself or as what another is compared with."""
    if case.activity == "pitch":
        return {"pitch"}
    if case.activity.startswith("compare-"):
        return {"compare"}
    groups = {"idle" if case.activity in ("idle", "polling") else "recording"}
    if case.bare or case.window != "main":
        return groups
    if case.activity == "recording" and case.takes == min(sizes):
        groups.add("pitch")
    if case.takes == comparison_size(sizes):
        groups.add("compare")
    return groups


def cases_of(windows: list[str], sizes: list[int], groups: set[str]) -> list[Case]:
    """Each baseline followed by the program's cases that are compared with it, those of `groups`."""
    compared = comparison_size(sizes)

    def baselines(window: str, activity: str) -> list[Case]:
        return [Case(window, activity, None)] + ([Case(window, "polling", None)] if activity == "idle" else [])

    def program_cases(window: str, activity: str) -> list[Case]:
        cases = [Case(window, activity, takes) for takes in sizes]
        if window != "main":
            return cases
        if activity == "recording":
            cases.append(Case(window, "pitch", min(sizes)))
        if compared is not None:
            cases.append(Case(window, f"compare-{'idle' if activity == 'idle' else 'playing'}", compared))
        return cases

    return [case for window in windows for activity in ("idle", "recording")
            for case in baselines(window, activity) + program_cases(window, activity)
            if groups & groups_of(case, sizes)]


def write_templates(sizes: list[int], parent: Path, writer: Path) -> dict[int, Path]:
    """The libraries of `sizes` beyond 0 takes; the comparison's has its playable takes."""
    templates = {}
    for takes in sizes:
        if takes > 0:
            templates[takes] = parent / f"takes-{takes}"
            playable = [str(COMPARED_TAKES)] if takes == comparison_size(sizes) else []
            subprocess.run([str(writer), str(templates[takes]), str(takes), *playable], check=True)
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
    if case.activity == "compare-idle":
        return Case(case.window, "idle", case.takes), f"{case.window} idle", COMPARE_IDLE_AIM
    if case.activity == "compare-playing":
        return Case(case.window, "recording", case.takes), f"{case.window} recording", None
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


def activity_text(sample: Sample) -> str:
    """What a recording or a sequence did around its figure."""
    if sample.saved is not None:
        return f", {capture_text(sample)}, {sample.saved} take(s) saved {sample.saved_after:.1f} s after keyup"
    if sample.playback_after is not None:
        ended = "" if sample.played_on else ", no longer playing at the end"
        return f", playback began {sample.playback_after:.1f} s after the click{ended}"
    return ""


def report(cases: list[Case], samples: dict[Case, list[Sample]], options: Options) -> None:
    print(f"\nmedians over the rounds; each figure {options.seconds:g} s of the program and every process it started, "
          "as % of one core; load: the median 1-minute load average at the figures' ends")
    print_table([table_row(case, samples) for case in cases])
    warnings = [f"{case.label} with {case.takes:,} takes, round {round_index + 1}: {sample.saved} takes saved, not 1, "
                f"{sample.saved_after:.0f} s after keyup; {capture_text(sample)}; "
                f"the program's last lines: {sample.last_lines}"
                for case in cases for round_index, sample in enumerate(samples[case])
                if sample.saved is not None and sample.saved != 1]
    warnings += [f"{case.label} with {case.takes:,} takes, round {round_index + 1}: the sequence no longer played "
                 f"when the measurement ended ({COMPARED_TAKES} five-second takes; --seconds {options.seconds:g})"
                 for case in cases for round_index, sample in enumerate(samples[case]) if sample.played_on is False]
    for warning in warnings:
        print(f"warning: {warning}")


def parse_options() -> tuple[argparse.Namespace, Options]:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", type=Path, default=TONWICK)
    parser.add_argument("--bare-program", type=Path, default=BARE_WINDOW)
    parser.add_argument("--mcp-program", type=Path, default=TWK_MCP)
    parser.add_argument("--writer", type=Path, default=LIBRARY_WRITER)
    parser.add_argument("--takes", default="0,1000,10000", help="library sizes, comma-separated")
    parser.add_argument("--windows", default="main,mini", help="main, mini or both")
    parser.add_argument("--cases", default=",".join(CASE_GROUPS),
                        help="groups of cases, comma-separated, each with its baselines: " + ", ".join(CASE_GROUPS))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10, help="length of each measurement")
    parser.add_argument("--settle", type=float, default=3, help="wait after the window shows, before measuring")
    parser.add_argument("--quiet-below", type=float, default=20,
                        help="after --settle, wait on until a second uses less than this %% of one core")
    parser.add_argument("--save-limit", type=float, default=120, help="longest wait for a held take to be saved")
    parser.add_argument("--mini-button", help="X,Y of the mini-recorder button in the window of main")
    parser.add_argument("--compare-button", help="X,Y of the comparison's sequence button in the window of main")
    arguments = parser.parse_args()
    unknown = set(arguments.cases.split(",")) - set(CASE_GROUPS)
    if unknown:
        parser.error(f"--cases: unknown {', '.join(sorted(unknown))}")
    return arguments, Options(seconds=arguments.seconds, settle=arguments.settle, quiet_below=arguments.quiet_below,
                              save_limit=arguments.save_limit, program=arguments.program,
                              bare_program=arguments.bare_program, mcp_program=arguments.mcp_program,
                              mini_button=point(arguments.mini_button), compare_button=point(arguments.compare_button))


def point(text: str | None) -> tuple[int, int] | None:
    return tuple(int(part) for part in text.split(",")) if text else None


def main() -> int:
    arguments, options = parse_options()
    if not require_display("program_cpu"):
        return 2
    sizes = [int(size) for size in arguments.takes.split(",")]
    windows = [window for window in arguments.windows.split(",") if window]
    groups = set(arguments.cases.split(","))
    if "compare" in groups and "main" in windows and comparison_size(sizes) is None:
        print(f"no library size of --takes has {COMPARED_TAKES} takes to compare: no comparison cases", flush=True)
    cases = cases_of(windows, sizes, groups)
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="tonwick-cpu-libraries-") as parent:
        templates = write_templates(sizes, Path(parent), arguments.writer)
        if any(case.window == "mini" and not case.bare for case in cases) and options.mini_button is None:
            options.mini_button = find_mini_button(options)
            print(f"mini-recorder button at {options.mini_button[0]},{options.mini_button[1]} in the window of main")
        if any(case.activity == "compare-playing" for case in cases) and options.compare_button is None:
            options.compare_button = find_sequence_button(options, templates[comparison_size(sizes)])
            print(f"sequence button at {options.compare_button[0]},{options.compare_button[1]} in the window of main")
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
                print(f"round {round_index + 1}/{arguments.rounds}  {case.label}{takes}: {sample.percent:.1f} % "
                      f"(load {sample.load:.2f}{activity_text(sample)})", flush=True)
    report(cases, samples, options)
    print(f"run time {time.monotonic() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
