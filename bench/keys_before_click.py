#!/usr/bin/env python3
"""Keys typed before a click, measured by hand (never run as a test).

The window's web engine hands key events to the page one at a time, each once
the page has taken the one before, while a click goes to the page at once: a
click made while typed keys still wait overtakes them. This measures, in the
real program (the release build) on a private X display, with xdotool typing
and clicking as a person does and WebDriver (TONWICK_ALLOW_AUTOMATION=1)
setting the page up and reading it:

  - per key: the page's time per key in six fields: the notes dialog's body
    and title, the note beside the recorder, the category manager's new name,
    a library row's tag input and the library's search. Keys are typed 1 ms apart, faster than the page takes
    them, so that its keydowns come as fast as it can take them: the time per
    key is the span from the first keydown to the last over their number. The
    script time is the time from a keydown to the end of its input event's
    handlers (the page's clock counts whole milliseconds). Each field is typed
    `--chars` characters at a time (fewer where the field holds fewer),
    `--rounds` times, the field emptied in between.
  - landing: 200 characters typed into the notes dialog's body at 10, 15 and
    30 ms a key (xdotool type --delay), its Save clicked at once after the last
    (xdotool click, the pointer already on the button): how many characters the
    saved note holds, read from the library file once every key has reached the
    page and the save is written; and how long the click took to reach the
    page (from xdotool's start to the page's mousedown, both on the wall clock).

Each runs quiet (the program free on every core) and busy (the program and the
web engine's processes pinned to cores 0 and 1, on each of which a busy loop
runs). The library has `--takes` takes (bench_write_library). Each figure is
printed with the 1-minute load average at its end, then tables of medians.

  DISPLAY=... bench/keys_before_click.py [--program build/release/Tonwick]
      [--modes quiet,busy] [--parts keys,landing] [--delays 10,15,30] [--rounds 3]
"""

import argparse
import json
import statistics
import subprocess
import tempfile
import time
from collections.abc import Iterator
from contextlib import ExitStack, contextmanager
from dataclasses import dataclass
from pathlib import Path

from program_runs import (LIBRARY_WRITER, TONWICK, TONWICK_READY, Started, WebDriver, button_script, free_port,
                          load_average, page_to_window, require_display, tonwick_command, tonwick_environment,
                          visible_window, xdotool)

MAIN_TITLE = "^Tonwick$"
BUSY_CORES = (0, 1)
LANDING_CHARS = 200
PAGE_LIMIT = 60  # longest wait for the page to show what is asked of it
ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789"

# The page's key clock: every keydown's time, the end of every input event's
# handlers, and the wall-clock time of the last button press.
KEY_CLOCK = """
if (!window.__benchKeys) {
  window.__benchKeys = [];
  window.__benchInputs = [];
  addEventListener('keydown', () => __benchKeys.push(performance.now()), true);
  addEventListener('input', () => __benchInputs.push(performance.now()));
  addEventListener('mousedown', () => (window.__benchPressed = Date.now()), true);
}
__benchKeys.length = 0;
__benchInputs.length = 0;
window.__benchPressed = 0;
return true;
"""


@dataclass(frozen=True)
class Field:
    name: str
    selector: str
    opening: tuple[str, ...]  # scripts run in turn, each until it answers true, to show the field


def click_script(selector: str) -> str:
    """Clicks the enabled element once there is one; answers whether it did."""
    return (f"const element = document.querySelector({json.dumps(selector)});"
            "if (!element || element.disabled) return false; element.click(); return true;")


CLOSE_DIALOG = "document.querySelector('dialog[open] .dialog-toolbar button')?.click(); return true;"
OPEN_NOTES = ("if (document.querySelector('dialog[open] .memos')) return true;"
              "const button = document.querySelector('button.empty-memo, .practice-text-head > button.icon-button');"
              "if (!button) return false; button.click(); return true;")
NEW_NOTE = ("const button = document.querySelector('.memos .new-memo, .memos .memo-empty button.primary');"
            "if (!button || button.disabled) return false;"
            "window.__benchNotes = document.querySelectorAll('.memo-list button').length;"
            "button.click(); return true;")
NOTE_SHOWN = ("return document.querySelectorAll('.memo-list button').length > window.__benchNotes"
              " && document.querySelector('.memo-editor textarea')?.value === '';")

