// Keys after clicks with the real pointer in the desktop program Tonwick, on the
// private X display of scripts/x-session and the sound server of
// scripts/pulse-daemon. The pointer and Space come from the X server, as a
// person's clicks and key presses do (a driver's own element click does not
// move the focus as theirs does). A button of the mini window clicked with the
// pointer takes no focus, so Space records after any click there, however soon
// the button is usable again; a button that becomes usable when playback starts
// never pulls the focus (the mini window's Stop, the comparison's Stop). The
// mini window's brand moves the window only when it is pressed and the pointer
// goes past the drag threshold: held, the window follows the pointer; let go
// before the window could follow, the window moves by the drag's distance; a
// plain click leaves the keyboard to the page. In the main window Space
// records after a choice of the practice panel's position and after clicks on
// the microphone monitor's button, both disabled while their request runs;
// that button, pressed with Space, has the focus back for the next.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  focused,
  holdSpace,
  openMini,
  pointAtElement,
  pointerClick,
  readyMain,
  recordsSound,
  savedTakes,
  skip,
  startDriven,
  takesSaved,
} from './driven-program.js';
import { eventually, takeRecord, writeLibraryWithTones } from './support.js';
import { buttonDown, buttonUp, dragAtOnce, outerRect, pointAtScreen, pointerPosition, typeInto } from './x11.js';

const live = (driver) => driver.execute("return window.__TONWICK_SHELL__.invoke('live_snapshot', {});");
const focusOnNothing = (driver) => driver.execute('return document.activeElement === document.body;');
const noMiniError = (driver) => driver.execute("return document.querySelector('.mini-error') === null;");
const sameRect = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// The mini window of a ready program, and `spaceTake`, which holds Space there
// for one more take and waits until it is saved.
async function readyMini(name) {
  const started = await readyMain(name);
  const mini = await openMini(started.driver, started.pid);
  let takes = 0;
  const spaceTake = async () => {
    await holdSpace(started.driver, ++takes);
    await takesSaved(started.folder, takes);
  };
  return { ...started, mini, spaceTake };
}

test('in the mini window, Space records after a pointer click on its mode, stop and play buttons, round after round', { skip }, async () => {
  const { folder, driver, pid, stop } = await readyMain('pointer-keys-mini');
  const mini = await openMini(driver, pid);
  const modeButton = { hold_loop: '.mini-modes button:nth-child(1)', continuous: '.mini-modes button:nth-child(2)' };
  const playButton = '.mini-controls button:nth-child(1)';
  const stopButton = '.mini-controls button:nth-child(3)';
  const shown = (css, what) => driver.execute(`const button = document.querySelector(${JSON.stringify(css)}); return button.${what};`);
  const phase = async () => (await live(driver)).snapshot.phase;
  let takes = 0;

  // A click with the pointer, once what it asked for is shown; the clicked button has no focus.
  async function clickThen(css, done, what) {
    await pointerClick(driver, mini, css);
    await eventually(done, what);
    assert.equal(await focusOnNothing(driver), true, `the focus is on nothing after the click on ${css}`);
  }
  const chooseMode = (mode) =>
    clickThen(
      modeButton[mode],
      async () => (await shown(modeButton[mode], "getAttribute('aria-pressed')")) === 'true' && !(await shown(modeButton[mode], 'disabled')),
      `${mode} to be chosen`,
    );
  const stopLoop = () => clickThen(stopButton, async () => (await phase()) === 'idle' && (await shown(stopButton, 'disabled')), 'the loop to stop');
  const play = () => clickThen(playButton, async () => (await phase()) !== 'idle', 'the take to play');

  // Space held in Hold & Loop, tapped twice in Continuous: one take each time, which then loops.
  const loops = () => eventually(async () => (await phase()) === 'loop_playback', `take ${takes} to loop`);
  async function holdTake() {
    await holdSpace(driver, ++takes);
    await takesSaved(folder, takes);
    await loops();
  }
  async function continuousTake() {
    takes += 1;
    await typeInto(mini, 'space');
    await eventually(() => recordsSound(driver), `take ${takes} to record sound`);
    await typeInto(mini, 'space');
    await takesSaved(folder, takes);
    await loops();
  }

  for (let round = 1; round <= 2; round++) {
    await chooseMode('continuous'); // at rest
    await continuousTake();
    await chooseMode('hold_loop'); // while the loop plays
    await holdTake();
    // Stop becomes usable each time a take's loop starts.
    await stopLoop();
    for (let hold = 1; hold <= 4; hold++) await holdTake();
    await chooseMode('continuous'); // while the loop plays
    await continuousTake();
    await stopLoop();
    await chooseMode('hold_loop'); // at rest
    await holdTake();
    await stopLoop();
    await play();
    await holdTake();
    await stopLoop();
  }
  assert.equal((await savedTakes(folder)).length, 2 * 9);
  assert.equal(await noMiniError(driver), true, 'no error line');
  assert.deepEqual(await stop(), { code: 0, signal: null });
});

