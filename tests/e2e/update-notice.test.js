// The update notice of the main page in Chromium against the test host, whose
// updater is scripted (tests/test_host/scripted_updater.h): each status of the
// dialog, skipped versions and their older storage form, the progress bar,
// Update now held back while recording, the new version confirmed once, and the
// keys of a user who types when the notice opens or presses them while it installs.
// The running version is the build's, 0.7.0.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, writeLibrary } from './support.js';
import { chromiumSkip, commandCalls, launchBrowser, openPage, startUiHost } from './ui-host.js';

let browser;

before(async () => {
  if (!chromiumSkip) browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

const RUNNING = '0.7.0';
const NOTES = '## Fixes\r\n- Faster start\n\n  Plain words  \n* Star';
const offer = (version = '0.8.0', notes = NOTES) => ({ check: { version, notes, date: '2026-12-01' } });

// Seeds the page's storage once, before the first load's scripts run; reloads keep what the page did.
function seedStorage(entries) {
  if (sessionStorage.getItem('twk.test.seeded')) return;
  for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  sessionStorage.setItem('twk.test.seeded', '1');
}

/**
 * The main page in English on a fresh host whose updater follows `script`,
 * with `storage` in its local storage before it starts.
 */
async function updatePage(t, { script = {}, storage = {} } = {}) {
  const host = await startUiHost({ prepare: (folder) => writeLibrary(folder, { schema: 1, language: 'en', recordings: [] }) });
  t.after(() => host.stop());
  await host.scriptUpdater(script);
  const ui = await openPage(browser, host, '/', { initScript: [seedStorage, storage] });
  t.after(() => ui.page.close());
  const calls = commandCalls(ui.page);
  const dialog = ui.page.locator('dialog.update-dialog');
  const stored = (key) => ui.page.evaluate((name) => localStorage.getItem(name), key);
  const closeRequests = async () => (await host.commandRequests()).filter((entry) => decodeURIComponent(entry.path) === '/command/plugin:resources|close').length;
  const recordActions = () => calls.filter((call) => call.command === 'record_action');
  return { host, page: ui.page, problems: ui.problems, dialog, stored, closeRequests, recordActions };
}

const manualCheck = (page) => page.evaluate(() => window.dispatchEvent(new Event('twk:check-updates')));

const isOpen = (dialog) => dialog.evaluate((element) => element.open);

/** What has the keyboard focus: the dialog itself, or the text of the button that has it. */
const focused = (page) => page.evaluate(() => {
  const active = document.activeElement;
  return active?.matches('dialog.update-dialog') ? 'the dialog' : active?.textContent.trim();
});

/** The dialog's status as the user sees it: heading, version line, notes, progress and buttons. */
async function shown(dialog) {
  return dialog.evaluate((element) => {
    const text = (selector) => element.querySelector(selector)?.textContent.replace(/\s+/g, ' ').trim();
    const progress = element.querySelector('.update-progress progress');
    return {
      open: element.open,
      badge: element.querySelector('.update-badge')?.className.replace(/\s*svelte-\S+/g, '').trim(),
      title: text('#update-title'),
      version: text('.update-version'),
      error: text('.update-error'),
      detail: text('.update-detail'),
      notes: [...element.querySelectorAll('.update-notes li')].map((li) => `${li.classList.contains('plain') ? '' : '• '}${li.textContent}`),
      progress: progress && {
        value: progress.hasAttribute('value') ? progress.value : null,
        max: progress.hasAttribute('max') ? progress.max : null,
        indeterminate: progress.matches(':indeterminate'),
        label: text('.update-progress span'),
      },
      buttons: [...element.querySelectorAll('footer button')].map((button) => `${button.textContent.trim()}${button.disabled ? ' (disabled)' : ''}`),
      blocked: text('.update-blocked'),
    };
  });
}

// What shown() answers for an open dialog, with `changes`.
const anOpenNotice = (changes) => ({
  open: true,
  badge: 'update-badge',
  error: undefined,
  detail: undefined,
  notes: [],
  progress: null,
  buttons: [],
  blocked: undefined,
  ...changes,
});

async function waitForTitle(dialog, title) {
  await eventually(async () => (await isOpen(dialog)) && (await dialog.locator('#update-title').textContent()) === title, `the notice "${title}"`);
}

test('an offer downloads with a progress bar, installs and restarts; the next start checks again', { skip: chromiumSkip }, async (t) => {
  const { host, page, problems, dialog, stored, recordActions } = await updatePage(t, {
    script: { ...offer(), install: { content_length: 1000, chunks: [250], hold: true } },
  });

  // The automatic check after the start offers the newer version with its notes.
  await waitForTitle(dialog, 'A new version is available');
  assert.deepEqual(
    await shown(dialog),
    anOpenNotice({
      title: 'A new version is available',
      version: `${RUNNING} 0.8.0`,
      notes: ['Fixes', '• Faster start', 'Plain words', '• Star'],
      buttons: ['Skip this version', 'Update now'],
    }),
  );

  await dialog.getByRole('button', { name: 'Update now' }).click();
  await eventually(async () => (await host.updaterState()).holding, 'the download to run');
  await eventually(async () => (await shown(dialog)).progress?.value === 250, 'the first chunk');
  const downloading = await shown(dialog);
  assert.deepEqual(downloading.progress, { value: 250, max: 1000, indeterminate: false, label: 'Downloading… 25%' });
  assert.deepEqual(downloading.buttons, []);
  assert.deepEqual(downloading.notes, ['Fixes', '• Faster start', 'Plain words', '• Star']);
  assert.deepEqual(JSON.parse(await stored('twk.pendingUpdate')), { version: '0.8.0', notes: NOTES });

  // Escape does not leave a running install. The clicked button went with the
  // offer, and the focus with it to the dialog: the record keys start no take behind it.
  await page.keyboard.press('Escape');
  await page.keyboard.press('Escape');
  // A second Escape closes a modal dialog whatever it asks, and the notice opens
  // again from its close event, which comes a moment later.
  await eventually(async () => (await isOpen(dialog)) && (await focused(page)) === 'the dialog', 'the notice open with the focus');
  await page.keyboard.press('Space');
  await page.keyboard.press('Enter');
  // Nor does a record key that reaches the page however the focus got there.
  await page.locator('#record-pad').evaluate((pad) => pad.dispatchEvent(new KeyboardEvent('keydown', { code: 'Space', key: ' ', bubbles: true })));

  await host.releaseUpdate();
  await eventually(async () => (await host.updaterState()).restarts === 1, 'the restart');
  assert.deepEqual(recordActions(), []);
  await waitForTitle(dialog, 'A new version is available');
  assert.deepEqual((await shown(dialog)).progress, { value: 1, max: 1, indeterminate: false, label: 'Installing…' });

  // The host does not restart: a start whose version is not the marker's drops
  // the marker without a word and checks as usual.
  await page.reload();
  await eventually(async () => (await host.updaterState()).checks === 2, 'the check of the next start');
  await waitForTitle(dialog, 'A new version is available');
  assert.equal(await stored('twk.pendingUpdate'), null);
  assert.deepEqual(problems, []);
});

test('the notice that opens while the user types takes no key: the focus is on it, and Tab reaches its buttons', { skip: chromiumSkip }, async (t) => {
  const { host, page, dialog, stored } = await updatePage(t, { script: offer() });
  const memo = await host.command('operate', { name: 'create_memo', args: { title: 'Warm-up', body: '' } });
  await host.command('operate', { name: 'select_memo', args: { memo_id: memo.id } });
  await page.locator('textarea.memo-text').click();
  // Typing goes on as the automatic check opens the notice, and then the user presses on.
  await eventually(async () => {
    await page.keyboard.type('la ');
    return isOpen(dialog);
  }, 'the notice to open while the user types');
  await page.keyboard.press('Space');
  await page.keyboard.press('Enter');
  assert.equal((await shown(dialog)).title, 'A new version is available');
  assert.equal(await focused(page), 'the dialog');
  assert.equal(await stored('twk.skippedUpdates'), null);
  assert.equal((await host.updaterState()).installs, 0);

  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'Skip this version');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'Update now');
});

