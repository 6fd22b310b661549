// The real desktop program Tonwick driven through WebDriver on the private X
// display of scripts/x-session, in a data folder of its own.
import { after } from 'node:test';
import { spawn } from 'node:child_process';
import { mkdtemp, readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { eachOf, eventually, removeDataFolder, writeLibrary } from './support.js';
import { Driver, automationAddress, automationEnv } from './webdriver.js';
import { activate, click, keyDown, keyUp, pointAt, visibleWindow, windowSize } from './x11.js';

const program = process.env.TONWICK_PROGRAM;
if (!program) throw new Error('TONWICK_PROGRAM must name the program');
const displayMissing = !process.env.DISPLAY && process.env.TONWICK_REQUIRE_DISPLAY !== '1';
export const skip = displayMissing && 'no X display (run scripts/test, or start scripts/x-session and export its env)';

// Each runs even when one before it failed, so that no program is left running.
const cleanups = [];
after(() => eachOf(cleanups.reverse(), 'cleaning up after the driven programs'));

// Tonwick (or the program at `path`, with `args` and with `env` added to its
// environment) in a data folder of its own, which `prepare`(folder) may fill
// first, with a WebDriver session on its page "main". A program started hidden
// is shown by `reveal`({ folder, path, env }), which runs once it has been started.
// What the program writes to standard error goes to the test's, and `said()` answers it so far.
export async function startDriven(name, { path = program, env = {}, args = [], prepare, reveal } = {}) {
  const folder = await mkdtemp(join(tmpdir(), `tonwick-e2e-${name}-`));
  cleanups.push(() => removeDataFolder(folder));
  if (prepare) await prepare(folder);
  const address = await automationAddress();
  const leakSuppressions = fileURLToPath(new URL('program-leaks.supp', import.meta.url));
  const programEnv = {
    ...process.env,
    ...automationEnv(address),
    LOCALAPPDATA: folder,
    LSAN_OPTIONS: `suppressions=${leakSuppressions}:print_suppressions=0`,
    ...env,
  };
  const child = spawn(path, args, { env: programEnv, stdio: ['ignore', 'ignore', 'pipe'] });
  let errorOutput = '';
  child.stderr.on('data', (chunk) => {
    errorOutput += chunk;
    process.stderr.write(chunk);
  });
  const said = () => errorOutput;
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  cleanups.push(async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    await exited;
  });
  if (reveal) await reveal({ folder, path, env: programEnv });
  let main;
  await eventually(async () => (main = await visibleWindow(child.pid, 'Tonwick')) !== undefined, '"main" to show');
  const driver = await Driver.attach(address);
  cleanups.push(() => driver.stop());
  await driver.switchToPage('return window.__TONWICK_SHELL__?.label === "main";', '"main"\'s page');
  const stop = async () => {
    child.kill('SIGTERM');
    return exited;
  };
  return { folder, main, driver, stop, exited, pid: child.pid, address, said };
}

// Whether the driven program records a take with sound in it already. A take let
// go before its first sound came has nothing to save (the program says so), which
// a loaded machine makes likely just after the recording starts.
export async function recordsSound(driver) {
  const snapshot = await driver.execute(
    "return window.__TONWICK_SHELL__.invoke('live_snapshot', {}).then((answer) => answer.snapshot, () => null);",
  );
  return snapshot?.phase === 'recording' && snapshot.waveform.length > 0;
}

// The takes of the library file, as the program last saved it.
export async function savedTakes(folder) {
  const library = await readFile(join(folder, 'Tonwick', 'library.json'), 'utf8').catch(() => '{}');
  return JSON.parse(library).recordings ?? [];
}

// Where a point of the page lies in the window `main`: the page fills the
// window below the header bar, with any frame of the window the same on every side.
export async function pageInWindow(driver, main) {
  const [pageWidth, pageHeight, scale] = await driver.execute('return [innerWidth, innerHeight, devicePixelRatio];');
  const { width, height } = await windowSize(main);
  const frame = (width - pageWidth * scale) / 2;
  const top = height - pageHeight * scale - frame;
  return (x, y) => ({ x: Math.round(frame + x * scale), y: Math.round(top + y * scale) });
}

// The centre of the element `css` in the window `main` (for the pointer).
export async function elementCentre(driver, main, css) {
  const [x, y] = await driver.execute(
    `const box = document.querySelector(${JSON.stringify(css)}).getBoundingClientRect();
     return [box.left + box.width / 2, box.top + box.height / 2];`,
  );
  return (await pageInWindow(driver, main))(x, y);
}

// The real pointer on the centre of the element `css` of `window`, made active first.
export async function pointAtElement(driver, window, css) {
  await activate(window);
  const { x, y } = await elementCentre(driver, window, css);
  await pointAt(window, x, y);
}

// A click with the real pointer on the element `css` of `window`, made active first.
export async function pointerClick(driver, window, css) {
  await pointAtElement(driver, window, css);
  await click();
}

// "main" at rest in the mode at `modeIndex` of its mode switch (0 Hold & Loop, 1 Continuous).
export async function readyMain(name, modeIndex = 0) {
  const continuous = (folder) => writeLibrary(folder, { schema: 1, preferences: { default_mode: 'continuous' } });
  const started = await startDriven(name, { prepare: modeIndex === 1 ? continuous : undefined });
  const shown = () =>
    started.driver.execute(
      `return [document.querySelector('[data-phase]')?.dataset.phase,
               document.querySelectorAll('.mode-switch button')[${modeIndex}]?.getAttribute('aria-pressed')];`,
    );
  await eventually(async () => JSON.stringify(await shown()) === '["idle","true"]', 'the record pad to be ready');
  return started;
}

// The mini window shown and its page driven, its record button usable.
export async function openMini(driver, pid) {
  await driver.execute("return window.__TONWICK_SHELL__.invoke('floating_window', { action: 'show' });");
  return miniShown(driver, pid);
}

// The mini window, once it shows (whatever opened it), with its page driven and its record button usable.
export async function miniShown(driver, pid) {
  let mini;
  await eventually(async () => (mini = await visibleWindow(pid, 'Tonwick Mini')) !== undefined, 'the mini window to show');
  await driver.switchToPage('return window.__TONWICK_SHELL__?.label === "mini";', 'the mini window\'s page');
  await eventually(() => driver.isEnabled('.mini-record'), 'the mini window\'s record button to be ready');
  return mini;
}

export const focused = (driver, css) => driver.execute(`return document.activeElement === document.querySelector(${JSON.stringify(css)});`);

export const takesSaved = (folder, count) =>
  eventually(async () => (await savedTakes(folder)).length === count, `take ${count} to be saved`);

// Holds Space in the active window until take number `count` records sound, runs `meanwhile`, then lets go.
export async function holdSpace(driver, count, meanwhile = async () => {}) {
  await keyDown('space');
  try {
    await eventually(() => recordsSound(driver), `take ${count} to record sound`);
    await meanwhile();
  } finally {
    await keyUp('space');
  }
}
