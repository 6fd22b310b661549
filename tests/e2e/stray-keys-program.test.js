// Keys held while the focus goes from one window of the real desktop program
// Tonwick to the other, on the private X display of scripts/x-session and the
// sound server of scripts/pulse-daemon. The keys come from the X server
// (xdotool), which repeats a held key in whichever window has the focus now:
// the other window's page gets presses of a key it never saw go down, and then
// its release. Such a key presses none of that page's controls and neither
// starts nor ends a take there: Space or Enter held on the mini window's
// record button while its Close is clicked with the pointer, then let go in
// "main" on its "Mini recorder", its monitor switch or its drop-down; Space held
// in "main" while the mini window is clicked; Enter held in "main" while the
// mini window, its record button focused, is made active.
// A tap of Shift, which stops no repeat, shows when the keys reach a page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { focused, miniShown, openMini, pointerClick, readyMain, recordsSound, skip, takesSaved } from './driven-program.js';
import { eventually } from './support.js';
import { activate, activeWindow, keyDown, keyUp, visibleWindow } from './x11.js';

const onMain = (driver) => driver.switchToPage('return window.__TONWICK_SHELL__?.label === "main";', '"main"\'s page');
const onMini = (driver) => driver.switchToPage('return window.__TONWICK_SHELL__?.label === "mini";', 'the mini window\'s page');
const invoke = (driver, command, args = {}) => driver.execute('return window.__TONWICK_SHELL__.invoke(arguments[0], arguments[1]);', command, args);
const miniClose = '.mini-header button:last-of-type';
const miniHidden = async (pid) => (await visibleWindow(pid, 'Tonwick Mini')) === undefined;

// Counts, from now on, the Shift releases that reach the driven page and the clicks that keys make there.
const watchPage = (driver) =>
  driver.execute(`
    window.__shiftUps = 0;
    window.__keyClicks = 0;
    addEventListener('keyup', (event) => event.key === 'Shift' && window.__shiftUps++, true);
    addEventListener('click', (event) => event.detail === 0 && window.__keyClicks++, true);`);
const keyClicks = (driver) => driver.execute('return window.__keyClicks;');

// A tap of Shift in the window with the focus, once the driven page has seen it (or `elsewhere` answers
// that the focus has gone from it).
async function shiftReaches(driver, what, elsewhere = async () => false) {
  const before = await driver.execute('return window.__shiftUps;');
  await keyDown('Shift_L');
  await keyUp('Shift_L');
  await eventually(async () => (await driver.execute('return window.__shiftUps;')) > before || (await elsewhere()), `Shift to reach ${what}`);
}

// The page's record actions and this call take one lane: its answer follows every action the keys sent.
const phase = async (driver) => (await invoke(driver, 'live_snapshot')).snapshot.phase;
const takeCount = async (driver) => (await invoke(driver, 'overview')).recordings.length;

// "main"'s controls that have its keyboard focus when the mini window closes, and what they show.
const shownBy = (css, attribute) => (driver) =>
  driver.execute(`return document.querySelector(${JSON.stringify(css)}).getAttribute(${JSON.stringify(attribute)});`);
const mainControls = [
  { name: '"Mini recorder", clicked with the pointer', css: '.mini-launch', byPointer: true, shows: async () => null },
  { name: 'the microphone monitor switch', css: 'button.mic-monitor-button', shows: shownBy('button.mic-monitor-button', 'aria-pressed') },
  { name: 'the panel position drop-down', css: '.memo-dock-toolbar .dropdown', shows: shownBy('.memo-dock-toolbar .dropdown', 'aria-expanded') },
];
const heldKeys = [
  ['Space', 'space'],
  ['Enter', 'Return'],
];

