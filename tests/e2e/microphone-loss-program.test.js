// The real desktop program Tonwick on the private X display of scripts/x-session,
// recording from a microphone of the sound server of scripts/pulse-daemon (a
// sine source) that goes away in the middle of a take, as a USB microphone is
// unplugged. Keys come from the X server; the page is read through WebDriver.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { eventually, pulseEnv, takeRecord, writeLibraryWithTones } from './support.js';
import { recordsSound, savedTakes, skip, startDriven } from './driven-program.js';
import { killPage, pageBack, recorderPhase } from './lost-page.js';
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

// The sound server's playback streams of the program.
async function programStreams() {
  const streams = (await pactl('list', 'sink-inputs')).split(/^Sink Input #/m);
  return streams.filter((stream) => stream.includes('application.name = "Tonwick"')).length;
}

// Counts the playback streams that the sound server opens from now on, once
// it is seen to tell its events (another client connecting).
async function watchPlaybackStreams() {
  const events = spawn('pactl', ['subscribe'], { env: { ...process.env, ...pulseEnv }, stdio: ['ignore', 'pipe', 'ignore'] });
  let output = '';
  events.stdout.on('data', (chunk) => (output += chunk));
  const lines = (start) => output.split('\n').filter((line) => line.startsWith(start));
  await eventually(async () => {
    await pactl('info');
    return lines("Event 'new' on client #").length > 0;
  }, 'the sound server to tell its events');
  return { opened: () => lines("Event 'new' on sink-input").length, stop: () => events.kill() };
}

// Counts the key releases that reach the page from now on.
const countKeyReleases = (driver) =>
  driver.execute("window.__keyReleases = 0; addEventListener('keyup', () => window.__keyReleases++, true);");
const keyReleases = (driver) => driver.execute('return window.__keyReleases;');

// Space held in `window` while `during` runs.
async function holdSpaceIn(window, during) {
  await activate(window);
  await keyDown('space');
  try {
    await during();
  } finally {
    await keyUp('space');
  }
}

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

// `library` with a tone of `toneSeconds` (by take id) as the audio of each of its takes.
async function startWithMicrophone(name, library, toneSeconds = {}) {
  const unplug = await plugMicrophone();
  const started = await startDriven(name, { prepare: library && ((folder) => writeLibraryWithTones(folder, library, { toneSeconds })) });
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
  await holdSpaceIn(main, () => recordsFor(driver, 500));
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

// An assistant beside the program, as one following a practice: it creates a
// session, then waits for its practice events in a loop and asks for the status
// meanwhile. Answers the function that stops it (and counts its calls).
async function followPractice(folder) {
  const client = new Client({ name: 'tonwick-e2e-follower', version: '1.0.0' });
  const transport = new StdioClientTransport({
    command: process.env.TWK_MCP,
    args: [],
    env: { ...process.env, LOCALAPPDATA: folder },
    stderr: 'inherit',
  });
  await client.connect(transport);
  const created = await client.callTool({ name: 'create_session', arguments: { title: 'Warm-up', script: 'a e i o u', goal: 'Steady' } });
  assert.equal(created.isError, false, created.content[0].text);
  const { session_id: sessionId } = created.structuredContent;
  let cursor = created.structuredContent.event_cursor;
  let following = true;
  let calls = 0;
  const loop = async (call) => {
    while (following) {
      const result = await call();
      assert.equal(result.isError, false, result.content[0].text);
      calls++;
    }
  };
  const waits = loop(async () => {
    const waited = await client.callTool({
      name: 'wait_for_practice_event',
      arguments: { session_id: sessionId, after_cursor: cursor, timeout_seconds: 1 },
    });
    cursor = waited.structuredContent?.event_cursor ?? cursor;
    return waited;
  });
  const reads = loop(() => client.callTool({ name: 'get_status', arguments: {} }));
  await eventually(() => calls >= 4, 'the assistant to follow the practice');
  return async () => {
    following = false;
    await Promise.all([waits, reads]);
    await client.close();
    return calls;
  };
}

test('the window says the microphone stopped while an assistant follows the practice', { skip }, async () => {
  const permissions = { enabled: true, library: true, taxonomy_read: true, taxonomy_manage: false, transcript: false };
  const program = await startWithMicrophone('microphone-assistant', { schema: 1, permissions });
  const { main, driver, folder, stop } = program;
  await pageReady(driver, 0);
  const stopFollowing = await followPractice(folder);
  for (let round = 1; round <= 3; round++) {
    const unplug = round === 1 ? program.unplug : await plugMicrophone();
    await activate(main);
    await keyDown('space');
    try {
      await recordsFor(driver, 1500);
      await unplug();
      await eventually(async () => (await savedTakes(folder)).length === round, `take ${round} to be saved`);
      await eventually(async () => (await helpTitle(driver)) === microphoneStopped, `the window to say so (round ${round})`);
    } finally {
      await keyUp('space');
    }
    await closeHelp(driver);
  }
  assert.ok((await stopFollowing()) > 3, 'the assistant kept calling');
  assert.deepEqual(await stop(), { code: 0, signal: null });
});

// The mini window's page is read until `condition` holds, then "main"'s page is driven again.
async function inMini(driver, work) {
  await driver.switchToPage('return window.__TONWICK_SHELL__?.label === "mini";', "the mini window's page");
  try {
    return await work();
  } finally {
    await driver.switchToPage('return window.__TONWICK_SHELL__?.label === "main";', '"main"\'s page');
  }
}

test('a notice the mini window told does not greet the user again in the main window', { skip }, async () => {
  const { main, driver, folder, unplug, pid, stop } = await startWithMicrophone('microphone-back-to-main');
  await pageReady(driver, 0);
  const miniError = () => driver.execute("return document.querySelector('.mini-error')?.textContent.trim() ?? '';");
  const recordRole = () => driver.execute("return document.querySelector('.mini-record')?.dataset.role;");
  const shownTakes = () => driver.execute("return document.querySelectorAll('.mac-recording[data-take]').length;");
  const windowCommand = (action) =>
    driver.execute(`return window.__TONWICK_SHELL__.invoke('floating_window', { action: '${action}' });`);

  let unplugCurrent = unplug;
  for (const recordsAgain of [true, false]) {
    await windowCommand('show');
    let mini;
    await eventually(async () => (mini = await visibleWindow(pid, 'Tonwick Mini')) !== undefined, 'the mini window to show');
    const before = (await savedTakes(folder)).length;
    await inMini(driver, async () => {
      await eventually(async () => (await recordRole()) === 'record', "the mini window's record button");
      await holdSpaceIn(mini, async () => {
        await recordsFor(driver, 1500);
        await unplugCurrent();
        await eventually(async () => (await miniError()) === microphoneStopped, 'the mini window to say the microphone stopped');
      });
      if (recordsAgain) {
        // Plugged in again, a take recorded in the mini window supersedes the notice there.
        unplugCurrent = await plugMicrophone();
        await holdSpaceIn(mini, () => recordsFor(driver, 500));
        await eventually(async () => (await miniError()) === '', "the mini window's notice to clear");
      }
      await eventually(async () => (await savedTakes(folder)).length === before + (recordsAgain ? 2 : 1), 'the takes to be saved');
      await windowCommand('restore');
    });
    await eventually(async () => (await visibleWindow(pid, 'Tonwick Mini')) === undefined, 'the mini window to hide');
    const takes = (await savedTakes(folder)).length;
    await eventually(async () => (await shownTakes()) === takes, 'the main window to show every take');
    assert.equal((await overview(driver)).background_error, null, 'going back forgot the notice');
    assert.equal(await helpTitle(driver), '', 'the main window tells nothing the mini window told');
    await activate(main);
  }

  // The microphone back, a take recorded in the main window works: the mini
  // window, opened again, no longer says that the microphone stopped.
  await plugMicrophone();
  await holdSpaceIn(main, () => recordsFor(driver, 500));
  await eventually(async () => (await savedTakes(folder)).length === 4, 'the take in the main window to be saved');
  await windowCommand('show');
  await eventually(async () => (await visibleWindow(pid, 'Tonwick Mini')) !== undefined, 'the mini window to show');
  await inMini(driver, async () => {
    await eventually(async () => (await recordRole()) === 'record', "the mini window's record button");
    assert.equal(await miniError(), '', 'the mini window says nothing of a microphone that works');
  });
  assert.deepEqual(await stop(), { code: 0, signal: null });
});

// Past three quick reloads a lost page comes back only after a pause, and its
// window plays nothing meanwhile: a Continuous take whose microphone goes away
// then is saved, but not played back behind the frozen window; the sound
// server sees no playback stream open at all. The take has an accompaniment,
// whose stream ends when the program has the page away.
test('a Continuous take that loses its microphone while the window waits for its page does not play', { skip }, async (t) => {
  const accompaniment = takeRecord({ title: 'Accompaniment', duration_ms: 60_000 });
  const library = { schema: 1, preferences: { default_mode: 'continuous' }, recordings: [accompaniment] };
  const program = await startWithMicrophone('microphone-page-away', library, { [accompaniment.id]: 60 });
  const { main, folder, pid, address, unplug, stop } = program;
  let { driver } = program;
  await pageReady(driver, 1);
  await driver.execute(
    "return window.__TONWICK_SHELL__.invoke('operate', { name: 'local_background', args: { take_id: arguments[0] } });",
    accompaniment.id,
  );
  await activate(main);
  await run('xdotool', ['key', 'space']);
  await eventually(() => recordsSound(driver), 'the take to record sound');
  for (let loss = 1; loss <= 3; loss++) {
    await killPage(pid);
    driver = await pageBack(t, address);
  }
  // Long enough to be playing still when the page comes back after its pause, had it started.
  await eventually(async () => (await live(driver)).elapsed_ms >= 12000, 'a long take');
  assert.equal(await programStreams(), 1, 'the accompaniment plays');
  await killPage(pid);
  await eventually(async () => (await programStreams()) === 0, 'the window to play nothing while its page is away');
  const streams = await watchPlaybackStreams();
  t.after(() => streams.stop());
  await unplug();
  await eventually(async () => (await savedTakes(folder)).length === 2, 'the take to be saved while the page is away');
  driver = await pageBack(t, address);
  assert.equal(await recorderPhase(driver), 'idle', 'the take did not play behind the window');
  assert.equal(streams.opened(), 0, 'no playback stream was opened');
  await eventually(async () => (await helpTitle(driver)) === microphoneStopped, 'the page that came back to say so');
  assert.deepEqual(await stop(), { code: 0, signal: null });
});