test('in the mini window, Space records after a click on the brand; the brand moves the window only when dragged past the threshold', { skip }, async () => {
  const { driver, mini, stop, spaceTake } = await readyMini('pointer-keys-brand');
  const home = await outerRect(mini);
  // The first button held down on the brand while `work`(where it was pressed) runs, then let go.
  async function holdOnBrand(work) {
    await pointAtElement(driver, mini, '.mini-brand');
    const pressed = await pointerPosition();
    await buttonDown();
    try {
      await work(pressed);
    } finally {
      await buttonUp();
    }
  }

  // Let go at once, before the page has asked for the move.
  for (let round = 1; round <= 4; round++) {
    await pointerClick(driver, mini, '.mini-brand');
    await spaceTake();
  }
  assert.deepEqual(await outerRect(mini), home, 'a click moves nothing');

  // Held until a request for the move has been answered (the page's own may come
  // later still), moved within the threshold, let go.
  await holdOnBrand(async ({ x, y }) => {
    await driver.execute("return window.__TONWICK_SHELL__.invoke('floating_window', { action: 'drag' });");
    for (const [dx, dy] of [[4, 3], [-4, 3], [4, -3]]) await pointAtScreen(x + dx, y + dy);
  });
  await spaceTake();
  assert.deepEqual(await outerRect(mini), home, 'a press moved within the threshold moves nothing');

  // Dragged past the threshold: the window follows the pointer from where it was pressed.
  const dragged = { ...home, x: home.x - 60, y: home.y - 40 };
  await holdOnBrand(async ({ x, y }) => {
    // The window manager moves the window at each motion after the move began,
    // which the page's request starts, or the first motion after it.
    await eventually(async () => {
      await pointAtScreen(x - 61, y - 40);
      await pointAtScreen(x - 60, y - 40);
      return sameRect(await outerRect(mini), dragged);
    }, 'the window to follow the pointer');
  });
  assert.deepEqual(await outerRect(mini), dragged, 'the window stays where it was let go');
  await spaceTake();
  assert.equal(await noMiniError(driver), true, 'no error line');
  assert.deepEqual(await stop(), { code: 0, signal: null });
});

test('in the mini window, a quick drag of the brand, let go before the window could follow, moves the window by its distance; Space records and a click moves nothing after it', { skip }, async () => {
  const { driver, mini, stop, spaceTake } = await readyMini('pointer-keys-quick-drag');
  // Pressed, moved and let go in one go: the page's request for the move reaches the window after the release.
  const rounds = [[-60, -40], [60, 40], [-60, -40], [60, 40]];
  for (const [index, [dx, dy]] of rounds.entries()) {
    const before = await outerRect(mini);
    await pointAtElement(driver, mini, '.mini-brand');
    const { x, y } = await pointerPosition();
    await dragAtOnce(x + dx, y + dy);
    const moved = { ...before, x: before.x + dx, y: before.y + dy };
    await eventually(async () => sameRect(await outerRect(mini), moved), `round ${index + 1}: the window to move by (${dx}, ${dy})`);
    await spaceTake();
    assert.deepEqual(await outerRect(mini), moved, `round ${index + 1}: the window stays where it was let go`);
  }

  // A click, and a request of our own after it: whichever of it and the page's comes first, neither moves the window.
  const home = await outerRect(mini);
  await pointerClick(driver, mini, '.mini-brand');
  await driver.execute("return window.__TONWICK_SHELL__.invoke('floating_window', { action: 'drag' });");
  await spaceTake();
  assert.deepEqual(await outerRect(mini), home, 'a click after the drags moves nothing');
  assert.equal(await noMiniError(driver), true, 'no error line');
  assert.deepEqual(await stop(), { code: 0, signal: null });
});