test('a download without a content length shows an indeterminate bar and no percentage', { skip: chromiumSkip }, async (t) => {
  const { host, page, dialog } = await updatePage(t, {
    script: { ...offer(), install: { content_length: null, chunks: [400, 100], hold: true } },
  });
  await manualCheck(page);
  await waitForTitle(dialog, 'A new version is available');
  await dialog.getByRole('button', { name: 'Update now' }).click();
  await eventually(async () => (await host.updaterState()).holding, 'the download to run');
  await eventually(async () => (await shown(dialog)).progress !== null, 'the progress');
  assert.deepEqual((await shown(dialog)).progress, { value: null, max: null, indeterminate: true, label: 'Downloading…' });
  await host.releaseUpdate();
  await eventually(async () => (await host.updaterState()).restarts === 1, 'the restart');
});

test('a failed install shows its error, keeps no marker and closes with Done', { skip: chromiumSkip }, async (t) => {
  const { host, page, dialog, stored } = await updatePage(t, {
    script: { ...offer(), install: { content_length: 10, chunks: [10], error: 'Error: the package signature does not verify' } },
  });
  await manualCheck(page);
  await waitForTitle(dialog, 'A new version is available');
  await dialog.getByRole('button', { name: 'Update now' }).click();
  await waitForTitle(dialog, 'Couldn’t update');
  const failed = await shown(dialog);
  assert.equal(failed.badge, 'update-badge failed');
  assert.equal(failed.error, 'the package signature does not verify');
  assert.deepEqual(failed.notes, []);
  assert.deepEqual(failed.buttons, ['Done']);
  assert.equal(await stored('twk.pendingUpdate'), null);
  assert.equal((await host.updaterState()).restarts, 0);
  await dialog.getByRole('button', { name: 'Done' }).click();
  await eventually(async () => !(await isOpen(dialog)), 'the dialog to close');
});

