// The record keys of the real desktop program Tonwick, on the private X display
// of scripts/x-session (Xvfb with openbox) and the sound server of
// scripts/pulse-daemon. Keys come from the X server with its auto-repeat
// (xdotool); the other window is a plain X client; takes are read from the
// library file. The key let go in another window never reaches the web engine
// as released, so it calls the first press after coming back a repeat: the page
// must still take it for a press. Enter held on a focused record button repeats
// on it, and Enter clicks a button on every press: the button acts once, and a
// record button that is disabled while its action runs has the focus back after.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { focused, holdSpace, openMini, pointerClick, readyMain, recordsSound, savedTakes, skip, takesSaved } from './driven-program.js';
import { eventually } from './support.js';
import { activate, keyDown, keyUp, minimize, typeInto, visibleWindow, windowsOf } from './x11.js';

// Another application's window; it takes the focus when it shows, and when activated.
async function otherWindow(t) {
  const title = `other-application-${process.pid}`;
  const child = spawn('xlogo', ['-title', title], { stdio: 'ignore' });
  t.after(() => child.kill());
  let window;
  await eventually(async () => (window = (await windowsOf(undefined, title, { visible: true }))[0]) !== undefined, 'the other window');
  return window;
}

// One take held with Space; it is the library's take number `count`.
async function spaceTake(driver, folder, count) {
  await holdSpace(driver, count);
  await takesSaved(folder, count);
}

// Back in `window` as a user comes back: the window made active, then a click on a spot where no control is.
async function comeBack(driver, window, emptySpot) {
  await pointerClick(driver, window, emptySpot);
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

// Tab pressed in `window` until `css` has the focus, as a keyboard user gets there.
async function tabTo(driver, window, css) {
  await driver.execute("window.__focusMoves = 0; addEventListener('focusin', () => window.__focusMoves++, true);");
  for (let presses = 0; !(await focused(driver, css)); presses++) {
    assert.ok(presses < 12, `Tab never reached ${css}`);
    await typeInto(window, 'Tab');
    await eventually(async () => (await driver.execute('return window.__focusMoves;')) > presses, 'the Tab to move the focus');
  }
}

// Counts, from now on, Enter's auto-repeats and the clicks of `css` that reach the page.
const watchEnter = (driver, css) =>
  driver.execute(`
    window.__enterRepeats = 0;
    window.__clicks = 0;
    addEventListener('keydown', (event) => event.key === 'Enter' && event.repeat && window.__enterRepeats++, true);
    addEventListener('click', (event) => event.target.closest(${JSON.stringify(css)}) && window.__clicks++, true);`);
const enterRepeats = (driver) => driver.execute('return window.__enterRepeats;');
const clicks = (driver) => driver.execute('return window.__clicks;');

// Enter held in the active window (about two seconds of the display's auto-repeat) once its take records sound.
async function holdEnter(driver, what) {
  const before = await enterRepeats(driver);
  await keyDown('Return');
  try {
    await eventually(() => recordsSound(driver), `${what} to record sound`);
    await eventually(async () => (await enterRepeats(driver)) >= before + 40, 'Enter\'s auto-repeats to reach the page');
  } finally {
    await keyUp('Return');
  }
}

const live = (driver) =>
  driver.execute("return window.__TONWICK_SHELL__.invoke('live_snapshot', {}).then((answer) => answer.snapshot);");

// Continuous, Enter held on the focused record button: the first press starts a take (in
// "main" the pad's key handler, in the mini window the button's own click) and the
// repeats click nothing; a tap of Enter ends the take.
const continuousWindows = [
  { name: 'main', window: '"main"', button: '#record-pad', errorLine: '.error-line', clicksOfPress: 0, open: async ({ main }) => main },
  {
    name: 'mini',
    window: 'the mini window',
    button: '.mini-record',
    errorLine: '.mini-error',
    clicksOfPress: 1,
    open: ({ driver, pid }) => openMini(driver, pid),
  },
];

for (const { name, window: where, button, errorLine, clicksOfPress, open } of continuousWindows) {
  test(`Continuous in ${where}: Enter held on the record button starts one take, and a tap of Enter ends it`, { skip }, async () => {
    const started = await readyMain(`record-keys-enter-${name}`, 1);
    const { folder, driver, stop } = started;
    const window = await open(started);
    await activate(window);
    await driver.execute(`document.querySelector(${JSON.stringify(button)}).focus();`);
    await eventually(() => focused(driver, button), 'the record button to have the focus');
    await watchEnter(driver, button);

    await holdEnter(driver, 'the take');
    // The page's record actions and this call take one lane: its answer follows every action the keys sent.
    assert.equal((await live(driver)).phase, 'recording', 'the take still records');
    assert.equal(await clicks(driver), clicksOfPress, 'the repeats clicked nothing');
    assert.deepEqual(await savedTakes(folder), []);

    await eventually(() => driver.isEnabled(button), 'the record button to be usable');
    assert.equal(await focused(driver, button), true, 'the record button has the focus');
    await typeInto(window, 'Return');
    await takesSaved(folder, 1);
    assert.notEqual((await live(driver)).phase, 'recording');
    assert.equal((await savedTakes(folder)).length, 1);
    assert.equal(await driver.execute(`return document.querySelector(${JSON.stringify(errorLine)}) === null;`), true, 'no error line');
    assert.deepEqual(await stop(), { code: 0, signal: null });
  });
}

test('Hold & Loop in the mini window: Tab to the record button, then each hold of Enter records a take', { skip }, async () => {
  const { folder, driver, pid, stop } = await readyMain('record-keys-mini-enter');
  const mini = await openMini(driver, pid);
  await activate(mini);
  await tabTo(driver, mini, '.mini-record');
  await watchEnter(driver, '.mini-record');
  for (const count of [1, 2, 3]) {
    await holdEnter(driver, `take ${count}`);
    await takesSaved(folder, count);
    // Disabled while the release ran, the button is the keyboard's again once usable.
    await eventually(() => driver.isEnabled('.mini-record'), 'the record button to be usable again');
    assert.equal(await focused(driver, '.mini-record'), true, `the record button has the focus after take ${count}`);
  }
  assert.equal(await clicks(driver), 0, 'no key clicked the button');
  assert.deepEqual(await stop(), { code: 0, signal: null });
});