FIELDS = (
    Field("notes: body", ".memo-editor textarea", (OPEN_NOTES, NEW_NOTE, NOTE_SHOWN)),
    Field("notes: title", ".memo-editor input", (OPEN_NOTES,)),
    # "Use this memo" closes the dialog and shows the note beside the recorder.
    Field("practice memo", ".practice-text textarea.memo-text",
          (OPEN_NOTES, click_script(".memo-actions button:not(.primary)"))),
    Field("category name", ".category-add input",
          (click_script(".filter-buttons .filter-control:not(.date)"), click_script(".filter-popover .manage-link"))),
    Field("tag input", ".mac-recording .tag-entry", (CLOSE_DIALOG,)),
    Field("search", ".search-field input", (CLOSE_DIALOG,)),
)
NOTES = FIELDS[0]
SAVE_NOTE = ".memo-actions button.primary"


@dataclass
class Page:
    program: Started
    folder: str
    main: str
    driver: WebDriver

    def until(self, script: str, what: str, limit: float = PAGE_LIMIT):
        """Runs `script` in the page until it answers something true, which is answered."""
        deadline = time.monotonic() + limit
        while not (answer := self.driver.execute(script)):
            if time.monotonic() > deadline:
                raise RuntimeError(f"the page did not show {what} within {limit:g} s")
            time.sleep(0.05)
        return answer

    def show(self, field: Field) -> None:
        for script in field.opening:
            self.until(script, field.name)
        self.until(f"return !!document.querySelector({json.dumps(field.selector)});", field.name)

    def focus(self, field: Field) -> int:
        """Empties the field and gives it the keyboard focus; answers how many characters it takes."""
        xdotool("windowactivate", "--sync", self.main)
        return self.until(f"""
const field = document.querySelector({json.dumps(field.selector)});
if (!field) return 0;
field.value = '';
field.dispatchEvent(new Event('input', {{ bubbles: true }}));
field.focus();
return document.activeElement === field && (field.maxLength > 0 ? field.maxLength : 100000);
""", f"{field.name} focused")

    def keys_seen(self, count: int) -> list[list[float]]:
        """The page's keydown and input times, once it has seen `count` keydowns."""
        return self.until(f"return __benchKeys.length >= {count} && [__benchKeys, __benchInputs];",
                          f"{count} keydowns", limit=120)


@contextmanager
def busy_loops(mode: str) -> Iterator[None]:
    """In the busy mode, a busy loop on each of BUSY_CORES."""
    loops = []
    if mode == "busy":
        loops = [subprocess.Popen(["taskset", "-c", str(core), "sh", "-c", "while :; do :; done"])
                 for core in BUSY_CORES]
    try:
        yield
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()


@contextmanager
def started(options: argparse.Namespace, mode: str) -> Iterator[Page]:
    """The program in a data folder of its own with `--takes` takes, driven through WebDriver."""
    with ExitStack() as stack:
        folder = stack.enter_context(tempfile.TemporaryDirectory(prefix="tonwick-keys-"))
        if options.takes > 0:
            subprocess.run([str(options.writer), folder, str(options.takes)], check=True, stdout=subprocess.DEVNULL)
        target = f"127.0.0.1:{free_port()}"
        environment = dict(tonwick_environment(folder), TONWICK_ALLOW_AUTOMATION="1", WEBKIT_INSPECTOR_SERVER=target)
        command = tonwick_command(options.program)
        if mode == "busy":
            command = ["taskset", "-c", ",".join(map(str, BUSY_CORES)), *command]
        stack.enter_context(busy_loops(mode))
        program = stack.enter_context(Started(command, environment))
        program.wait_for_line(TONWICK_READY)
        main = visible_window(program.pid, MAIN_TITLE)
        xdotool("windowactivate", "--sync", main)
        driver = WebDriver(target)
        stack.callback(driver.close)
        yield Page(program, folder, main, driver)