test('in the comparison, Space plays, pauses and resumes after a pointer click on Stop', { skip }, async () => {
  const takes = ['One', 'Two'].map((title, index) => takeRecord({ title, duration_ms: 60_000, created_at: Date.now() - (2 - index) * 60_000 }));
  const toneSeconds = Object.fromEntries(takes.map(({ id }) => [id, 60]));
  const prepare = (folder) => writeLibraryWithTones(folder, { schema: 1, language: 'en', recordings: takes }, { toneSeconds });
  const { main, driver, stop } = await startDriven('pointer-keys-comparison', { prepare });
  await driver.execute(
    "return window.__TONWICK_SHELL__.invoke('operate', { name: 'local_compare', args: { take_ids: arguments[0] } });",
    takes.map((take) => take.id),
  );
  const transport = 'dialog.compare-dialog[open] .compare-transport';
  const playButton = `${transport} button.primary`;
  const stopButton = `${transport} button:nth-of-type(4)`;
  await eventually(() => driver.isEnabled(playButton), 'the comparison dialog');

  // What the comparison does: null when nothing plays, else whether it is paused.
  const paused = async () => {
    const { snapshot, comparison_state: state } = await live(driver);
    return state.active_id !== null && snapshot.phase !== 'idle' ? snapshot.paused === true : null;
  };
  const comes = (state, what) => eventually(async () => (await paused()) === state, what);

  await pointerClick(driver, main, playButton);
  await comes(false, 'the comparison to play');
  await eventually(() => driver.isEnabled(stopButton), 'Stop to be usable');
  await pointerClick(driver, main, stopButton);
  await comes(null, 'the comparison to stop');

  for (const [state, what] of [[false, 'Space to play'], [true, 'Space to pause'], [false, 'Space to resume'], [true, 'Space to pause again']]) {
    await typeInto(main, 'space');
    await comes(state, what);
    // The page's requests go in order: a second Space must find this one answered.
    await eventually(() => driver.isEnabled(playButton), 'the dialog to be ready');
  }
  assert.equal(
    await driver.execute(`return !document.querySelector(${JSON.stringify(stopButton)}).contains(document.activeElement);`),
    true,
    'Stop never took the focus',
  );
  assert.deepEqual(await stop(), { code: 0, signal: null });
});

test('in the main window, Space records after pointer choices; the monitor button pressed with Space keeps the focus', { skip }, async () => {
  const { folder, main, driver, stop } = await readyMain('pointer-keys-main');
  const position = '.memo-dock-toolbar .dropdown';
  const monitor = 'button.mic-monitor-button';
  const usable = (css) => driver.execute(`return !document.querySelector(${JSON.stringify(css)}).disabled;`);
  const monitorOn = (on) =>
    eventually(
      async () => (await driver.execute(`return document.querySelector('${monitor}').getAttribute('aria-pressed');`)) === String(on) && (await usable(monitor)),
      `the monitor ${on ? 'on' : 'off'}`,
    );

  // The panel's position: the list, then "Left" in it.
  await pointerClick(driver, main, position);
  await eventually(() => driver.isEnabled('.dropdown-list [role="option"]'), 'the list of positions');
  await pointerClick(driver, main, '.dropdown-list [role="option"]:nth-of-type(1)');
  await eventually(
    async () => (await driver.execute("return document.querySelector('.docking-workspace').dataset.dock;")) === 'left' && (await usable(position)),
    'the panel on the left',
  );
  await holdSpace(driver, 1);
  await takesSaved(folder, 1);

  // Pressed with Space, on and off: the second Space finds the button again.
  await driver.execute(`document.querySelector('${monitor}').focus();`);
  for (const on of [true, false]) {
    await typeInto(main, 'space');
    await monitorOn(on);
    await eventually(() => focused(driver, monitor), `the focus on the monitor button, ${on ? 'on' : 'off'}`);
  }
  // Clicked on and off: Space records after the clicks.
  for (const on of [true, false]) {
    await pointerClick(driver, main, monitor);
    await monitorOn(on);
  }
  assert.equal(await focused(driver, monitor), false, 'the clicked button has no focus');
  await holdSpace(driver, 2);
  await takesSaved(folder, 2);
  assert.equal(await driver.execute("return document.querySelector('.notice-line.error')?.textContent ?? null;"), null, 'no error line');
  assert.deepEqual(await stop(), { code: 0, signal: null });
});
