// The shadowing panel of the main page in Chromium against the test host with
// the real engine on the private sound server: a reference chosen in the
// picker, a run through its stages driven by the main button, Space, the
// voice lanes, the repeat switch and record-again, and the result it leaves.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { shownUncovered } from './on-screen.js';
import { eventually, takeRecord, toneWav } from './support.js';
import { chromiumSkip, commandCalls, launchBrowser, mainPageOnLibrary, openPage, startUiHost } from './ui-host.js';

let browser;

before(async () => {
  if (!chromiumSkip) browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

const REFERENCE_MS = 10000;

// The reference, ten seconds of tone (time to pause it on a loaded machine); an empty take and one in the Trash that are never offered; English texts.
async function writeLibrary(localAppData, referenceMs) {
  const folder = join(localAppData, 'Tonwick');
  await mkdir(join(folder, 'audio'), { recursive: true });
  const reference = takeRecord({ title: 'Greeting', duration_ms: referenceMs, waveform: [0.3, 0.5, 0.4] });
  const recordings = [
    reference,
    takeRecord({ title: 'Empty', duration_ms: 0 }),
    takeRecord({ title: 'Binned', deleted_at: Date.now() }),
  ];
  await writeFile(join(folder, 'audio', `${reference.id}.wav`), toneWav({ seconds: referenceMs / 1000 }));
  await writeFile(join(folder, 'library.json'), JSON.stringify({ schema: 1, language: 'en', recordings }));
  return reference;
}

/** The main page in Shadowing, with the operations it sends from then on and the stages it showed. */
async function shadowingPage(t, { referenceMs = REFERENCE_MS } = {}) {
  let reference;
  const host = await startUiHost({
    audio: 'pulse',
    prepare: async (folder) => (reference = await writeLibrary(folder, referenceMs)),
  });
  t.after(() => host.stop());
  const ui = await openPage(browser, host, '/');
  t.after(() => ui.page.close());
  await ui.page.locator('.mac-recording').first().waitFor();
  const calls = commandCalls(ui.page);
  await ui.page.locator('.mode-switch button').nth(2).click();
  const panel = ui.page.locator('section.reference-practice');
  await panel.waitFor();
  const operations = (name) => calls.filter((call) => call.command === 'operate' && call.args.name === name).map((call) => call.args.args);
  return { host, page: ui.page, problems: ui.problems, panel, operations, reference };
}

/** Records every stage the panel shows, in order, without repeats. */
function watchStages(page) {
  return page.evaluate(() => {
    window.__stages = [];
    const note = () => {
      const stage = document.querySelector('.reference-display')?.getAttribute('data-stage');
      if (stage && window.__stages.at(-1) !== stage) window.__stages.push(stage);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-stage'] });
    note();
  });
}

const clockSeconds = async (panel) => {
  const text = (await panel.locator('.reference-clock').textContent()).trim();
  const [minutes, seconds] = text.split('/')[0].trim().split(':').map(Number);
  return minutes * 60 + seconds;
};

test('a run goes through its stages to a result, driven from the panel', { skip: chromiumSkip }, async (t) => {
  const ui = await shadowingPage(t);
  const { page, panel } = ui;
  const stage = () => panel.locator('.reference-display').getAttribute('data-stage');
  const atStage = (name) => eventually(async () => (await stage()) === name, `the stage "${name}"`);
  const main = panel.locator('.reference-pad');

  // The library's selected take is taken over; the picker offers only the playable take.
  await panel.locator('.reference-source-name', { hasText: 'Greeting' }).waitFor();
  await panel.locator('.reference-source button').click();
  const picker = page.locator('dialog.reference-picker[open]');
  await picker.waitFor();
  assert.deepEqual(await picker.locator('.reference-choose-name').allTextContents(), ['Greeting']);
  await picker.getByRole('searchbox', { name: 'Search' }).fill('zzz');
  await picker.locator('.reference-picker-empty').waitFor();
  await picker.getByRole('searchbox', { name: 'Search' }).fill('GREET');
  await picker.locator('.reference-choose').click();
  await page.locator('dialog.reference-picker').waitFor({ state: 'hidden' });
  await panel.locator('.reference-source-name', { hasText: 'Greeting' }).waitFor();
  await watchStages(page);

  // Start, then Space pauses and resumes the reference (the stage waits while it is paused).
  // The panel drops Space while a request is in flight (the pad is disabled then), and the
  // live poll can show the new stage before the request's reply arrives.
  const spaceWhenIdle = async () => {
    await eventually(() => main.isEnabled(), 'the panel to finish its request');
    await page.keyboard.press('Space');
  };
  await main.click();
  await atStage('reference');
  await page.evaluate(() => document.activeElement?.blur());
  await spaceWhenIdle();
  await panel.locator('.reference-stage', { hasText: 'Paused' }).waitFor();
  await panel.locator('.reference-pad[aria-label="Resume playback"]').waitFor();
  assert.equal(await stage(), 'reference');
  await spaceWhenIdle();
  // Resumed: the pad offers Pause again, unless the rest of the reference already played out.
  await eventually(
    async () => (await main.getAttribute('aria-label')) === 'Pause' || (await stage()) !== 'reference',
    'the reference to resume',
  );

  // The user's turn: finish once two seconds are recorded.
  await atStage('recording');
  assert.equal(await main.getAttribute('aria-label'), 'Finish & listen');
  await eventually(async () => (await clockSeconds(panel)) >= 2, 'two seconds recorded');
  await main.click();
  await atStage('playback');

  // Own playback: pause it so the stage stays, loop it, then listen to the reference instead.
  await main.click();
  await panel.locator('.reference-pad[aria-label="Resume playback"]').waitFor();
  await panel.locator('.reference-lane.chosen[data-voice="own"]').waitFor();
  await panel.locator('.reference-count', { hasText: 'Rounds completed 1' }).waitFor();
  await panel.getByRole('switch', { name: 'Repeat playback' }).check();
  await eventually(async () => (await ui.host.command('live_snapshot')).reference?.repeat_playback === true, 'the repeat switch');
  await panel.locator('.reference-lane[data-voice="reference"]').click();
  await panel.locator('.reference-lane.chosen[data-voice="reference"]').waitFor();

  // Record again starts round 2 with the reference; leaving ends the run with its result.
  await panel.getByRole('button', { name: 'Record again' }).click();
  await panel.locator('.reference-stage', { hasText: 'Round 2' }).waitFor();
  await panel.getByRole('button', { name: 'End shadowing' }).click();
  const result = panel.locator('.reference-result');
  await result.waitFor();
  assert.match(await result.textContent(), /Shadowing stopped/);
  assert.match(await result.textContent(), /1 recordings saved/);

  // The result's compare opens the comparison of the reference and the take.
  await result.getByRole('button', { name: 'Compare' }).click();
  await page.locator('dialog.compare-dialog[open]').waitFor();

  const stages = await page.evaluate(() => window.__stages);
  const shownInOrder = ['reference', 'recording', 'playback', 'reference'].every(
    (name, index, wanted) => stages.indexOf(name, index === 0 ? 0 : stages.indexOf(wanted[index - 1]) + 1) >= 0,
  );
  assert.ok(shownInOrder, `stages shown: ${stages.join(' ')}`);
  const { id } = ui.reference;
  const own = (await ui.host.command('overview')).recordings.find((take) => take.reference_id === id);
  assert.ok(own, 'the round\'s take is in the library');
  assert.deepEqual(ui.operations('local_reference_start'), [{ take_id: id, rounds: 999, gap_seconds: 0, repeat_playback: false }]);
  assert.deepEqual(ui.operations('local_reference_control'), [
    { action: 'pause' },
    { action: 'pause' },
    { action: 'finish' },
    { action: 'pause' },
    { action: 'repeat', enabled: true },
    { action: 'voice', voice: 'reference' },
    { action: 'next' },
  ]);
  assert.deepEqual(ui.operations('local_reference_stop'), [{}]);
  assert.deepEqual(ui.operations('local_compare'), [{ take_ids: [id, own.id] }]);
  assert.deepEqual(ui.problems, []);
});

test('a second click while an operation runs sends nothing, and previews stop when the picker closes', { skip: chromiumSkip }, async (t) => {
  const ui = await shadowingPage(t);
  const { page, panel } = ui;
  const actions = commandCalls(page);

  await panel.locator('.reference-source button').click();
  const picker = page.locator('dialog.reference-picker[open]');
  await picker.getByRole('button', { name: 'Preview Greeting' }).click();
  await picker.locator('.reference-preview', { hasText: 'Stop' }).waitFor();
  await picker.getByRole('button', { name: 'Close' }).click();
  await eventually(() => actions.some((call) => call.command === 'record_action' && call.args.action === 'stop'), 'the preview to stop');
  assert.deepEqual(ui.operations('local_play'), [{ take_id: ui.reference.id }]);

  // Two quick clicks on the main button: the second meets the first one busy.
  await panel.locator('.reference-source button').click();
  await picker.locator('.reference-choose').click();
  await panel.locator('.reference-pad:not([disabled])').waitFor();
  await panel.locator('.reference-pad').evaluate((button) => {
    button.click();
    button.click();
  });
  await panel.locator('.reference-display[data-stage="reference"]').waitFor();
  assert.equal(ui.operations('local_reference_start').length, 1);
  assert.deepEqual(ui.problems, []);
});

test("the export notice covers none of a run's result", { skip: chromiumSkip }, async (t) => {
  const ui = await shadowingPage(t, { referenceMs: 1000 });
  const { host, page, panel, reference } = ui;
  await page.setViewportSize({ width: 1180, height: 800 });
  // One round: the recording stage ends by itself after the reference's length.
  await host.command('operate', {
    name: 'local_reference_start',
    args: { take_id: reference.id, rounds: 999, gap_seconds: 0, repeat_playback: false },
  });
  const stage = async () => (await host.command('live_snapshot')).reference?.stage;
  await eventually(async () => (await stage()) === 'playback', 'the round to play back');
  await host.command('operate', { name: 'local_reference_stop', args: {} });
  const result = panel.locator('.reference-result');
  await result.getByRole('button', { name: 'Compare' }).waitFor();

  const folder = await mkdtemp(join(tmpdir(), 'tonwick-export-'));
  t.after(() => rm(folder, { recursive: true, force: true }));
  await page.getByRole('button', { name: 'Recording actions Greeting' }).click();
  await page.getByRole('menuitem', { name: 'Download' }).click();
  await host.answerNextDialog(join(folder, 'greeting.wav'));
  await page.locator('dialog.export-dialog[open]').getByRole('button', { name: 'Choose location…' }).click();
  await page.locator('.export-notice').waitFor();

  for (const name of ['Play my recording', 'Compare']) {
    assert.equal(await shownUncovered(result.getByRole('button', { name })), true, name);
  }
  assert.equal(await shownUncovered(page.locator('.export-notice').getByRole('button', { name: 'Show in folder' })), true);
  assert.deepEqual(ui.problems, []);
});

test('with no reference chosen, the empty block\'s hint holds for a library full of takes, all of them offered', { skip: chromiumSkip }, async (t) => {
  const recordings = Array.from({ length: 12 }, (_, index) => takeRecord({ title: `Take ${index + 1}`, created_at: Date.now() - index * 60_000 }));
  const { page, problems } = await mainPageOnLibrary(t, browser, { schema: 1, language: 'en', recordings }, 'Take 1');
  // The take selected at the start would become the reference: the selection is emptied first.
  await page.locator('.mac-recording.selected .recording-name').click({ modifiers: ['ControlOrMeta'] });
  await page.locator('.mac-recording.selected').waitFor({ state: 'detached' });
  await page.locator('.mode-switch button').nth(2).click();
  const empty = page.locator('section.reference-practice .reference-empty');
  assert.equal(await empty.locator('.reference-empty-hint').textContent(), 'Any recording you make or import can be the reference.');
  await empty.getByRole('button', { name: 'Choose reference' }).click();
  const picker = page.locator('dialog.reference-picker[open]');
  await picker.waitFor();
  assert.equal(await picker.locator('.reference-choose').count(), 12);
  assert.deepEqual(problems, []);
});

test('outside the desktop shell the panel renders but sends nothing', { skip: chromiumSkip }, async (t) => {
  const host = await startUiHost();
  t.after(() => host.stop());
  const { page, problems } = await openPage(browser, host, '/', { bridge: false });
  t.after(() => page.close());
  await page.locator('.mode-switch button').nth(2).click();
  const panel = page.locator('section.reference-practice');
  await panel.locator('.reference-empty').waitFor();
  await panel.locator('.reference-empty button').click();
  const picker = page.locator('dialog.reference-picker[open]');
  await picker.locator('.reference-picker-empty').waitFor();
  // The preview speaks Korean: the controls by their places.
  assert.equal(await picker.locator('.reference-picker-tools button').isDisabled(), true);
  await picker.locator('.dialog-toolbar button').click();
  await page.locator('dialog.reference-picker').waitFor({ state: 'hidden' });
  assert.deepEqual(await host.commandRequests(), []);
  assert.deepEqual(problems, []);
});
