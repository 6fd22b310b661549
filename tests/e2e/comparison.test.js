// The comparison dialog of the main page in Chromium against the test host
// with the real engine on the private sound server: reordering by keys and by
// dragging is one request each (a press that never became a drag, or a drag
// let go outside the list, sends none), the checked takes play in order, and
// the dialog's own rules for removing, adding and closing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, takeRecord, writeLibraryWithTones } from './support.js';
import { chromiumSkip, commandCalls, launchBrowser, openPage, startUiHost } from './ui-host.js';

let browser;

before(async () => {
  if (!chromiumSkip) browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

const MINUTE = 60_000;

// Takes of tone, newest first, of one second each or as many as `seconds` gives for a title; English texts.
async function writeLibrary(localAppData, titles, seconds) {
  const recordings = titles.map((title, index) =>
    takeRecord({
      title,
      duration_ms: (seconds[title] ?? 1) * 1000,
      created_at: Date.now() - (index + 1) * MINUTE,
      waveform: [0.2, 0.6, 0.4],
    }),
  );
  const toneSeconds = Object.fromEntries(recordings.map(({ id, title }) => [id, seconds[title] ?? 1]));
  await writeLibraryWithTones(localAppData, { schema: 1, language: 'en', recordings }, { toneSeconds });
}

/** The main page comparing `compared` of the takes `titles`, with the commands it sends from then on. */
async function comparisonPage(t, titles, compared = titles, seconds = {}) {
  const host = await startUiHost({ audio: 'pulse', prepare: (folder) => writeLibrary(folder, titles, seconds) });
  t.after(() => host.stop());
  const ui = await openPage(browser, host, '/');
  t.after(() => ui.page.close());
  await ui.page.locator('.mac-recording').first().waitFor();
  const ids = Object.fromEntries((await host.command('overview')).recordings.map((take) => [take.title, take.id]));
  await host.command('operate', { name: 'local_compare', args: { take_ids: compared.map((title) => ids[title]) } });
  const dialog = ui.page.locator('dialog.compare-dialog[open]');
  await dialog.waitFor();
  const calls = commandCalls(ui.page);
  const operations = (name) => calls.filter((call) => call.command === 'operate' && call.args.name === name).map((call) => call.args.args);
  const shownOrder = () => dialog.locator('.comparison-row').evaluateAll((rows) => rows.map((row) => row.dataset.compareId));
  const titled = (order) => order.map((title) => ids[title]);
  const showsOrder = (order, what) =>
    eventually(async () => JSON.stringify(await shownOrder()) === JSON.stringify(titled(order)), what);
  return { host, page: ui.page, problems: ui.problems, dialog, ids, operations, shownOrder, titled, showsOrder };
}

const handle = (ui, title) => ui.dialog.locator(`[data-handle="${ui.ids[title]}"]`);
const focusedHandle = (page) => page.evaluate(() => document.activeElement?.getAttribute('data-handle') ?? null);

test('arrow keys on a handle reorder, and the focus stays on the moved take', { skip: chromiumSkip }, async (t) => {
  const ui = await comparisonPage(t, ['One', 'Two', 'Three']);
  assert.equal(await ui.dialog.evaluate((element) => element.matches(':modal')), true);

  await handle(ui, 'One').focus();
  await ui.page.keyboard.press('ArrowDown');
  await ui.showsOrder(['Two', 'One', 'Three'], 'One to move down');
  await eventually(async () => (await focusedHandle(ui.page)) === ui.ids.One, 'the focus on the moved handle');
  await ui.page.keyboard.press('ArrowDown');
  await ui.showsOrder(['Two', 'Three', 'One'], 'One to move to the end');
  await eventually(async () => (await focusedHandle(ui.page)) === ui.ids.One, 'the focus to follow again');

  // At the end nothing moves; up from there and the move-up button of another row.
  await ui.page.keyboard.press('ArrowDown');
  await ui.page.keyboard.press('ArrowUp');
  await ui.showsOrder(['Two', 'One', 'Three'], 'One to move up');
  await ui.dialog.locator(`[data-compare-id="${ui.ids.Three}"] button[aria-label="Move up"]`).click();
  await ui.showsOrder(['Two', 'Three', 'One'], 'the button to move Three up');
  await eventually(async () => (await focusedHandle(ui.page)) === ui.ids.Three, 'the focus on the handle of Three');

  assert.deepEqual(ui.operations('local_compare_reorder'), [
    { take_ids: ui.titled(['Two', 'One', 'Three']) },
    { take_ids: ui.titled(['Two', 'Three', 'One']) },
    { take_ids: ui.titled(['Two', 'One', 'Three']) },
    { take_ids: ui.titled(['Two', 'Three', 'One']) },
  ]);
  assert.deepEqual((await ui.host.command('overview')).comparison, ui.titled(['Two', 'Three', 'One']));
  await eventually(async () => (await ui.dialog.locator('.visually-hidden').textContent()) === 'Order changed.', 'the announcement');
  assert.deepEqual(ui.problems, []);
});

/** The centre of `locator`'s box. */
async function centre(locator) {
  const box = await locator.boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

test('a drag past the threshold sends one reorder; a short press or a drop outside sends none', { skip: chromiumSkip }, async (t) => {
  const ui = await comparisonPage(t, ['One', 'Two', 'Three']);
  const { mouse } = ui.page;
  const list = ui.dialog.locator('.comparison-list');
  const dragged = ui.dialog.locator('.comparison-row.dragged');

  // Presses the handle of `title` with the rows at rest and the list scrolled to
  // its top (a drag near an edge scrolls it), and moves towards `toward` of the
  // row `over` (0 its top, 1 its bottom).
  async function pressAndMove(title, over, toward) {
    await eventually(() => ui.page.evaluate(() => document.getAnimations().length === 0), 'the rows to come to rest');
    await list.evaluate((element) => (element.scrollTop = 0));
    const from = await centre(handle(ui, title));
    const target = await ui.dialog.locator(`[data-compare-id="${ui.ids[over]}"]`).boundingBox();
    await mouse.move(from.x, from.y);
    await mouse.down();
    await mouse.move(from.x, target.y + target.height * toward, { steps: 8 });
  }

  // A press that moves only 4 px is no drag.
  const start = await centre(handle(ui, 'One'));
  await mouse.move(start.x, start.y);
  await mouse.down();
  await mouse.move(start.x, start.y + 4, { steps: 4 });
  await mouse.up();

  // A drag taken outside the list and let go there.
  await pressAndMove('One', 'Three', 0.75);
  await dragged.waitFor();
  await ui.showsOrder(['Two', 'Three', 'One'], 'the working order while dragging');
  const box = await list.boundingBox();
  await mouse.move(box.x + box.width + 40, box.y + box.height / 2, { steps: 4 });
  await mouse.up();
  await dragged.waitFor({ state: 'detached' });
  await ui.showsOrder(['One', 'Two', 'Three'], 'the order to spring back');

  // Escape during a drag cancels it without closing the dialog.
  await pressAndMove('One', 'Three', 0.75);
  await dragged.waitFor();
  await ui.page.keyboard.press('Escape');
  await dragged.waitFor({ state: 'detached' });
  await mouse.up();
  assert.equal(await ui.dialog.isVisible(), true);

  // A drag of Three above One, let go inside the list.
  await pressAndMove('Three', 'One', 0.25);
  await dragged.waitFor();
  await mouse.up();
  await ui.showsOrder(['Three', 'One', 'Two'], 'the dropped order');

  assert.deepEqual(ui.operations('local_compare_reorder'), [{ take_ids: ui.titled(['Three', 'One', 'Two']) }]);
  assert.deepEqual(ui.operations('local_compare_close'), []);
  assert.deepEqual(ui.problems, []);
});

// Notes, in the page, each take whose row shows it playing (active, with its
// playhead), however briefly; read with playedRows.
function watchPlayedRows(dialog) {
  return dialog.evaluate((element) => {
    const played = (window.__playedRows = []);
    const note = () => {
      const row = element.querySelector('.comparison-row.active:has(.compare-playhead)');
      if (row && played.at(-1) !== row.dataset.compareId) played.push(row.dataset.compareId);
    };
    new MutationObserver(note).observe(element, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
  });
}
const playedRows = (page) => page.evaluate(() => window.__playedRows);

test('the checked takes play one after another, Space pauses, and a refusal shows in the error line', { skip: chromiumSkip }, async (t) => {
  // One ends by itself after long enough for the page to hear of it on a busy
  // machine; Three plays on until Space comes, however late.
  const ui = await comparisonPage(t, ['One', 'Two', 'Three'], undefined, { One: 5, Three: 120 });
  const active = async () => (await ui.host.command('live_snapshot')).comparison_state.active_id;

  // With nothing checked Space still asks, and the studio's refusal shows in the error line.
  for (const title of ['One', 'Two', 'Three']) await ui.dialog.getByRole('checkbox', { name: `Include in playback ${title}` }).uncheck();
  await ui.dialog.locator('.compare-status', { hasText: '0 / 3' }).waitFor();
  assert.equal(await ui.dialog.locator('.compare-transport button.primary').isDisabled(), true);
  await ui.dialog.locator('.compare-guidance').click();
  await ui.page.keyboard.press('Space');
  await ui.dialog.locator('.compare-error', { hasText: 'Could not complete the comparison.' }).waitFor();

  for (const title of ['One', 'Three']) await ui.dialog.getByRole('checkbox', { name: `Include in playback ${title}` }).check();
  await ui.dialog.locator('.compare-status', { hasText: '2 / 3' }).waitFor();
  await watchPlayedRows(ui.dialog);
  await ui.dialog.locator('.compare-transport button.primary').click();
  await eventually(async () => (await active()) === ui.ids.Three, 'the sequence to reach the last checked take');
  await ui.dialog.locator('.compare-status', { hasText: '2 / 2' }).waitFor();
  assert.deepEqual(await playedRows(ui.page), ui.titled(['One', 'Three']));

  // Space pauses the take that plays, from the dialog itself.
  await ui.dialog.locator('.compare-guidance').click();
  await ui.page.keyboard.press('Space');
  await ui.dialog.locator('.compare-status', { hasText: 'Paused' }).waitFor();

  await ui.dialog.locator('.compare-error').waitFor({ state: 'detached' });
  assert.deepEqual(ui.operations('local_compare_play'), [{ take_ids: [] }, { take_ids: ui.titled(['One', 'Three']) }]);
  assert.deepEqual(ui.operations('local_compare_control'), [{ action: 'pause' }]);
  assert.deepEqual(ui.problems, []);
});

test("every row's time labels stand clear of its waveform's bars", { skip: chromiumSkip }, async (t) => {
  const ui = await comparisonPage(t, ['One', 'Two', 'Three']);
  // Per row: each label's text, whether the page shows the label at its centre, and whether the bars' box meets it.
  const labels = await ui.dialog.locator('.comparison-row').evaluateAll((rows) =>
    rows.map((row) => {
      const bars = row.querySelector('.compare-wave canvas').getBoundingClientRect();
      return [...row.querySelectorAll('.compare-timing span')].map((label) => {
        const box = label.getBoundingClientRect();
        const shown = label.contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2));
        const meets = box.left < bars.right && bars.left < box.right && box.top < bars.bottom && bars.top < box.bottom;
        return [label.textContent, shown, meets];
      });
    }),
  );
  const clear = [['00:00', true, false], ['00:01', true, false]];
  assert.deepEqual(labels, [clear, clear, clear]);
  assert.deepEqual(ui.problems, []);
});

test('two takes cannot be fewer; an added take can be removed again; Escape closes', { skip: chromiumSkip }, async (t) => {
  const ui = await comparisonPage(t, ['One', 'Two', 'Three'], ['One', 'Two']);
  const removeStates = () => ui.dialog.locator('.compare-remove').evaluateAll((buttons) => buttons.map((button) => [button.disabled, button.title]));
  const minimum = 'Comparison needs at least two recordings.';
  assert.deepEqual(await removeStates(), [[true, minimum], [true, minimum]]);

  // Add the one take left: it is checked and its row can be removed.
  await ui.dialog.getByRole('button', { name: 'Add a recording' }).click();
  await ui.page.getByRole('option', { name: 'Three' }).click();
  await ui.dialog.getByRole('button', { name: 'Add', exact: true }).click();
  await ui.showsOrder(['One', 'Two', 'Three'], 'the added take');
  assert.equal(await ui.dialog.getByRole('checkbox', { name: 'Include in playback Three' }).isChecked(), true);
  assert.equal(await ui.dialog.getByRole('button', { name: 'Add a recording' }).isDisabled(), true);
  await eventually(async () => (await removeStates()).every(([disabled]) => !disabled), 'the remove buttons');
  await ui.dialog.locator(`[data-compare-id="${ui.ids.One}"] .compare-remove`).click();
  await ui.showsOrder(['Two', 'Three'], 'One removed');

  // Escape closes the comparison; the page removes the dialog once the studio emptied it.
  await ui.dialog.locator('.compare-guidance').click();
  await ui.page.keyboard.press('Escape');
  await ui.page.locator('dialog.compare-dialog').waitFor({ state: 'detached' });
  assert.deepEqual(ui.operations('local_compare_update'), [
    { take_ids: ui.titled(['One', 'Two', 'Three']) },
    { take_ids: ui.titled(['Two', 'Three']) },
  ]);
  assert.deepEqual(ui.operations('local_compare_close'), [{}]);
  assert.deepEqual((await ui.host.command('overview')).comparison, []);
  assert.deepEqual(ui.problems, []);
});

// How many of the dialog's controls Tab can reach now, and which of them (in document order) has the focus.
const tabStops = (dialog) =>
  dialog.evaluate((element) => {
    const stops = [...element.querySelectorAll('button, input, select, textarea, [tabindex]')].filter(
      (control) => !control.disabled && control.tabIndex >= 0,
    );
    return { count: stops.length, focused: stops.indexOf(document.activeElement) };
  });

test('opened, Space plays at once and Tab reaches every control', { skip: chromiumSkip }, async (t) => {
  const ui = await comparisonPage(t, ['One', 'Two', 'Three']);
  await ui.page.keyboard.press('Space');
  await eventually(async () => ui.operations('local_compare_play').length === 1, 'Space to play');
  assert.deepEqual(ui.operations('local_compare_play'), [{ take_ids: ui.titled(['One', 'Two', 'Three']) }]);
  assert.deepEqual(ui.operations('local_compare_close'), []);
  assert.equal(await ui.dialog.evaluate((element) => element.matches(':modal')), true);

  // Stopped, every enabled control is one Tab away from the next.
  await ui.host.command('operate', { name: 'local_compare_control', args: { action: 'stop' } });
  await ui.dialog.locator('.compare-transport button.primary', { hasText: 'Play in order' }).waitFor();
  // The controls are disabled until the page has the answer to its play.
  await eventually(async () => (await tabStops(ui.dialog)).count > 0, 'controls to reach');
  const { count, focused } = await tabStops(ui.dialog);
  assert.equal(focused, -1, 'the focus on none of the controls');
  const reached = new Set();
  for (let step = 0; step <= count; step += 1) {
    await ui.page.keyboard.press('Tab');
    reached.add((await tabStops(ui.dialog)).focused);
  }
  assert.deepEqual([...reached].filter((index) => index >= 0).sort((a, b) => a - b), [...Array(count).keys()]);
  assert.deepEqual(ui.problems, []);
});

// Marks, in the page, a close of the dialog after which it stays in the page unseen.
function watchHiddenDialog(dialog) {
  return dialog.evaluate((element) => {
    window.__hiddenButMounted = false;
    element.addEventListener('close', () =>
      setTimeout(() => {
        if (element.isConnected && !element.open) window.__hiddenButMounted = true;
      }),
    );
  });
}

for (const [name, closeIt] of [
  ['Escape twice at once', (ui) => ui.page.keyboard.press('Escape').then(() => ui.page.keyboard.press('Escape'))],
  ['a close the engine makes', (ui) => ui.dialog.evaluate((element) => element.close())],
]) {
  test(`${name} closes the comparison in the studio, and the dialog is never hidden while there`, { skip: chromiumSkip }, async (t) => {
    const ui = await comparisonPage(t, ['One', 'Two']);
    await watchHiddenDialog(ui.dialog);
    await closeIt(ui);
    await ui.page.locator('dialog.compare-dialog').waitFor({ state: 'detached' });
    assert.equal(await ui.page.evaluate(() => window.__hiddenButMounted), false);
    assert.deepEqual((await ui.host.command('overview')).comparison, []);
    assert.deepEqual(ui.problems, []);
  });
}

test('while a take is recorded, Close closes the comparison and leaves the take recording', { skip: chromiumSkip }, async (t) => {
  const ui = await comparisonPage(t, ['One', 'Two']);
  const { snapshot } = await ui.host.command('live_snapshot');
  await ui.host.command('record_action', { action: snapshot.mode === 'hold_loop' ? 'press' : 'toggle' });
  t.after(() => ui.host.command('record_action', { action: 'cancel' }).catch(() => {}));
  // Locked by the recording: only Close is enabled.
  await eventually(() => ui.dialog.locator('.compare-transport button.primary').isDisabled(), 'the dialog to lock');

  await ui.dialog.getByRole('button', { name: 'Close' }).click();
  await ui.page.locator('dialog.compare-dialog').waitFor({ state: 'detached' });
  assert.equal(await ui.page.locator('.error-line').count(), 0);
  assert.deepEqual(ui.operations('local_compare_close'), [{}]);
  const after = await ui.host.command('overview');
  assert.deepEqual([after.comparison, after.snapshot.phase], [[], 'recording']);
  assert.deepEqual(ui.problems, []);
});