def text_of(length: int) -> str:
    return (ALPHABET * (length // len(ALPHABET) + 1))[:length]


def per_key(page: Page, field: Field, chars: int) -> tuple[float, list[float]]:
    """One round of a field: the page's ms per key and the script ms of each key."""
    count = min(chars, page.focus(field))
    page.driver.execute(KEY_CLOCK)
    xdotool("type", "--delay", "1", text_of(count))
    keys, inputs = page.keys_seen(count)
    return (keys[-1] - keys[0]) / (len(keys) - 1), [end - key for key, end in zip(keys, inputs)]


def saved_note(folder: str, note: str) -> dict:
    library = json.loads((Path(folder) / "Tonwick" / "library.json").read_text())
    return next((memo for memo in library.get("memos", []) if memo.get("id") == note), {})


def landing(page: Page, delay: int) -> tuple[int, float]:
    """Characters of LANDING_CHARS typed `delay` ms apart that a click on Save at once saved,
    and the ms the click took to reach the page."""
    page.show(NOTES)
    page.focus(NOTES)
    note = page.driver.execute("return document.querySelector('.memo-list button.chosen')?.dataset.memo;")
    revision = saved_note(page.folder, note).get("revision")
    x, y = page_to_window(page.main, page.until(button_script(SAVE_NOTE), "an enabled Save"))
    page.driver.execute(KEY_CLOCK)
    xdotool("mousemove", "--window", page.main, str(x), str(y))
    text = text_of(LANDING_CHARS)
    xdotool("type", "--delay", str(delay), text)
    clicked = time.time() * 1000
    xdotool("click", "1")
    page.keys_seen(LANDING_CHARS)
    pressed = page.until("return window.__benchPressed;", "the click")
    deadline = time.monotonic() + PAGE_LIMIT
    while (saved := saved_note(page.folder, note)).get("revision") == revision:
        if time.monotonic() > deadline:
            raise RuntimeError("the click on Save saved nothing")
        time.sleep(0.1)
    body = saved.get("body", "")
    if not text.startswith(body):
        raise RuntimeError(f"the saved note is not what was typed: {body!r}")
    return len(body), pressed - clicked


def measure_keys(options: argparse.Namespace, mode: str) -> dict[str, tuple[float, float]]:
    """Per field: the median ms per key and the median script ms per key."""
    found = {}
    with started(options, mode) as page:
        for field in FIELDS:
            if field.name == "tag input" and options.takes == 0:
                continue
            page.show(field)
            spans, scripts = [], []
            for _ in range(options.rounds):
                span, script = per_key(page, field, options.chars)
                spans.append(span)
                scripts.extend(script)
            found[field.name] = (statistics.median(spans), statistics.median(scripts))
            span, script = found[field.name]
            print(f"{mode:5} {field.name:14} {span:6.1f} ms a key, script {script:4.1f} ms"
                  f"  (rounds: {', '.join(f'{span:.1f}' for span in spans)}; load {load_average():.2f})", flush=True)
    return found


def measure_landing(options: argparse.Namespace, mode: str) -> dict[int, list[tuple[int, float]]]:
    """Per delay: the characters saved and the click's ms to the page, of each round."""
    landed = {delay: [] for delay in options.delays}
    with started(options, mode) as page:
        for _ in range(options.rounds):
            for delay in options.delays:
                saved, waited = landing(page, delay)
                landed[delay].append((saved, waited))
                print(f"{mode:5} {delay:3} ms a key: {saved:3} of {LANDING_CHARS} saved, the click reached the page"
                      f" after {waited:4.0f} ms  (load {load_average():.2f})", flush=True)
    return landed


def landing_cell(rounds: list[tuple[int, float]]) -> str:
    saved = [count for count, _ in rounds]
    waited = statistics.median(ms for _, ms in rounds)
    return f"{statistics.median(saved):.0f} ({', '.join(map(str, saved))}); {waited:.0f} ms"


def print_table(header: list[str], rows: list[list[str]]) -> None:
    widths = [max(len(row[column]) for row in [header, *rows]) for column in range(len(header))]
    for row in [header, *rows]:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())


def parse_options() -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", type=Path, default=TONWICK)
    parser.add_argument("--writer", type=Path, default=LIBRARY_WRITER)
    parser.add_argument("--takes", type=int, default=100, help="takes in the library")
    parser.add_argument("--modes", default="quiet,busy", help="quiet, busy or both")
    parser.add_argument("--parts", default="keys,landing", help="keys, landing or both")
    parser.add_argument("--delays", default="10,15,30", help="ms between typed keys, comma-separated")
    parser.add_argument("--chars", type=int, default=24, help="characters a round of the per-key measurement types")
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    options.modes = options.modes.split(",")
    options.parts = options.parts.split(",")
    options.delays = [int(delay) for delay in options.delays.split(",")]
    return options


def main() -> int:
    if not require_display("keys_before_click"):
        return 2
    options = parse_options()
    keys = {mode: measure_keys(options, mode) for mode in options.modes} if "keys" in options.parts else {}
    landed = {mode: measure_landing(options, mode) for mode in options.modes} if "landing" in options.parts else {}
    print(f"\n{options.program}, {options.takes} takes; medians of {options.rounds} rounds")
    if keys:
        names = list(next(iter(keys.values())))
        print_table(["field", *(f"{mode}: ms a key (script)" for mode in keys)],
                    [[name, *(f"{keys[mode][name][0]:.1f} ({keys[mode][name][1]:.1f})" for mode in keys)]
                     for name in names])
    if landed:
        print()
        print_table(["ms a key", *(f"{mode}: saved of {LANDING_CHARS} (rounds); click to page" for mode in landed)],
                    [[str(delay), *(landing_cell(landed[mode][delay]) for mode in landed)] for delay in options.delays])
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
