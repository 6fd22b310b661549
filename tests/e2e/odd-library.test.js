// The main page in Chromium against the test host with a library.json written
// by hand: takes whose members have unexpected kinds (a date that is a text,
// a title that is a number, a duration that is a text, tags that are a text,
// a waveform that is an object, a category that is a number), a session, a
// memo and a preset of odd kinds. The page lists every take with what can be
// shown, in the library's language, without a date or a length it cannot
// read; its filters and dialogs work, it records; and the file keeps every
// odd record as it was. The same for odd values: numbers that are no date or
// length the page can hold, takes that share an id or have the empty one, an
// unknown default mode and members of a newer version.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { sessionRecord, takeRecord } from './support.js';
import { chromiumSkip, launchBrowser, openPage, startUiHost } from './ui-host.js';

const HOUR = 3_600_000;
const NOW = new Date().setHours(12, 0, 0, 0);

let browser;

before(async () => {
  if (chromiumSkip) return;
  browser = await launchBrowser();
  await browser.context.clock.setFixedTime(NOW);
});

after(async () => {
  await browser?.close();
});

// The main page on a library file of `text`, with the file and the library list.
async function pageOnLibrary(t, text) {
  let file;
  const host = await startUiHost({
    prepare: async (data) => {
      file = join(data, 'Tonwick', 'library.json');
      await mkdir(dirname(file), { recursive: true });
      await writeFile(file, text);
    },
  });
  t.after(() => host.stop());
  const ui = await openPage(browser, host, '/');
  t.after(() => ui.page.close());
  const rows = ui.page.locator('.mac-recording');
  const shownIds = () => rows.evaluateAll((groups) => groups.map((group) => group.dataset.take));
  return { ...ui, host, file, rows, shownIds, count: ui.page.locator('.result-count span') };
}

const dated = takeRecord({ title: 'Dated by text', created_at: '2026-01-01', category: 'Speech', duration_ms: 61_000 });
const plain = takeRecord({ title: 'Plain', created_at: NOW - HOUR, duration_ms: 2500, tags: ['warmup'] });
const oddKinds = takeRecord({
  title: 42,
  created_at: NOW - 2 * HOUR,
  duration_ms: '2500',
  tags: 'warmup',
  waveform: { level: 1 },
  category: 7,
});

const library = {
  schema: 1,
  language: 'en',
  categories: { Speech: 'blue' },
  recordings: [plain, oddKinds, dated],
  sessions: [sessionRecord({ title: 12, goal: ['slow'], status: 5, recording_tags: 'warmup', created_at: 'today' })],
  memos: [{ id: 'memo', memo_id: 'memo', title: 3, body: { text: 'Lips' }, revision: 1 }],
  presets: [{ slot: 1, name: 9, category: [], tags: 'warmup' }],
};

test('a hand-written library of odd kinds lists every take in its language, its filters, dialogs and recording work, and the file keeps it', { skip: chromiumSkip }, async (t) => {
  const { host, file, page, problems, rows, shownIds, count } = await pageOnLibrary(t, JSON.stringify(library));
  const written = await readFile(file, 'utf8');

  await rows.nth(2).waitFor();
  assert.deepEqual(await shownIds(), [plain.id, oddKinds.id, dated.id]);
  assert.equal(await count.innerText(), 'Recordings 3');
  assert.equal(await page.getByRole('searchbox', { name: 'Search' }).count(), 1, 'the English texts');

  // What cannot be read is not shown: no time of the take dated by a text, no length of the one whose length is a text.
  const timing = (id) => page.locator(`.mac-recording[data-take="${id}"] .row-timing span`).allInnerTexts();
  assert.equal((await timing(dated.id))[0], '');
  assert.equal((await timing(dated.id))[1], '01:01');
  assert.equal((await timing(oddKinds.id))[1], '');
  assert.equal(await page.locator(`.mac-recording[data-take="${dated.id}"] .recording-name`).innerText(), 'Dated by text');

  // The search and the date filter; a take of unknown date is in no date range.
  await page.getByRole('searchbox', { name: 'Search' }).fill('dated');
  await rows.nth(1).waitFor({ state: 'detached' });
  assert.deepEqual(await shownIds(), [dated.id]);
  await page.getByRole('searchbox', { name: 'Search' }).fill('');
  await rows.nth(2).waitFor();
  await page.locator('.filter-control.date').click();
  await page.locator('.filter-option', { hasText: 'Today' }).click();
  await page.getByRole('button', { name: 'Apply' }).click();
  await rows.nth(2).waitFor({ state: 'detached' });
  assert.deepEqual(await shownIds(), [plain.id, oddKinds.id]);
  assert.equal(await count.innerText(), 'Recordings 2');

  assert.equal(await readFile(file, 'utf8'), written);

  // The dialogs that show the odd session, memo and preset open, and the comparison of the odd takes.
  const dialog = page.locator('dialog.mac-dialog');
  await page.getByRole('button', { name: 'AI practice', exact: true }).click();
  await dialog.locator(`.session-card[data-session="${library.sessions[0].id}"]`).waitFor();
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Expand note' }).click();
  await dialog.locator('.memo-editor').waitFor();
  assert.equal(await dialog.locator('.memo-editor').getByLabel('Title').inputValue(), '');
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  await dialog.locator('.settings-nav button[data-section="presets"]').click();
  await dialog.locator('.settings-content[data-section="presets"]').waitFor();
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });
  await host.command('operate', { name: 'local_compare', args: { take_ids: [oddKinds.id, dated.id] } });
  const comparison = page.locator('dialog.compare-dialog[open]');
  const compared = (id) => comparison.locator(`.comparison-row[data-compare-id="${id}"] .compare-timing span`).allInnerTexts();
  await comparison.locator('.comparison-row').nth(1).waitFor();
  assert.deepEqual(await compared(oddKinds.id), ['00:00', '']);
  assert.deepEqual(await compared(dated.id), ['00:00', '01:01']);
  await page.keyboard.press('Escape');
  await comparison.waitFor({ state: 'detached' });
  assert.equal(await readFile(file, 'utf8'), written);

  // A new take is listed with the others, and the odd records stay in the file as they were.
  await host.command('record_action', { action: 'press' });
  await page.locator('main.app [data-phase="recording"]').waitFor();
  await host.command('record_action', { action: 'release' });
  await rows.nth(2).waitFor();
  assert.equal(await count.innerText(), 'Recordings 3');
  const stored = JSON.parse(await readFile(file, 'utf8'));
  assert.deepEqual(stored.recordings.slice(1), library.recordings);
  for (const records of ['sessions', 'memos', 'presets']) assert.deepEqual(stored[records], library[records]);
  assert.deepEqual(problems, []);
});

