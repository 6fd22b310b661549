// The library panel in the real desktop program Tonwick, on the private X
// display of scripts/x-session and the sound server of scripts/pulse-daemon:
// a take held with Space shows at the top of the list, and a rename typed in
// the list reaches the library file. The page is read and its controls
// clicked through WebDriver (webdriver.js); keys come from the X server.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { eventually } from './support.js';
import { Driver, automationAddress, automationEnv } from './webdriver.js';
import { activate, keyDown, keyUp, typeInto, visibleWindow } from './x11.js';

const program = process.env.TONWICK_PROGRAM;
if (!program) throw new Error('TONWICK_PROGRAM must name the program');
const displayMissing = !process.env.DISPLAY && process.env.TONWICK_REQUIRE_DISPLAY !== '1';
const skip = displayMissing && 'no X display (run scripts/test, or start scripts/x-session and export its env)';

const cleanups = [];
after(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
});

// Tonwick in a data folder of its own, with a WebDriver session on its page "main".
async function startDriven() {
  const folder = await mkdtemp(join(tmpdir(), 'tonwick-e2e-library-'));
  cleanups.push(() => rm(folder, { recursive: true, force: true }));
  const address = await automationAddress();
  const leakSuppressions = fileURLToPath(new URL('program-leaks.supp', import.meta.url));
  const child = spawn(program, [], {
    env: {
      ...process.env,
      ...automationEnv(address),
      LOCALAPPDATA: folder,
      LSAN_OPTIONS: `suppressions=${leakSuppressions}:print_suppressions=0`,
    },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  cleanups.push(async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    await exited;
  });
  let main;
  await eventually(async () => (main = await visibleWindow(child.pid, 'Tonwick')) !== undefined, '"main" to show');
  const driver = await Driver.attach(address);
  cleanups.push(() => driver.stop());
  await driver.switchToPage('return window.__TONWICK_SHELL__?.label === "main";', '"main"\'s page');
  const stop = async () => {
    child.kill('SIGTERM');
    return exited;
  };
  return { folder, main, driver, stop };
}

// The takes of the library file, as the program last saved it.
async function savedTakes(folder) {
  const library = await readFile(join(folder, 'Tonwick', 'library.json'), 'utf8').catch(() => '{}');
  return JSON.parse(library).recordings ?? [];
}

const firstRow = (driver) =>
  driver.execute(`
    const row = document.querySelector('.library-panel .mac-recording');
    return row && { take: row.dataset.take, name: row.querySelector('.recording-name')?.textContent.trim() };
  `);

test('a take held with Space shows at the top of the library, and a rename in the list is saved in "library.json"', { skip }, async () => {
  const { folder, main, driver, stop } = await startDriven();
  const phase = () => driver.execute("return document.querySelector('[data-phase]')?.dataset.phase;");
  await eventually(async () => (await phase()) === 'idle', 'the record pad to be ready');
  await activate(main);
  await keyDown('space');
  try {
    await eventually(async () => (await phase()) === 'recording', 'the take to record');
  } finally {
    await keyUp('space');
  }
  await eventually(async () => (await savedTakes(folder)).length === 1, 'the take to be saved');
  const [saved] = await savedTakes(folder);
  await eventually(async () => (await firstRow(driver))?.take === saved.id, 'the take at the top of the list');

  // The row's menu, Rename, and the new title typed on the keyboard.
  await driver.click(`.mac-recording[data-take="${saved.id}"] .row-more`);
  await eventually(() => driver.isEnabled('.row-menu [role="menuitem"]'), 'the row menu');
  // Play, Reflection, Rename: the third item.
  await driver.click('.row-menu button[role="menuitem"]:nth-of-type(3)');
  await eventually(() => driver.execute("return document.activeElement?.classList.contains('row-rename') === true;"), 'the rename field to take the focus');
  await typeInto(main, 'ctrl+a', 'W', 'a', 'r', 'm', 'space', 'u', 'p', 'Return');
  await eventually(async () => (await savedTakes(folder))[0]?.title === 'Warm up', 'the new title in library.json');
  await eventually(async () => (await firstRow(driver))?.name === 'Warm up', 'the list to show the new title');
  assert.deepEqual(await stop(), { code: 0, signal: null });
});
