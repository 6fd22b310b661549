// The real desktop program Tonwick on the private X display of scripts/x-session,
// started on a library file that it cannot read. What the user is told is read
// as a screen reader reads it: over AT-SPI, on a session bus of the test's own
// whose accessibility bus the desktop's own launcher starts (accessible-windows.py);
// the test's own runtime folder keeps that bus apart from any other on the
// display. The dialog is closed with the keyboard.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { eachOf, endProcessesWith, eventually, removeDataFolder } from './support.js';
import { typeInto, visibleWindow } from './x11.js';

const program = process.env.TONWICK_PROGRAM;
if (!program) throw new Error('TONWICK_PROGRAM must name the program');
const displayMissing = !process.env.DISPLAY && process.env.TONWICK_REQUIRE_DISPLAY !== '1';
const skip = displayMissing && 'no X display (run scripts/test, or start scripts/x-session and export its env)';

const run = promisify(execFile);
const accessibleWindowsScript = fileURLToPath(new URL('accessible-windows.py', import.meta.url));
const leakSuppressions = fileURLToPath(new URL('program-leaks.supp', import.meta.url));

const folders = [];

after(() => eachOf(folders.map((folder) => () => removeDataFolder(folder)), 'cleaning up after the programs'));

// A session bus of the test's own, with a runtime folder of its own, in which
// the desktop's service files start the accessibility bus when asked; it and
// all it started end with the test.
async function sessionBus(t, folder) {
  const runtime = join(folder, 'runtime');
  await mkdir(runtime, { mode: 0o700 });
  const environment = { ...process.env, XDG_RUNTIME_DIR: runtime };
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
    env: environment,
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  t.after(() => endProcessesWith(`XDG_RUNTIME_DIR=${runtime}`));
  const lines = createInterface({ input: daemon.stdout });
  for await (const line of lines) return { ...environment, DBUS_SESSION_BUS_ADDRESS: line.trim() };
  throw new Error('dbus-daemon printed no address');
}

// The windows of process `pid` as AT-SPI shows them: [{role, name, showing, texts}].
async function accessibleWindows(pid, session) {
  const { stdout } = await run('/usr/bin/python3', [accessibleWindowsScript, String(pid)], { env: session });
  return JSON.parse(stdout);
}

function startTonwick(folder, session) {
  const child = spawn(program, [], {
    env: { ...session, LOCALAPPDATA: folder, LSAN_OPTIONS: `suppressions=${leakSuppressions}:print_suppressions=0` },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => {
    stderr += text;
    process.stderr.write(text);
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal, stderr })));
  return { pid: child.pid, exited, running: () => child.exitCode === null && child.signalCode === null };
}

const unreadableLibraries = [
  { kind: 'a setting of the wrong kind', text: '{\n  "schema": 1,\n  "language": 5\n}' },
  { kind: 'a cut-off file', text: '{\n  "schema": 1,\n  "recordings": [\n    {"id": "a", "title": "Inter' },
];

for (const { kind, text } of unreadableLibraries) {
  test(`a library with ${kind}: an error dialog names the file and the reader's message; closing it ends the program and the file stays as it was`, { skip }, async (t) => {
    const folder = await mkdtemp(join(tmpdir(), 'tonwick-e2e-library-failure-'));
    folders.push(folder);
    const libraryFile = join(folder, 'Tonwick', 'library.json');
    await mkdir(join(folder, 'Tonwick'), { recursive: true });
    await writeFile(libraryFile, text);
    const session = await sessionBus(t, folder);

    const tonwick = startTonwick(folder, session);
    let dialog;
    await eventually(async () => {
      if (!tonwick.running()) throw new Error('the program ended without telling the user');
      const windows = await accessibleWindows(tonwick.pid, session);
      dialog = windows.find((window) => window.showing && window.texts.includes('Tonwick could not read its library'));
      return dialog !== undefined;
    }, 'the error dialog to show');
    assert.equal(dialog.role, 'alert');
    const details = dialog.texts.find((line) => line.startsWith('The library file '));
    assert.ok(details, `the dialog's texts: ${JSON.stringify(dialog.texts)}`);
    assert.ok(details.includes(`The library file ${libraryFile} could not be read:`), details);
    assert.ok(dialog.texts.includes('Close'), 'a Close button');
    assert.ok(tonwick.running(), 'the program waits for the user');
    assert.equal(await readFile(libraryFile, 'utf8'), text);

    let window;
    await eventually(async () => (window = await visibleWindow(tonwick.pid, 'Tonwick')) !== undefined, 'the dialog to be mapped');
    await typeInto(window, 'Return');
    const { code, signal, stderr } = await tonwick.exited;
    assert.deepEqual({ code, signal }, { code: 1, signal: null });
    const reason = /^Failed to setup app: library_read_failed: (.+ at line \d+ column \d+)$/m.exec(stderr);
    assert.ok(reason, `standard error keeps its line: ${stderr}`);
    assert.ok(details.includes(`\n\n${reason[1]}\n\n`), `the dialog gives the reader's message "${reason[1]}": ${details}`);
    assert.equal(await readFile(libraryFile, 'utf8'), text, 'the library file is left as it was');
  });
}