// Whole numbers beyond what a script's number holds exactly travel as "#<digits>"
// texts in the test's values; the file has them as the numbers themselves.
const exactText = (value) => JSON.stringify(value).replace(/"#(-?\d+)"/g, '$1');
const exactValue = (text) => JSON.parse(text.replace(/(?<=[:,[]\s*)(-?\d{16,})(?=\s*[,\]}])/g, '"#$1"'));

const good = takeRecord({ title: 'Good', created_at: NOW - HOUR, duration_ms: 2500 });
const farDate = takeRecord({ title: 'Far date', created_at: 1e300, duration_ms: 1500 });
const sameId = takeRecord({ id: good.id, title: 'Same id' });
const emptyId = takeRecord({ id: '', title: 'Empty id' });
const hugeNumbers = takeRecord({ title: 'Huge numbers', created_at: '#9223372036854775808', duration_ms: '#9223372036854775808' });
const older = takeRecord({ title: 'Older', created_at: NOW - 2 * HOUR, duration_ms: 3000 });
const valuesLibrary = {
  schema: 1,
  language: 'en',
  recordings: [good, farDate, sameId, emptyId, hugeNumbers, older],
  permissions: { enabled: false, voice_access: { granted: ['#18446744073709551615'] } },
  preferences: { default_mode: 'bogus', loop_gap_ms: 250 },
  sync: { device: 'laptop', at: -5 },
};

test('odd values: the page lists the takes it can address in the library\'s language, a held Space and the pad record, and the file keeps the values', { skip: chromiumSkip }, async (t) => {
  const { file, page, problems, rows, shownIds, count } = await pageOnLibrary(t, exactText(valuesLibrary));
  const phase = (name) => page.locator(`main.app [data-phase="${name}"]`).waitFor();

  // The second take of an id and the take of the empty id are not listed; the others are, in English.
  await rows.nth(3).waitFor();
  assert.deepEqual(await shownIds(), [good.id, farDate.id, hugeNumbers.id, older.id]);
  assert.equal(await count.innerText(), 'Recordings 4');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  assert.equal(await page.getByRole('searchbox', { name: 'Search' }).count(), 1, 'the English texts');
  const timing = (id) => page.locator(`.mac-recording[data-take="${id}"] .row-timing span`).allInnerTexts();
  assert.deepEqual(await timing(farDate.id), ['', '00:01']);
  assert.deepEqual(await timing(hugeNumbers.id), ['', '']);

  // The unknown default mode is the default, Hold & Loop, in the mode switch, the recorder and the settings.
  const modes = page.locator('.mode-switch button');
  assert.deepEqual(await modes.evaluateAll((buttons) => buttons.map((button) => button.getAttribute('aria-pressed'))), ['true', 'false', 'false']);
  await page.keyboard.down('Space');
  await phase('recording');
  await page.keyboard.up('Space');
  await phase('loop_playback');
  await rows.nth(4).waitFor();
  assert.equal(await count.innerText(), 'Recordings 5');
  await page.locator('#record-pad').hover();
  await page.mouse.down();
  await phase('recording');
  await page.mouse.up();
  await phase('loop_playback');
  const dialog = page.locator('dialog.mac-dialog');
  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  await dialog.locator('.settings-nav button[data-section="recording"]').click();
  await dialog.getByRole('button', { name: 'Default recording mode', exact: true }).filter({ hasText: 'Hold & Loop' }).waitFor();
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });

  // The file has the new take, and keeps every odd value and unknown member as written.
  const stored = exactValue(await readFile(file, 'utf8'));
  assert.equal(stored.recordings.length, valuesLibrary.recordings.length + 1);
  assert.deepEqual(stored.recordings.slice(1), valuesLibrary.recordings);
  assert.deepEqual(stored.sync, valuesLibrary.sync);
  assert.deepEqual(stored.permissions.voice_access, valuesLibrary.permissions.voice_access);
  assert.deepEqual([stored.preferences.default_mode, stored.preferences.loop_gap_ms], ['bogus', 250]);
  assert.deepEqual(problems, []);
});
