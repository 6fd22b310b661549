"""Starting and reading the programs that the by-hand benchmarks measure:
Tonwick and the bare window (bench/bare_window.cpp), with /proc for CPU time
and memory, xdotool for their windows and WebDriver for the page of a start
that allows automation. Used by program_cpu.py, program_start.py and
keys_before_click.py; never run as a test."""

import json
import os
import queue
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request
from collections import deque
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TONWICK = ROOT / "build/release/Tonwick"
BARE_WINDOW = ROOT / "build/release/bench/bare_window"
LIBRARY_WRITER = ROOT / "build/release/bench/bench_write_library"
TWK_MCP = ROOT / "build/release/twk-mcp"

TONWICK_READY = "Tonwick: first overview answered"
BARE_READY = "bare_window: load finished"
TICKS = os.sysconf("SC_CLK_TCK")
PAGE_SIZE_KIB = os.sysconf("SC_PAGE_SIZE") // 1024


def load_average() -> float:
    """The 1-minute load average."""
    return float(Path("/proc/loadavg").read_text().split()[0])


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


def cpu_percent(root: int, seconds: float) -> float:
    """CPU time of the process and its descendants over `seconds` of wall time, in % of one core."""
    pids = family(root)
    before, started = cpu_seconds(pids), time.monotonic()
    time.sleep(seconds)
    return 100 * (cpu_seconds(pids) - before) / (time.monotonic() - started)


def resident_mib(pids: list[int]) -> float:
    """The summed resident memory of the processes (shared pages count once per process)."""
    pages = 0
    for pid in pids:
        try:
            pages += int(Path(f"/proc/{pid}/statm").read_text().split()[1])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return pages * PAGE_SIZE_KIB / 1024


def tonwick_command(program: Path = TONWICK) -> list[str]:
    return [str(program)]


def tonwick_environment(data_folder: str) -> dict[str, str]:
    return dict(os.environ, LOCALAPPDATA=data_folder, TONWICK_TRACE_STARTUP="1")


def bare_command(mode: str, data_folder: str, mini: bool = False, program: Path = BARE_WINDOW) -> list[str]:
    """The bare window with its web storage in `data_folder`, as Tonwick keeps its own."""
    return [str(program), mode, f"--data-folder={data_folder}"] + (["--mini"] if mini else [])


class Started:
    """A program started for a measurement, its standard error read on a thread
    (so that it never blocks on a full pipe); ended with SIGTERM."""

    def __init__(self, command: list[str], environment: dict[str, str] | None = None):
        self.started_at = time.monotonic()
        self.process = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.pid = self.process.pid
        self.lines: queue.Queue[tuple[float, str]] = queue.Queue()
        self.last_lines: deque[str] = deque(maxlen=20)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self) -> None:
        for line in self.process.stderr:
            self.last_lines.append(line.rstrip())
            self.lines.put((time.monotonic(), line))

    def wait_for_line(self, prefix: str, limit: float = 120) -> float:
        """Seconds from the start to the first line of standard error that starts with `prefix`."""
        deadline = time.monotonic() + limit
        while (left := deadline - time.monotonic()) > 0:
            try:
                at, line = self.lines.get(timeout=min(left, 0.5))
            except queue.Empty:
                if self.process.poll() is not None and not self.reader.is_alive():
                    break
                continue
            if line.startswith(prefix):
                return at - self.started_at
        raise RuntimeError(f"no line {prefix!r} from {self.process.args[0]} (exit {self.process.poll()}); "
                           f"its last lines: {list(self.last_lines)}")

    def stop(self) -> None:
        """SIGTERM, then SIGKILL to whatever of its family is left after 30 s."""
        pids = family(self.pid)
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            self.process.wait()
        self.reader.join(timeout=5)

    def __enter__(self) -> "Started":
        return self

    def __exit__(self, *_) -> None:
        self.stop()


def xdotool(*arguments: str) -> list[str]:
    """xdotool's words of output; none when a search finds nothing."""
    done = subprocess.run(["xdotool", *arguments], capture_output=True, text=True)
    if done.returncode not in (0, 1):
        raise RuntimeError(f"xdotool {' '.join(arguments)}: {done.stderr.strip()}")
    return done.stdout.split()


def visible_window(pid: int, title: str, limit: float = 30) -> str:
    """The id of the visible window of the process whose title matches `title` (a regular expression)."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if found := xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", title):
            return found[0]
        time.sleep(0.1)
    raise RuntimeError(f"no visible window {title!r} of process {pid}")


def require_display(name: str) -> bool:
    if "DISPLAY" in os.environ:
        return True
    print(f"{name}: DISPLAY is not set (scripts/x-session start DIR; eval \"$(scripts/x-session env DIR)\")",
          file=sys.stderr)
    return False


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


def button_script(selector: str) -> str:
    """The script that answers the centre of the enabled button, with the page's size and scale."""
    return f"""
const button = document.querySelector({json.dumps(selector)});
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