test('manual checks show the newest version and a failure; automatic ones stay silent about both', { skip: chromiumSkip }, async (t) => {
  const detail = 'cannot download the release description: Could not connect to server';
  const { host, page, dialog } = await updatePage(t, { script: { check: { error: `Error: update_download_failed: ${detail}` } } });

  // The automatic check fails without a word; the manual one in the page's language, with the detail after it.
  await eventually(async () => (await host.updaterState()).checks === 1, 'the automatic check');
  await manualCheck(page);
  await waitForTitle(dialog, 'Couldn’t update');
  assert.deepEqual(
    { error: (await shown(dialog)).error, detail: (await shown(dialog)).detail },
    { error: 'Couldn’t download the update. Check the internet connection and try again.', detail },
  );
  await page.keyboard.press('Escape');
  await eventually(async () => !(await isOpen(dialog)), 'Escape to close the failure');

  await host.scriptUpdater({ check: null });
  await manualCheck(page);
  await waitForTitle(dialog, 'You’re up to date');
  assert.deepEqual(
    await shown(dialog),
    anOpenNotice({ badge: 'update-badge done', title: 'You’re up to date', version: RUNNING, buttons: ['Done'] }),
  );
  await dialog.getByRole('button', { name: 'Done' }).click();
  await eventually(async () => !(await isOpen(dialog)), 'Done to close');
});

test('a skipped version: the automatic check stays silent, a manual one offers it, Escape skips again', { skip: chromiumSkip }, async (t) => {
  const { host, page, dialog, stored, closeRequests } = await updatePage(t, { script: offer() });
  await waitForTitle(dialog, 'A new version is available');
  await dialog.getByRole('button', { name: 'Skip this version' }).click();
  await eventually(async () => !(await isOpen(dialog)), 'Skip to close');
  assert.deepEqual(JSON.parse(await stored('twk.skippedUpdates')), ['0.8.0']);
  await eventually(async () => (await closeRequests()) === 1, 'the offer to be released');

  // The next start's automatic check finds the skipped version and lets it go.
  await page.reload();
  await eventually(async () => (await closeRequests()) === 2, 'the skipped offer to be released');
  assert.equal(await isOpen(dialog), false);

  await manualCheck(page);
  await waitForTitle(dialog, 'A new version is available');
  assert.equal((await shown(dialog)).version, `${RUNNING} 0.8.0`);
  await page.keyboard.press('Escape');
  await eventually(async () => !(await isOpen(dialog)), 'Escape to close');
  await eventually(async () => (await closeRequests()) === 3, 'Escape to release the offer');
  assert.deepEqual(JSON.parse(await stored('twk.skippedUpdates')), ['0.8.0']);

  // A newer version than the skipped one is offered again.
  await host.scriptUpdater(offer('0.9.0'));
  await page.reload();
  await waitForTitle(dialog, 'A new version is available');
  assert.equal((await shown(dialog)).version, `${RUNNING} 0.9.0`);
});

