// The real desktop program Tonwick on the private X display of scripts/x-session,
// recording from a microphone of the sound server of scripts/pulse-daemon (a
// sine source) that goes away in the middle of a take, as a USB microphone is
// unplugged. Keys come from the X server; the page is read through WebDriver.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { eventually, pulseEnv, writeLibrary } from './support.js';
import { recordsSound, savedTakes, skip, startDriven } from './driven-program.js';
import { activate, keyDown, keyUp, visibleWindow } from './x11.js';

const run = promisify(execFile);
const pactl = async (...args) => (await run('pactl', args, { env: { ...process.env, ...pulseEnv } })).stdout.trim();

const microphone = 'tonwick_test_microphone';
const usualSource = 'tonwick_test_speakers.monitor';

// Plugs the microphone in as the default source; answers the function that unplugs it.
async function plugMicrophone() {
  const module = await pactl('load-module', 'module-sine-source', `source_name=${microphone}`, 'rate=48000', 'frequency=330');
  await pactl('set-default-source', microphone);
  let plugged = true;
  return async () => {
    if (!plugged) return;
    plugged = false;
    await pactl('unload-module', module);
  };
}

const live = (driver) =>
  driver.execute("return window.__TONWICK_SHELL__.invoke('live_snapshot', {}).then((answer) => answer.snapshot);");
const overview = (driver) => driver.execute("return window.__TONWICK_SHELL__.invoke('overview', {});");
const helpTitle = (driver) =>
  driver.execute("return document.querySelector('dialog.audio-help[open] h2')?.textContent.trim() ?? '';");
const microphoneStopped = '마이크 입력이 중단됐어요';

// Counts the key releases that reach the page from now on.
const countKeyReleases = (driver) =>
  driver.execute("window.__keyReleases = 0; addEventListener('keyup', () => window.__keyReleases++, true);");
const keyReleases = (driver) => driver.execute('return window.__keyReleases;');

async function recordsFor(driver, milliseconds) {
  await eventually(() => recordsSound(driver), 'the take to record sound');
  await eventually(async () => (await live(driver)).elapsed_ms >= milliseconds, `${milliseconds} ms of the take`);
}

// The take ended by the program, the user told; after what `ended` checks, the
// record key still down is let go, which must change nothing.
async function unplugMidTake({ driver, folder, unplug }, { heldKey, ended }) {
  await recordsFor(driver, 2000);
  await unplug();
  await eventually(async () => (await savedTakes(folder)).length === 1, 'the take to be saved at once');
  await eventually(async () => (await helpTitle(driver)) === microphoneStopped, 'the window to say the microphone stopped');
  await ended();
  if (!heldKey) return;
  await countKeyReleases(driver);
  await keyUp(heldKey);
  await eventually(async () => (await keyReleases(driver)) === 1, 'the key release to reach the page');
  // The page's own requests go in order: the overview asked now comes after anything the release sent.
  const after = await overview(driver);
  assert.equal(after.recordings.length, 1, 'letting go saved nothing more');
  assert.match(after.background_error ?? '', /^audio_input_interrupted: /, 'letting go kept the error');
  assert.equal(after.snapshot.phase, 'loop_playback');
  assert.equal(await helpTitle(driver), microphoneStopped);
}

// The page of "main" shows the recorder at rest in the mode at `index` of its mode switch
// (0 Hold & Loop, 1 Continuous): its keys act on what the library holds, not on the page's defaults.
async function pageReady(driver, index) {
  const shown = () =>
    driver.execute(
      `return [document.querySelector('main.app [data-phase]')?.dataset.phase,
               document.querySelectorAll('.mode-switch button')[${index}]?.getAttribute('aria-pressed')];`,
    );
  await eventually(async () => JSON.stringify(await shown()) === '["idle","true"]', 'the record pad to be ready');
}

async function closeHelp(driver) {
  await driver.execute("document.querySelector('dialog.audio-help[open] button.primary').click();");
  await eventually(async () => (await helpTitle(driver)) === '', 'the audio help to close');
}

async function startWithMicrophone(name, library) {
  const unplug = await plugMicrophone();
  const started = await startDriven(name, { prepare: library && ((folder) => writeLibrary(folder, library)) });
  return { ...started, unplug };
}

