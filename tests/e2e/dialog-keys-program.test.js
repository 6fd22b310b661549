// Keys behind a dialog of the real desktop program Tonwick, on the private X
// display of scripts/x-session: after Save in the notes dialog, whose button
// is disabled while its request runs, Space tapped and held with the
// display's auto-repeat (real key presses through xdotool) records nothing
// behind the dialog, and the focus stays in it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { savedTakes, skip, startDriven } from './driven-program.js';
import { eventually } from './support.js';
import { activate, keyDown, keyUp, typeInto } from './x11.js';

const invoke = (driver, command, args = {}) =>
  driver.execute(
    'return window.__TONWICK_SHELL__.invoke(arguments[0], arguments[1]).then((answer) => answer, (error) => String(error));',
    command,
    args,
  );
const operate = (driver, name, args) => invoke(driver, 'operate', { name, args });

test('Space after Save in the notes dialog neither records nor leaves the dialog', { skip }, async () => {
  const { folder, main, driver, stop } = await startDriven('dialog-keys');
  await eventually(async () => (await driver.execute("return document.querySelector('[data-phase]')?.dataset.phase;")) === 'idle', 'the record pad to be ready');
  await operate(driver, 'local_settings', { language: 'en' });
  const memo = await operate(driver, 'create_memo', { title: 'Warm-up', body: 'Read the first line.' });
  await operate(driver, 'select_memo', { memo_id: memo.id });
  // Key releases the page has seen, counted ahead of its own handlers.
  await driver.execute(
    "window.__keyUps = 0; window.addEventListener('keyup', () => (window.__keyUps += 1), true);",
  );

  const expand = '.practice-text-head button[aria-label="Expand note"]';
  await eventually(() => driver.isEnabled(expand), 'the page in English');
  await driver.click(expand);
  await eventually(() => driver.isEnabled('.memo-editor input'), 'the notes dialog');
  await driver.click('.memo-editor input');
  await typeInto(main, 'End', 'space', '2');
  await eventually(
    async () => (await driver.execute("return document.querySelector('.memo-editor input').value;")) === 'Warm-up 2',
    'the new title typed',
  );
  await driver.click('.memo-actions button.primary');
  await eventually(async () => (await invoke(driver, 'overview')).memos?.[0]?.title === 'Warm-up 2', 'the save');

  await activate(main);
  await keyDown('space');
  await keyUp('space');
  await keyDown('space');
  await new Promise((resolve) => setTimeout(resolve, 1500)); // held, as a user holds it
  await keyUp('space');
  await eventually(async () => (await driver.execute('return window.__keyUps;')) >= 2, 'the page to see both releases');

  // Record actions and this call take one lane: its answer follows any action the keys sent.
  const { snapshot } = await invoke(driver, 'live_snapshot');
  assert.equal(snapshot.phase, 'idle', 'nothing records or plays');
  assert.equal((await invoke(driver, 'overview')).recordings.length, 0, 'no take');
  assert.deepEqual(await savedTakes(folder), []);
  assert.equal(
    await driver.execute("return document.querySelector('dialog.mac-dialog').contains(document.activeElement);"),
    true,
    'the focus is in the dialog',
  );
  assert.deepEqual(await stop(), { code: 0, signal: null });
});
