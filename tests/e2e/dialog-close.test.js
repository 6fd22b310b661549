// Dialogs of the main page closed and opened again at once, in Chromium against
// the test host with the real library. A dialog's "close" event comes as a task
// of its own after the close: here it comes when the dialog is open again (or
// open anew), and the dialog must stay open with what it shows. Each case
// closes and reopens inside the page, so that nothing of the test's own comes
// between, and waits for the first close's event before it looks.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, takeRecord, writeLibraryWithTones } from './support.js';
import { chromiumSkip, holdRequests, launchBrowser, openPage, startUiHost } from './ui-host.js';

const takes = ['Vowels', 'Scales'].map((title, index) =>
  takeRecord({ title, duration_ms: 1000, created_at: Date.now() - (index + 1) * 60_000 }),
);

let browser;
before(async () => {
  if (!chromiumSkip) browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

async function openMain(t) {
  const library = { schema: 1, language: 'en', recordings: takes };
  const host = await startUiHost({ prepare: (folder) => writeLibraryWithTones(folder, library) });
  t.after(async () => assert.equal(await host.stop(), 0));
  const { page, problems } = await openPage(browser, host, '/', { initScript: [() => (window.__TONWICK_TEST_HOOKS__ = {})] });
  t.after(() => page.close());
  await page.locator('.mac-recording').first().waitFor();
  return { host, page, problems };
}

/**
 * Runs `closeAndReopen`(argument) in the page: it closes the dialog that
 * `dialogCss` finds now and opens one again; then waits until that close's
 * event has come and the page has handled it.
 */
async function reopenAtOnce(page, dialogCss, closeAndReopen, argument) {
  await page.evaluate((css) => {
    window.__closeEventCame = false;
    document.querySelector(css).addEventListener('close', () => (window.__closeEventCame = true), { once: true });
  }, dialogCss);
  await page.evaluate(closeAndReopen, argument);
  await eventually(() => page.evaluate(() => window.__closeEventCame), 'the close event');
  // What the page does on the event is shown before the next task.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve)));
}

/** Escape, once for each open dialog, the top one first. */
async function closeEveryDialog(page) {
  const open = page.locator('dialog[open]');
  for (let count = await open.count(); count > 0; count -= 1) {
    await page.keyboard.press('Escape');
    await eventually(async () => (await open.count()) < count, 'the dialog on top to close');
  }
}

const mainDialog = (page) => page.locator('dialog.mac-dialog[open]');
const textOf = (locator) => locator.evaluate((element) => element.textContent.trim());

// Each dialog: how the test opens it, how the page closes and reopens it (a
// function run in the page, given the microtask turns between the two and the
// takes), and what must show once the close's event has come.
const dialogs = [
  {
    name: 'the settings, closed with Close and opened again with their button',
    css: 'dialog.mac-dialog',
    turns: [1, 2, 3, 5],
    open: (page) => page.getByRole('button', { name: 'Settings', exact: true }).click(),
    async reopen({ turns }) {
      document.querySelector('dialog.mac-dialog .dialog-toolbar button').click();
      for (let turn = 0; turn < turns; turn += 1) await Promise.resolve();
      document.querySelector('.practice-tools button:last-of-type').click();
    },
    shows: (page) => mainDialog(page).locator('[data-dialog="settings"] .settings-nav').waitFor(),
  },
  {
    name: "the take editor, cancelled and opened again on the next take",
    css: 'dialog.mac-dialog',
    turns: [1, 2, 3, 5],
    open: (page) => page.evaluate((id) => window.__TONWICK_TEST_HOOKS__.editTake(id), takes[0].id),
    async reopen({ turns, next }) {
      const buttons = [...document.querySelectorAll('dialog.mac-dialog [data-dialog="edit"] button')];
      buttons.find((button) => button.textContent.trim() === 'Cancel').click();
      for (let turn = 0; turn < turns; turn += 1) await Promise.resolve();
      window.__TONWICK_TEST_HOOKS__.editTake(next);
    },
    async shows(page) {
      const title = mainDialog(page).locator('[data-dialog="edit"] input').first();
      assert.equal(await title.inputValue(), takes[1].title, "the next take's editor");
    },
  },
  {
    name: 'the export, closed as Escape closes it and asked for again',
    css: 'dialog.export-dialog',
    async open(page) {
      await page.evaluate((id) => window.__TONWICK_TEST_HOOKS__.editTake(id), takes[0].id);
      await mainDialog(page).getByRole('button', { name: 'Download' }).click();
    },
    async reopen() {
      document.querySelector('dialog.export-dialog').close();
      [...document.querySelectorAll('dialog.mac-dialog button')].find((button) => button.textContent.trim() === 'Download').click();
    },
    async shows(page) {
      assert.match(await textOf(page.locator('dialog.export-dialog[open] .export-take')), /^Vowels/);
    },
  },
  {
    name: 'the reference picker, closed and opened again',
    css: 'dialog.reference-picker',
    async open(page) {
      await page.locator('.mode-switch button').nth(2).click();
      await page.locator('.reference-source button').click();
    },
    async reopen() {
      document.querySelector('dialog.reference-picker button').click();
      document.querySelector('.reference-source button').click();
    },
    async shows(page) {
      assert.equal(await page.locator('dialog.reference-picker[open] .reference-source-list li').count(), takes.length);
    },
  },
  {
    name: 'the audio help, done just as a new microphone failure comes',
    css: 'dialog.audio-help',
    // The record pad's press is refused with an audio failure; its release waits.
    async open(page) {
      const held = await holdRequests(page, 'record_action');
      await page.locator('#record-pad').click();
      await held.first();
      await page.evaluate(() => {
        window.__tonwickHolds.release('record_action', 'audio_input_unavailable: the microphone is gone');
        window.__tonwickHolds.hold('record_action');
      });
      await eventually(() => page.evaluate(() => window.__tonwickHolds.waiting('record_action') > 0), 'the release to wait');
    },
    async reopen() {
      document.querySelector('dialog.audio-help button.primary').click();
      window.__tonwickHolds.release('record_action', 'audio_input_access_denied: refused (os error 13)');
    },
    async shows(page) {
      assert.equal(await textOf(page.locator('dialog.audio-help[open] h2')), 'Microphone access was denied');
    },
  },
  {
    name: 'the update notice, done just as a manual check fails again',
    css: 'dialog.update-dialog',
    async open(page) {
      const held = await holdRequests(page, 'plugin:updater|check');
      await page.evaluate(() => window.dispatchEvent(new Event('twk:check-updates')));
      await held.first();
      await held.release('update_check_failed: no network');
      await page.locator('dialog.update-dialog[open] .update-error').waitFor();
    },
    async reopen() {
      const holds = window.__tonwickHolds;
      holds.hold('plugin:updater|check');
      document.querySelector('dialog.update-dialog .update-actions button').click();
      window.dispatchEvent(new Event('twk:check-updates'));
      for (let turn = 0; turn < 100 && holds.waiting('plugin:updater|check') === 0; turn += 1) await Promise.resolve();
      holds.release('plugin:updater|check', 'update_check_failed: still no network');
    },
    async shows(page) {
      await page.locator('dialog.update-dialog[open] .update-error').waitFor();
    },
  },
];

for (const each of dialogs) {
  test(`${each.name}: the late close leaves it open`, { skip: chromiumSkip }, async (t) => {
    const { page, problems } = await openMain(t);
    for (const turns of each.turns ?? [0]) {
      await each.open(page);
      await page.locator(`${each.css}[open]`).waitFor();
      await reopenAtOnce(page, each.css, each.reopen, { turns, next: takes[1].id });
      assert.equal(await page.locator(`${each.css}[open]`).count(), 1, `open again ${turns} turns later`);
      await each.shows(page);
      await closeEveryDialog(page);
    }
    assert.deepEqual(problems, []);
  });
}