test.afterEach(async () => {
  await pactl('set-default-source', usualSource);
  const modules = await pactl('list', 'short', 'modules');
  for (const line of modules.split('\n').filter((entry) => entry.includes(`source_name=${microphone}`))) {
    await pactl('unload-module', line.split('\t')[0]);
  }
});

test('a microphone unplugged while Space holds a take ends the take at once and says so', { skip }, async () => {
  const program = await startWithMicrophone('microphone-hold');
  const { main, driver, folder, stop } = program;
  await pageReady(driver, 0);
  await activate(main);
  await keyDown('space');
  try {
    await unplugMidTake(program, {
      heldKey: 'space',
      ended: async () => {
        const [take] = await savedTakes(folder);
        assert.ok(take.duration_ms >= 2000, `the take holds what was captured (${take.duration_ms} ms)`);
        assert.equal((await live(driver)).phase, 'loop_playback', 'the take loops, as after a release');
      },
    });
  } finally {
    await keyUp('space');
  }

  // Plugged in again, the next hold records without a restart.
  await plugMicrophone();
  await closeHelp(driver);
  await activate(main);
  await keyDown('space');
  try {
    await recordsFor(driver, 500);
  } finally {
    await keyUp('space');
  }
  await eventually(async () => (await savedTakes(folder)).length === 2, 'the next take to be saved');
  assert.deepEqual(await stop(), { code: 0, signal: null });
});

test('a microphone unplugged during a Continuous take ends it at once and says so', { skip }, async () => {
  const library = { schema: 1, preferences: { default_mode: 'continuous' } };
  const program = await startWithMicrophone('microphone-continuous', library);
  const { main, driver, folder, stop } = program;
  await pageReady(driver, 1);
  await activate(main);
  await run('xdotool', ['key', 'space']);
  await unplugMidTake(program, {
    ended: async () => {
      const { phase } = await live(driver);
      assert.ok(['playback_once', 'idle'].includes(phase), `the take plays once, as after a stop (${phase})`);
    },
  });

  await plugMicrophone();
  await closeHelp(driver);
  await eventually(async () => (await live(driver)).phase === 'idle', 'the take to have played');
  await activate(main);
  await run('xdotool', ['key', 'space']);
  await recordsFor(driver, 500);
  await run('xdotool', ['key', 'space']);
  await eventually(async () => (await savedTakes(folder)).length === 2, 'the next take to be saved');
  assert.deepEqual(await stop(), { code: 0, signal: null });
});

test('a microphone unplugged while Space holds a take in the mini window ends it there and says so', { skip }, async () => {
  const { driver, folder, unplug, pid, stop } = await startWithMicrophone('microphone-mini');
  await eventually(async () => (await live(driver)).phase === 'idle', 'the record pad to be ready');
  await driver.execute("return window.__TONWICK_SHELL__.invoke('floating_window', { action: 'show' });");
  let mini;
  await eventually(async () => (mini = await visibleWindow(pid, 'Tonwick Mini')) !== undefined, 'the mini window to show');
  await driver.switchToPage('return window.__TONWICK_SHELL__?.label === "mini";', 'the mini window\'s page');
  const miniError = () => driver.execute("return document.querySelector('.mini-error')?.textContent.trim() ?? '';");
  const recordRole = () => driver.execute("return document.querySelector('.mini-record')?.dataset.role;");
  await eventually(async () => (await recordRole()) === 'record', 'the mini window\'s record button');
  await activate(mini);
  await keyDown('space');
  try {
    await recordsFor(driver, 2000);
    await unplug();
    await eventually(async () => (await savedTakes(folder)).length === 1, 'the take to be saved at once');
    await eventually(async () => (await miniError()) === microphoneStopped, 'the mini window to say the microphone stopped');
    assert.equal((await live(driver)).phase, 'loop_playback', 'the take loops, as after a release');
    await countKeyReleases(driver);
  } finally {
    await keyUp('space');
  }
  await eventually(async () => (await keyReleases(driver)) === 1, 'the key release to reach the page');
  const after = await overview(driver);
  assert.equal(after.recordings.length, 1, 'letting go saved nothing more');
  assert.equal(after.snapshot.phase, 'loop_playback');
  assert.equal(await miniError(), microphoneStopped, 'letting go kept the message');
  assert.deepEqual(await stop(), { code: 0, signal: null });
});
