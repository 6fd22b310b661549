// Keys while a dialog of the main page waits for its request, in Chromium
// against the test host with the real library: the button the user clicked
// is disabled until the reply, which drops the focus out of it, and Space
// tapped and held right after must neither record nor play behind the dialog.
// The focus stays in the dialog. A button pressed from the keyboard has the
// focus back once the reply made it usable again (the shadowing panel's main
// button too); one clicked with the pointer does not take it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { eventually, sessionRecord, takeRecord, writeLibraryWithTones } from './support.js';
import { chromiumSkip, commandCalls, launchBrowser, openPage, startUiHost } from './ui-host.js';

const MEMO = randomUUID();
const SESSION = randomUUID();
const takes = ['Vowels', 'Scales'].map((title, index) =>
  takeRecord({ title, category: 'Speech', duration_ms: 1000, created_at: Date.now() - (index + 1) * 60_000 }),
);

const library = {
  schema: 1,
  language: 'en',
  categories: { Speech: 'blue' },
  recordings: takes,
  memos: [{ id: MEMO, memo_id: MEMO, title: 'Warm-up', body: 'Read the first line.', revision: randomUUID() }],
  presets: [{ slot: 1, name: 'Talks', category: 'Speech', tags: [] }],
  sessions: [sessionRecord({ id: SESSION })],
};

