// A take that the real program cannot save (its audio folder made immutable,
// as a full disk or a folder that refuses writes would) is kept until it can
// be: the window says it is not saved yet and why, no new take starts over it,
// closing "main" is refused with the choice to keep the program open focused,
// and once the folder takes writes again the close saves it. Quitting without
// it is only the user's own choice in the window, and a signal that ends the
// program says on standard error which take is lost.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { holdSpace, pointerClick, readyMain, savedTakes, skip as noDisplay } from './driven-program.js';
import { eventually, processGone } from './support.js';
import { activate, closeWithAltF4, keyDown, keyUp } from './x11.js';

const run = promisify(execFile);

// The immutable attribute keeps even root from writing; a file system without it cannot refuse the take.
async function attributesUnsupported() {
  const probe = await import('node:fs/promises').then(({ mkdtemp }) => mkdtemp('/tmp/tonwick-chattr-'));
  try {
    await run('chattr', ['+i', probe]);
    await run('chattr', ['-i', probe]);
    return false;
  } catch (error) {
    return `the file system of /tmp cannot make a folder immutable (${error.stderr?.trim() ?? error.message})`;
  } finally {
    await run('rmdir', [probe]).catch(() => {});
  }
}
const skip = noDisplay || (await attributesUnsupported());

const dialog = 'dialog.unsaved-take[open]';
const refusal = 'Operation not permitted (os error 1)';

// The audio folder refuses writes until `writable` is called (and after the test, whatever happens).
async function refuseWrites(t, folder) {
  const audio = join(folder, 'Tonwick', 'audio');
  await run('chattr', ['+i', audio]);
  const writable = () => run('chattr', ['-i', audio]);
  t.after(writable);
  return writable;
}

// What the notice of the take not saved yet shows, when the user sees it (nothing drawn over it).
const notice = (driver) =>
  driver.execute(`
    const shown = document.querySelector(${JSON.stringify(dialog)});
    if (!shown) return null;
    const box = shown.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    if (!shown.contains(hit)) return null;
    return {
      title: shown.querySelector('h2').textContent.trim(),
      reason: shown.querySelector('.unsaved-take-reason')?.textContent.trim() ?? '',
      quit: shown.querySelector('.quit-without-take') !== null,
      focused: document.activeElement === shown ? 'the notice itself' : document.activeElement?.textContent.trim() ?? '',
    };`);

const phase = (driver) =>
  driver.execute("return window.__TONWICK_SHELL__.invoke('live_snapshot', {}).then((answer) => answer.snapshot.phase);");

// A take held with Space in "main", whose save the audio folder refuses as Space goes up.
async function takeRefused(t, started) {
  const { driver, folder, main } = started;
  await activate(main);
  let writable;
  await holdSpace(driver, 1, async () => {
    writable = await refuseWrites(t, folder);
  });
  await eventually(async () => (await notice(driver))?.reason === refusal, 'the window to say the take is not saved');
  assert.deepEqual(await notice(driver), {
    title: 'The recording is not saved yet',
    reason: refusal,
    quit: false,
    focused: 'the notice itself',
  });
  return writable;
}

async function english(name) {
  const started = await readyMain(name);
  await started.driver.execute(
    "return window.__TONWICK_SHELL__.invoke('operate', { name: 'local_settings', args: { language: 'en' } });",
  );
  await eventually(() => started.driver.execute("return document.documentElement.lang === 'en';"), 'the page in English');
  return started;
}

test('a take that cannot be saved is kept, holds off the next take and the close, and is saved once it can be', { skip }, async (t) => {
  const started = await english('unsaved-kept');
  const { driver, folder, main, pid } = started;
  const writable = await takeRefused(t, started);
  await activate(main);
  await keyDown('Escape');
  await keyUp('Escape');
  await eventually(async () => (await notice(driver)) === null, 'the notice to close');

  // Space again: no new take over the one kept.
  await keyDown('space');
  try {
    await eventually(async () => (await notice(driver))?.reason === refusal, 'the new take to be refused');
    assert.notEqual(await phase(driver), 'recording');
  } finally {
    await keyUp('space');
  }
  await driver.execute(`document.querySelector(${JSON.stringify(dialog)} + ' button.primary').click();`);

  // The close is refused, with the safe choice focused; Enter keeps the program open.
  await closeWithAltF4(main);
  await eventually(async () => (await notice(driver))?.quit === true, 'the close to offer its choice');
  assert.equal((await notice(driver)).focused, 'Keep Tonwick open');
  await keyDown('Return');
  await keyUp('Return');
  await eventually(async () => (await notice(driver)) === null, 'the notice to close');
  assert.equal(await processGone(pid), false);
  assert.deepEqual(await savedTakes(folder), []);

  await writable();
  await closeWithAltF4(main);
  await eventually(() => processGone(pid), 'the program to end');
  assert.deepEqual(await started.exited, { code: 0, signal: null });
  const [take] = await savedTakes(folder);
  assert.ok(take, 'the kept take was saved');
  const wav = await readFile(join(folder, 'Tonwick', 'audio', `${take.id}.wav`));
  assert.ok(wav.readUInt32LE(40) > 0, 'with its sound');
});

test('only the choice in the window quits without the kept take', { skip }, async (t) => {
  const started = await english('unsaved-quit');
  const { driver, folder, main, pid } = started;
  await takeRefused(t, started);
  await driver.execute(`document.querySelector(${JSON.stringify(dialog)} + ' button.primary').click();`);
  await closeWithAltF4(main);
  await eventually(async () => (await notice(driver))?.quit === true, 'the close to offer its choice');
  await pointerClick(driver, main, `${dialog} .quit-without-take`);
  await eventually(() => processGone(pid), 'the program to end');
  assert.deepEqual(await started.exited, { code: 0, signal: null });
  assert.deepEqual(await savedTakes(folder), []);
  assert.match(started.said(), new RegExp(`Tonwick: the take [0-9a-f-]{36} \\([0-9.]+ s\\) is lost: it could not be saved: ${refusal.replace(/[()]/g, '\\$&')}`));
});

test('a signal that ends the program after the last try says which take is lost', { skip }, async (t) => {
  const started = await english('unsaved-signal');
  await takeRefused(t, started);
  process.kill(started.pid, 'SIGTERM');
  await eventually(() => processGone(started.pid), 'the program to end');
  assert.deepEqual(await started.exited, { code: 0, signal: null });
  assert.deepEqual(await savedTakes(started.folder), []);
  assert.match(started.said(), /Tonwick: the take [0-9a-f-]{36} \([0-9.]+ s\) is lost: it could not be saved: Operation not permitted \(os error 1\)/);
});
