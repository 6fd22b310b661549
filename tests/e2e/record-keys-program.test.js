// The record key of the real desktop program Tonwick when its window loses the
// focus while Space holds a take, on the private X display of scripts/x-session
// (Xvfb with openbox) and the sound server of scripts/pulse-daemon. Keys come
// from the X server with its auto-repeat (xdotool); the other window is a plain
// X client; takes are read from the library file. The key let go in another
// window never reaches the web engine as released, so it calls the first press
// after coming back a repeat: the page must still take it for a press.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { elementCentre, recordsSound, savedTakes, skip, startDriven } from './driven-program.js';
import { eventually } from './support.js';
import { activate, click, keyDown, keyUp, minimize, pointAt, visibleWindow, windowsOf } from './x11.js';

const phase = (driver) => driver.execute("return document.querySelector('[data-phase]')?.dataset.phase;");
const takesSaved = (folder, count) =>
  eventually(async () => (await savedTakes(folder)).length === count, `take ${count} to be saved`);

// Another application's window; it takes the focus when it shows, and when activated.
async function otherWindow(t) {
  const title = `other-application-${process.pid}`;
  const child = spawn('xlogo', ['-title', title], { stdio: 'ignore' });
  t.after(() => child.kill());
  let window;
  await eventually(async () => (window = (await windowsOf(undefined, title, { visible: true }))[0]) !== undefined, 'the other window');
  return window;
}

// Holds Space in the active window until take number `count` records sound, runs `meanwhile`, then lets go.
async function holdSpace(driver, count, meanwhile = async () => {}) {
  await keyDown('space');
  try {
    await eventually(() => recordsSound(driver), `take ${count} to record sound`);
    await meanwhile();
  } finally {
    await keyUp('space');
  }
}

// One take held with Space; it is the library's take number `count`.
async function spaceTake(driver, folder, count) {
  await holdSpace(driver, count);
  await takesSaved(folder, count);
}

// Back in `window` as a user comes back: the window made active, then a click on a spot where no control is.
async function comeBack(driver, window, emptySpot) {
  await activate(window);
  const { x, y } = await elementCentre(driver, window, emptySpot);
  await pointAt(window, x, y);
  await click();
}

async function readyMain(name) {
  const started = await startDriven(name);
  await eventually(async () => (await phase(started.driver)) === 'idle', 'the record pad to be ready');
  return started;
}

// Ways the focus leaves "main" while Space holds a take: each prepares, then answers the step that takes the focus.
const focusLosses = [
  ['in another window', async (t) => {
    const other = await otherWindow(t);
    return () => activate(other);
  }],
  ['while "main" is minimized', async (_, main) => () => minimize(main)],
];

for (const [where, prepare] of focusLosses) {
  test(`Space let go ${where}: back in "main", the next holds of Space record`, { skip }, async (t) => {
    const { folder, main, driver, stop } = await readyMain('record-keys');
    const loseFocus = await prepare(t, main);
    await activate(main);
    await holdSpace(driver, 1, async () => {
      await loseFocus();
      await takesSaved(folder, 1);
    });

    await comeBack(driver, main, '.recorder-status');
    await spaceTake(driver, folder, 2);
    await spaceTake(driver, folder, 3);
    assert.deepEqual(await stop(), { code: 0, signal: null });
  });
}

test('the mini window opened while Space holds a take in "main", and Space let go in another window: the next holds in the mini window record', { skip }, async (t) => {
  const { folder, main, driver, pid, stop } = await readyMain('record-keys-mini');
  const other = await otherWindow(t);
  await activate(main);
  let mini;
  await holdSpace(driver, 1, async () => {
    await driver.click('.mini-launch');
    await eventually(async () => (mini = await visibleWindow(pid, 'Tonwick Mini')) !== undefined, 'the mini window to show');
    await takesSaved(folder, 1);
  });
  await driver.switchToPage('return window.__TONWICK_SHELL__?.label === "mini";', 'the mini window\'s page');
  await eventually(() => driver.isEnabled('.mini-record'), 'the mini window\'s record button to be ready');

  await comeBack(driver, mini, '.mini-clock');
  await spaceTake(driver, folder, 2);
  await holdSpace(driver, 3, async () => {
    await activate(other);
    await takesSaved(folder, 3);
  });

  await comeBack(driver, mini, '.mini-clock');
  await spaceTake(driver, folder, 4);
  await spaceTake(driver, folder, 5);
  assert.deepEqual(await stop(), { code: 0, signal: null });
});