test('the older skipped form moves into the list on an automatic offer', { skip: chromiumSkip }, async (t) => {
  const { dialog, stored, closeRequests } = await updatePage(t, {
    script: offer(),
    storage: { 'twk.updateSnooze': '{"version":"0.8.0"}', 'twk.skippedUpdates': '["0.6.0"]' },
  });
  await eventually(async () => (await closeRequests()) === 1, 'the skipped offer to be released');
  assert.equal(await isOpen(dialog), false);
  assert.deepEqual(JSON.parse(await stored('twk.skippedUpdates')), ['0.6.0', '0.8.0']);
  assert.equal(await stored('twk.updateSnooze'), null);
});

test('the older skipped form stays through a manual check and moves on Skip', { skip: chromiumSkip }, async (t) => {
  const { host, page, dialog, stored } = await updatePage(t, { storage: { 'twk.updateSnooze': '{"version":"0.8.0"}' } });
  // The automatic check finds nothing and leaves the storage alone.
  await eventually(async () => (await host.updaterState()).checks === 1, 'the automatic check');
  await host.scriptUpdater(offer());
  await manualCheck(page);
  await waitForTitle(dialog, 'A new version is available');
  assert.equal(await stored('twk.updateSnooze'), '{"version":"0.8.0"}');
  assert.equal(await stored('twk.skippedUpdates'), null);
  await dialog.getByRole('button', { name: 'Skip this version' }).click();
  await eventually(async () => !(await isOpen(dialog)), 'Skip to close');
  assert.deepEqual(JSON.parse(await stored('twk.skippedUpdates')), ['0.8.0']);
  assert.equal(await stored('twk.updateSnooze'), null);
});

test('Update now is disabled while a take is recorded, and Skip is not', { skip: chromiumSkip }, async (t) => {
  const { host, page, dialog } = await updatePage(t, { script: offer() });
  await page.locator('main.app [data-phase="idle"]').waitFor();
  await host.command('record_action', { action: 'press' });
  await page.locator('main.app [data-phase="recording"]').waitFor();
  await manualCheck(page);
  await waitForTitle(dialog, 'A new version is available');
  await eventually(async () => (await shown(dialog)).blocked !== undefined, 'the recording note');
  const blocked = await shown(dialog);
  assert.equal(blocked.blocked, 'You can update after recording.');
  assert.deepEqual(blocked.buttons, ['Skip this version', 'Update now (disabled)']);

  await host.command('record_action', { action: 'release' });
  await eventually(async () => (await shown(dialog)).blocked === undefined, 'the recording to end');
  assert.deepEqual((await shown(dialog)).buttons, ['Skip this version', 'Update now']);
  assert.equal((await host.updaterState()).installs, 0);
});

test('the new version is confirmed once after the restart, without a check on that start', { skip: chromiumSkip }, async (t) => {
  const { host, page, dialog, stored } = await updatePage(t, {
    storage: { 'twk.pendingUpdate': JSON.stringify({ version: RUNNING, notes: '- Faster start\n## Fixes' }) },
  });
  await waitForTitle(dialog, 'Update complete');
  assert.deepEqual(
    await shown(dialog),
    anOpenNotice({
      badge: 'update-badge done',
      title: 'Update complete',
      version: RUNNING,
      notes: ['• Faster start', 'Fixes'],
      buttons: ['Done'],
    }),
  );
  assert.equal(await stored('twk.pendingUpdate'), null);
  await dialog.getByRole('button', { name: 'Done' }).click();
  await eventually(async () => !(await isOpen(dialog)), 'Done to close');

  // The next start checks as usual and shows nothing: the confirmation came once.
  await page.reload();
  await eventually(async () => (await host.updaterState()).checks === 1, 'the automatic check of the next start');
  assert.equal(await isOpen(dialog), false);
});