let browser;
before(async () => {
  if (!chromiumSkip) browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const mainDialog = (page) => page.locator('dialog.mac-dialog[open]');

const openSettings = async (page, section) => {
  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  await mainDialog(page).locator(`.settings-nav [data-section="${section}"]`).click();
  return mainDialog(page);
};

// Each dialog, opened and filled in as a user would, and the button that is
// disabled while its request runs; `regains`: the button is usable after the
// reply (the others close their dialog or have nothing left to send).
const dialogs = [
  {
    name: 'notes',
    regains: true,
    async open(page) {
      await page.getByRole('button', { name: 'Expand note' }).click();
      const dialog = mainDialog(page);
      await dialog.locator('.memo-editor').getByLabel('Title').fill('Warm-up again');
      return { dialog, button: dialog.locator('.memo-editor').getByRole('button', { name: 'Save', exact: true }) };
    },
  },
  {
    name: 'categories',
    async open(page) {
      await page.locator('.mac-filters').getByRole('button', { name: 'Filter' }).click();
      await page.getByRole('button', { name: 'Manage categories' }).click();
      const dialog = mainDialog(page);
      await dialog.getByRole('textbox', { name: 'New category name' }).fill('Interview');
      return { dialog, button: dialog.getByRole('button', { name: 'Add', exact: true }) };
    },
  },
  {
    name: 'take editor',
    async open(page) {
      await page.evaluate((id) => window.__TONWICK_TEST_HOOKS__.editTake(id), takes[0].id);
      const dialog = mainDialog(page);
      await dialog.locator('input').first().fill('Vowels again');
      return { dialog, button: dialog.getByRole('button', { name: 'Save', exact: true }) };
    },
  },
  {
    name: 'batch edit',
    async open(page) {
      await page.evaluate((ids) => window.__TONWICK_TEST_HOOKS__.batchEdit('tags', ids), takes.map((take) => take.id));
      const dialog = mainDialog(page);
      await dialog.locator('input').first().fill('daily');
      return { dialog, button: dialog.getByRole('button', { name: 'Save', exact: true }) };
    },
  },
  {
    name: 'settings',
    async open(page) {
      const dialog = await openSettings(page, 'presets');
      await dialog.locator('.preset-name input').fill('Talks again');
      return { dialog, button: dialog.getByRole('button', { name: 'Save', exact: true }) };
    },
  },
  {
    name: 'assistant',
    async open(page) {
      await page.getByRole('button', { name: 'AI practice' }).click();
      const dialog = mainDialog(page);
      const form = dialog.locator('.new-session');
      await form.getByLabel('Title').fill('Presentation');
      await form.getByLabel('Script').fill('Good morning, everyone.');
      await form.getByLabel('Practice goal').fill('Clear start');
      return { dialog, button: form.getByRole('button', { name: 'Create' }) };
    },
  },
  {
    name: 'export',
    async open(page) {
      await page.evaluate((id) => window.__TONWICK_TEST_HOOKS__.editTake(id), takes[0].id);
      await mainDialog(page).getByRole('button', { name: 'Download' }).click();
      const dialog = page.locator('dialog.export-dialog[open]');
      return { dialog, button: dialog.getByRole('button', { name: 'Choose location…' }) };
    },
  },
  {
    name: 'comparison',
    regains: true,
    async open(page, host) {
      await host.command('operate', { name: 'local_compare', args: { take_ids: takes.map((take) => take.id) } });
      const dialog = page.locator('dialog.compare-dialog[open]');
      await dialog.waitFor();
      return { dialog, button: dialog.locator('.compare-transport button.primary') };
    },
  },
];

// Holds every "operate" request from now on at the route until `release`.
async function holdOperations(page) {
  const held = [];
  let arrived;
  const first = new Promise((resolve) => (arrived = resolve));
  let holding = true;
  await page.route('**/command/operate', (route) => {
    if (!holding) return route.continue();
    held.push(route);
    arrived();
  });
  return {
    first,
    async release() {
      holding = false;
      for (const route of held) await route.continue();
    },
  };
}

const focusInside = (dialog) => dialog.evaluate((element) => element.contains(document.activeElement));

for (const each of dialogs) {
  test(`Space after a click in ${each.name} stays in the dialog`, { skip: chromiumSkip }, async (t) => {
    const host = await startUiHost({ prepare: (folder) => writeLibraryWithTones(folder, library) });
    t.after(async () => assert.equal(await host.stop(), 0));
    const { page, problems } = await openPage(browser, host, '/', {
      initScript: [() => (window.__TONWICK_TEST_HOOKS__ = {})],
    });
    t.after(() => page.close());
    await page.locator('.mac-recording').first().waitFor();
    const calls = commandCalls(page);

    const { dialog, button } = await each.open(page, host);
    const operations = await holdOperations(page);
    await button.click();
    await operations.first;
    // Tapped, then held with the display's auto-repeat.
    await page.keyboard.press('Space');
    for (let press = 0; press < 8; press += 1) await page.keyboard.down('Space');
    await page.keyboard.up('Space');
    assert.equal(await focusInside(dialog), true, 'the focus is in the dialog');
    const { snapshot } = await host.command('live_snapshot');
    assert.equal(snapshot.phase, 'idle', 'nothing records or plays');
    await operations.release();

    // Requests reach the test in the order the page sent them: once a poll
    // sent after the release is seen, so is any record action sent before it.
    const sentBefore = calls.length;
    await eventually(() => calls.slice(sentBefore).some((call) => call.command === 'live_snapshot'), 'a later poll');
    const actions = calls.filter((call) => call.command === 'record_action').map((call) => call.args.action);
    assert.deepEqual(actions, [], 'no record action');
    assert.equal((await host.command('overview')).recordings.length, takes.length, 'no take was added');
    if (each.regains) {
      await eventually(() => button.isEnabled(), 'the button to be usable again');
      assert.equal(await isFocused(button), false, 'the clicked button does not take the focus');
      assert.equal(await focusInside(dialog), true, 'the focus is in the dialog');
      await pressFromKeyboard(page, button);
      await focusBackOn(button);
    }
    assert.deepEqual(problems, []);
  });
}

const isFocused = (button) => button.evaluate((element) => element === document.activeElement);

// `button` reached by the keyboard and pressed with Enter, its request answered only once it is disabled.
async function pressFromKeyboard(page, button) {
  await button.focus();
  const operations = await holdOperations(page);
  await page.keyboard.press('Enter');
  await operations.first;
  assert.equal(await button.isDisabled(), true, 'the button waits for its request');
  await operations.release();
}

// Once the reply made `button` usable again, it has the focus.
async function focusBackOn(button) {
  await eventually(() => button.isEnabled(), 'the button to be usable again');
  assert.equal(await isFocused(button), true, 'the focus is back on the button');
}

test("the shadowing panel's main button, pressed from the keyboard, has the focus back once its request is answered", { skip: chromiumSkip }, async (t) => {
  const host = await startUiHost({ prepare: (folder) => writeLibraryWithTones(folder, library) });
  t.after(async () => assert.equal(await host.stop(), 0));
  const { page, problems } = await openPage(browser, host, '/');
  t.after(() => page.close());
  await page.locator('.mac-recording').first().waitFor();
  await page.locator('.mode-switch button').nth(2).click();
  const panel = page.locator('section.reference-practice');
  await panel.locator('.reference-source button').click();
  await page.locator('dialog.reference-picker[open] .reference-choose').first().click();
  const main = panel.locator('.reference-pad');
  await eventually(() => main.isEnabled(), 'the main button to be usable');

  await pressFromKeyboard(page, main);
  await panel.locator('.reference-display[data-stage="reference"]').waitFor();
  await focusBackOn(main);
  assert.deepEqual(problems, []);
});
