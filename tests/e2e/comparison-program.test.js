// The comparison dialog in the real desktop program Tonwick, on the private X
// display of scripts/x-session and the sound server of scripts/pulse-daemon:
// two takes recorded from the window's page, compared, play one after the
// other from the dialog's "Play in order".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually } from './support.js';
import { savedTakes, skip, startDriven } from './driven-program.js';

// The page's own command call, as its areas make it.
const invokeScript = (command, args) =>
  `return window.__TONWICK_SHELL__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)});`;

test('a comparison of two takes recorded from the window plays both in order', { skip }, async () => {
  const { folder, driver, stop } = await startDriven('comparison');
  const live = () => driver.execute(invokeScript('live_snapshot', {}));
  const phase = async () => (await live()).snapshot.phase;

  // Two takes of at least a second each, pressed and let go as the record pad does
  // (no keys from the X server: other tests may hold the keyboard focus meanwhile).
  await eventually(async () => (await driver.execute("return document.querySelector('[data-phase]')?.dataset.phase;")) === 'idle', 'the record pad to be ready');
  for (let count = 1; count <= 2; count += 1) {
    await driver.execute(invokeScript('record_action', { action: 'press' }));
    try {
      await eventually(async () => {
        const { snapshot } = await live();
        return snapshot.phase === 'recording' && snapshot.elapsed_ms >= 1000;
      }, 'a second of recording');
    } finally {
      await driver.execute(invokeScript('record_action', { action: 'release' }));
    }
    await eventually(async () => (await savedTakes(folder)).length === count, `take ${count} to be saved`);
  }
  await driver.execute(invokeScript('record_action', { action: 'stop' }));
  await eventually(async () => (await phase()) === 'idle', 'the loop to stop');

  // Oldest first in the comparison; the dialog opens for it.
  const [second, first] = await savedTakes(folder);
  await driver.execute(invokeScript('operate', { name: 'local_compare', args: { take_ids: [first.id, second.id] } }));
  await eventually(() => driver.isEnabled('dialog.compare-dialog[open] .compare-transport button.primary'), 'the dialog');

  // Every take the dialog shows as playing, in order.
  await driver.execute(`
    window.__played = [];
    const note = () => {
      const id = document.querySelector('.comparison-row.active')?.dataset.compareId;
      if (id && window.__played.at(-1) !== id) window.__played.push(id);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
  `);
  await driver.click('dialog.compare-dialog[open] .compare-transport button.primary');
  await eventually(async () => {
    const { comparison_state: state, snapshot } = await live();
    return state.active_id === second.id && state.sequence === true && snapshot.phase === 'playback_once';
  }, 'the second take to play in the sequence');
  await eventually(async () => (await driver.execute('return window.__played;')).length === 2, 'the dialog to show both');
  assert.deepEqual(await driver.execute('return window.__played;'), [first.id, second.id]);
  await eventually(async () => (await phase()) === 'idle', 'the sequence to end');
  assert.deepEqual(await stop(), { code: 0, signal: null });
});
