// A window of the real desktop program Tonwick that loses its page (the web
// engine's process that runs it ends), on the private X display of
// scripts/x-session and the sound server of scripts/pulse-daemon. Keys come
// from the X server; the page is read through WebDriver (webdriver.js).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { eventually } from './support.js';
import { recordsSound, savedTakes, skip, startDriven } from './driven-program.js';
import { Driver } from './webdriver.js';
import { activate, keyDown, keyUp } from './x11.js';

const run = promisify(execFile);

// The processes of the web engine that run the program's pages.
async function pageProcesses(pid) {
  try {
    const { stdout } = await run('pgrep', ['-P', String(pid), '-x', 'WebKitWebProces']);
    return stdout.split('\n').filter(Boolean).map(Number);
  } catch (error) {
    if (error.code === 1) return []; // pgrep's answer when nothing matches
    throw error;
  }
}

const pageOfMain = 'return window.__TONWICK_SHELL__?.label === "main";';
const phase = (driver) => driver.execute("return document.querySelector('[data-phase]')?.dataset.phase;");
const errorLine = (driver) => driver.execute("return document.querySelector('.error-line span')?.textContent ?? '';");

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

test('a page lost while Space holds a take comes back and says so; the take is saved and the library kept', { skip }, async (t) => {
  const { folder, main, driver, pid, address, stop } = await startDriven('page-loss');
  await eventually(async () => (await phase(driver)) === 'idle', 'the record pad to be ready');
  await activate(main);
  await holdSpace(driver, async () => {});
  await eventually(async () => (await savedTakes(folder)).length === 1, 'the first take to be saved');
  const [first] = await savedTakes(folder);

  let lostAt;
  await holdSpace(driver, async () => {
    const engines = await pageProcesses(pid);
    assert.equal(engines.length, 1, 'one page, one engine process');
    process.kill(engines[0], 'SIGKILL');
    lostAt = Date.now();
    // The program lets go of the take the lost page held, while the key is still down.
    await eventually(async () => (await savedTakes(folder)).length === 2, 'the held take to be saved');
  });

  // WebDriver ends a session whose page crashed; a new one drives the page that came back.
  const again = await Driver.attach(address);
  t.after(() => again.stop());
  await again.switchToPage(pageOfMain, 'the page of "main" to come back');
  const reloaded = '창이 예기치 않게 멈춰서 다시 불러왔습니다';
  await eventually(async () => (await errorLine(again).catch(() => '')) === reloaded, 'the page to say it was reloaded');
  t.diagnostic(`the page came back ${Date.now() - lostAt} ms after its engine was killed`);

  const takes = await savedTakes(folder);
  assert.deepEqual(takes[1], first, 'the first take is as it was');
  const files = await readdir(join(folder, 'Tonwick', 'audio'));
  assert.deepEqual(files.sort(), takes.map((take) => `${take.id}.wav`).sort());
  assert.equal(await phase(again), 'loop_playback');
  await eventually(
    async () => (await again.execute("return document.querySelectorAll('.library-panel .mac-recording').length;")) === 2,
    'the library list to show both takes',
  );
  assert.equal((await pageProcesses(pid)).length, 1);
  assert.deepEqual(await stop(), { code: 0, signal: null });
});
