// A window of the real desktop program Tonwick that loses its page (the web
// engine's process that runs it ends), on the private X display of
// scripts/x-session and the sound server of scripts/pulse-daemon. Keys come
// from the X server; the page is read through WebDriver (webdriver.js).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { eventually } from './support.js';
import { recordsSound, savedTakes, skip, startDriven } from './driven-program.js';
import { killPage, pageBack, pageProcesses, phase, recorderPhase } from './lost-page.js';
import { activate, keyDown, keyUp } from './x11.js';

// Holds Space until the take records sound, runs `meanwhile`, then lets go.
async function holdSpace(driver, meanwhile) {
  await keyDown('space');
  try {
    await eventually(() => recordsSound(driver), 'the take to record sound');
    await meanwhile();
  } finally {
    await keyUp('space');
  }
}

// The program in a data folder of its own with a first take, recorded by a Space hold.
async function startWithATake(name) {
  const program = await startDriven(name);
  const { folder, main, driver } = program;
  await eventually(async () => (await phase(driver)) === 'idle', 'the record pad to be ready');
  await activate(main);
  await holdSpace(driver, async () => {});
  await eventually(async () => (await savedTakes(folder)).length === 1, 'the first take to be saved');
  const [first] = await savedTakes(folder);
  return { ...program, first };
}

// The library has the first take as it was, and one audio file for each take; answers the takes.
async function assertLibraryKept(folder, first) {
  const takes = await savedTakes(folder);
  assert.deepEqual(takes.at(-1), first, 'the first take is as it was');
  const files = await readdir(join(folder, 'Tonwick', 'audio'));
  assert.deepEqual(files.sort(), takes.map((take) => `${take.id}.wav`).sort());
  return takes;
}

test('a page lost while Space holds a take comes back and says so; the take is saved and the library kept', { skip }, async (t) => {
  const { folder, driver, pid, address, stop, first } = await startWithATake('page-loss');

  let lostAt;
  await holdSpace(driver, async () => {
    lostAt = await killPage(pid);
    // The program lets go of the take the lost page held, while the key is still down.
    await eventually(async () => (await savedTakes(folder)).length === 2, 'the held take to be saved');
  });

  const again = await pageBack(t, address);
  t.diagnostic(`the page came back ${Date.now() - lostAt} ms after its engine was killed`);

  assert.equal((await assertLibraryKept(folder, first)).length, 2);
  assert.equal(await phase(again), 'loop_playback');
  await eventually(
    async () => (await again.execute("return document.querySelectorAll('.library-panel .mac-recording').length;")) === 2,
    'the library list to show both takes',
  );
  assert.equal((await pageProcesses(pid)).length, 1);
  assert.deepEqual(await stop(), { code: 0, signal: null });
});

// A page lost again and again (as with an engine that keeps crashing) comes
// back at once three times within a minute, and after a pause past that; the
// take that loops behind a window whose page is not coming back at once stops.
test('a page lost four times within a minute comes back after a pause, and the loop behind it stops', { skip }, async (t) => {
  const { folder, main, driver, pid, address, stop, first } = await startWithATake('page-lost-again');
  await eventually(async () => (await phase(driver)) === 'loop_playback', 'the take to loop');

  const losses = [];
  let page;
  for (let loss = 1; loss <= 4; loss++) {
    if (losses.length > 0) await sleep(Math.max(0, losses.at(-1) + 10000 - Date.now()));
    losses.push(await killPage(pid));
    page = await pageBack(t, address);
    t.diagnostic(`loss ${loss}: the page came back ${Date.now() - losses.at(-1)} ms after its engine was killed`);
    if (loss < 4) assert.equal(await recorderPhase(page), 'loop_playback', `the take loops on after loss ${loss}`);
  }
  assert.ok(losses[3] - losses[0] < 60000, 'the four losses fall within a minute');
  assert.ok(Date.now() - losses[3] < 60000, 'the page comes back within a minute of the fourth loss');
  assert.equal(await recorderPhase(page), 'idle', 'the loop has stopped');

  await eventually(async () => (await phase(page)) === 'idle', 'the record pad to be ready again');
  await activate(main);
  await holdSpace(page, async () => {});
  await eventually(async () => (await savedTakes(folder)).length === 2, 'the new take to be saved');
  await assertLibraryKept(folder, first);
  assert.equal((await pageProcesses(pid)).length, 1);
  assert.deepEqual(await stop(), { code: 0, signal: null });
});