test('Space or Enter held on the mini window\'s record button and let go in "main" after a click on Close presses nothing in "main"', { skip }, async () => {
  const { folder, main, driver, pid, stop } = await readyMain('stray-keys-close');
  await watchPage(driver);
  let takes = 0;
  for (const { name, css, byPointer, shows } of mainControls) {
    for (const [keyName, key] of heldKeys) {
      const round = `${keyName} over ${name}`;
      await onMain(driver);
      const shownBefore = await shows(driver);
      if (byPointer) {
        await pointerClick(driver, main, css);
      } else {
        await driver.execute(`document.querySelector(${JSON.stringify(css)}).focus();`);
        await invoke(driver, 'floating_window', { action: 'show' });
      }
      const mini = await miniShown(driver, pid);
      await driver.execute("document.querySelector('.mini-record').focus();");
      await activate(mini);

      takes += 1;
      await keyDown(key);
      try {
        await eventually(() => recordsSound(driver), `${round}: the take to record sound`);
        await pointerClick(driver, mini, miniClose);
        await eventually(() => miniHidden(pid), `${round}: the mini window to hide`);
        await eventually(async () => (await activeWindow()) === main, `${round}: "main" to be active`);
        await onMain(driver);
        assert.equal(await focused(driver, css), true, `${round}: the control has "main"'s focus`);
        await eventually(() => driver.isEnabled(css), `${round}: the control to be usable`);
        await shiftReaches(driver, `"main" while ${keyName} is held`);
      } finally {
        await keyUp(key);
      }
      await shiftReaches(driver, `"main" after ${keyName} was let go`, async () => !(await miniHidden(pid)));

      assert.equal(await keyClicks(driver), 0, `${round}: the key pressed nothing`);
      assert.equal(await miniHidden(pid), true, `${round}: the mini window stays hidden`);
      assert.equal(await shows(driver), shownBefore, `${round}: the control shows what it showed`);
      assert.notEqual(await phase(driver), 'recording', `${round}: no take records`);
      await takesSaved(folder, takes);
    }
  }
  assert.equal(await takeCount(driver), takes, 'one take for each hold');
  assert.deepEqual(await stop(), { code: 0, signal: null });
});

// Ways into the mini window while a key held in "main" records there: the
// control of each window with the keyboard focus (none: the page), and how the user comes.
const intoMini = [
  {
    name: 'Space held on "main"\'s page, then a click on the mini window',
    key: 'space',
    focusMain: null,
    focusMini: null,
    come: (driver, mini) => pointerClick(driver, mini, '.mini-clock'),
  },
  {
    name: 'Enter held on "main"\'s record pad, then the mini window made active, its record button focused',
    key: 'Return',
    focusMain: '#record-pad',
    focusMini: '.mini-record',
    come: (_, mini) => activate(mini),
  },
];
const focusOn = (driver, css) => css && driver.execute(`document.querySelector(${JSON.stringify(css)}).focus();`);

for (const { name, key, focusMain, focusMini, come } of intoMini) {
  test(`${name}: the key let go there starts no take in the mini window`, { skip }, async () => {
    const { folder, main, driver, pid, stop } = await readyMain(`stray-keys-${key}`);
    const mini = await openMini(driver, pid);
    await watchPage(driver);
    await focusOn(driver, focusMini);
    await activate(main); // both windows shown, the mini window above
    await onMain(driver);
    await focusOn(driver, focusMain);

    await keyDown(key);
    try {
      await eventually(() => recordsSound(driver), 'the take to record sound');
      await onMini(driver);
      await come(driver, mini);
      await takesSaved(folder, 1);
      if (focusMini) assert.equal(await focused(driver, focusMini), true, 'the control has the mini window\'s focus');
      await shiftReaches(driver, 'the mini window while the key is held');
    } finally {
      await keyUp(key);
    }
    await shiftReaches(driver, 'the mini window after the key was let go');

    assert.equal(await keyClicks(driver), 0, 'the key pressed nothing');
    assert.notEqual(await phase(driver), 'recording', 'no take records');
    assert.equal(await takeCount(driver), 1, 'the take of "main" only');
    assert.equal(await driver.execute("return document.querySelector('.mini-error') === null;"), true, 'no error line');
    assert.deepEqual(await stop(), { code: 0, signal: null });
  });
}
