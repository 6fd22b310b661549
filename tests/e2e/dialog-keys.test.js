// Keys while a dialog of the main page waits for its request, in Chromium
// against the test host with the real library: the button the user clicked
// is disabled until the reply, which drops the focus out of it, and Space
// tapped and held right after must neither record nor play behind the dialog.
// The focus stays in the dialog. A control pressed from the keyboard has the
// focus back once the reply made it usable again (the shadowing panel's main
// button and the practice panel's position too); one clicked with the pointer
// does not take it. An open drop-down list closes on Escape before its dialog.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { eventually, sessionRecord, takeRecord, writeLibraryWithTones } from './support.js';
import {
  chromiumSkip,
  commandCalls,
  focusBackOn,
  holdRequests,
  isFocused,
  launchBrowser,
  openPage,
  pressFromKeyboard,
  startUiHost,
} from './ui-host.js';

const MEMO = randomUUID();
const SESSION = randomUUID();
const takes = ['Vowels', 'Scales', 'Breathing'].map((title, index) =>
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

// The main page on a fresh host with the library (or `changes` of it), its takes listed.
async function openMain(t, options, changes = {}) {
  const host = await startUiHost({ prepare: (folder) => writeLibraryWithTones(folder, { ...library, ...changes }) });
  t.after(async () => assert.equal(await host.stop(), 0));
  const { page, problems } = await openPage(browser, host, '/', options);
  t.after(() => page.close());
  await page.locator('.mac-recording').first().waitFor();
  return { host, page, problems };
}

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

const focusInside = (dialog) => dialog.evaluate((element) => element.contains(document.activeElement));

for (const each of dialogs) {
  test(`Space after a click in ${each.name} stays in the dialog`, { skip: chromiumSkip }, async (t) => {
    const { host, page, problems } = await openMain(t, { initScript: [() => (window.__TONWICK_TEST_HOOKS__ = {})] });
    const calls = commandCalls(page);

    const { dialog, button } = await each.open(page, host);
    const operations = await holdRequests(page);
    await button.click();
    await operations.first();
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

test("the shadowing panel's main button, pressed from the keyboard, has the focus back once its request is answered", { skip: chromiumSkip }, async (t) => {
  const { page, problems } = await openMain(t);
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

// Controls of the settings and the comparison that their request disables.
// Clicked with the pointer, a control does not take the focus when it is usable
// again; pressed from the keyboard, it has the focus back then, so that the
// next key goes on from there. The clicks are refused, so that the press finds
// the control as it was; `failure`: the press is refused too (a success leaves
// the control unusable, or takes it away).
const pressedControls = [
  {
    name: 'a display switch of the settings',
    key: 'Space',
    reach: async (page) => (await openSettings(page, 'recording')).getByRole('switch', { name: 'Show milliseconds' }),
  },
  {
    name: "the settings' switch of the assistant's connection",
    key: 'Space',
    reach: async (page) => (await openSettings(page, 'mcp')).getByRole('switch', { name: 'Allow AI connection' }),
  },
  {
    name: "a category's colour in the settings",
    reach: async (page) =>
      (await openSettings(page, 'categories')).getByRole('radiogroup', { name: 'Color · Speech' }).getByRole('radio', { name: 'Mint' }),
  },
  {
    name: "About's reset",
    failure: 'settings_write_failed',
    async reach(page) {
      const dialog = await openSettings(page, 'about');
      await dialog.getByRole('button', { name: 'Reset settings' }).click();
      return dialog.getByRole('button', { name: 'Reset', exact: true });
    },
  },
  {
    name: "the comparison's Add",
    failure: 'revision_conflict',
    async reach(page, host) {
      await host.command('operate', { name: 'local_compare', args: { take_ids: [takes[0].id, takes[1].id] } });
      const dialog = page.locator('dialog.compare-dialog[open]');
      await dialog.getByRole('button', { name: 'Add a recording' }).click();
      await page.getByRole('option', { name: 'Breathing' }).click();
      return dialog.getByRole('button', { name: 'Add', exact: true });
    },
    // Added, the take leaves nothing to choose: Add stays disabled, and the focus
    // that its press let go never comes back to it on the way.
    async afterwards(page, add) {
      const dialog = page.locator('dialog.compare-dialog[open]');
      await pressedAndLeftAlone(page, add, () =>
        dialog.getByRole('button', { name: 'Add a recording' }).filter({ hasText: 'Add a recording' }).waitFor(),
      );
      assert.equal(await dialog.locator('.comparison-row').count(), 3);
    },
  },
  {
    name: "the categories' Add",
    failure: 'revision_conflict',
    async reach(page) {
      const dialog = await openSettings(page, 'categories');
      await dialog.getByRole('textbox', { name: 'New category name' }).fill('Interview');
      return dialog.locator('.category-add').getByRole('button', { name: 'Add', exact: true });
    },
    // Added, the emptied name leaves nothing to add: the same as the comparison's.
    async afterwards(page, add) {
      await pressedAndLeftAlone(page, add, () => page.locator('.category-entry[data-category="Interview"]').waitFor());
      assert.equal(await page.getByRole('textbox', { name: 'New category name' }).inputValue(), '');
    },
  },
];

/**
 * Enter on the focused `add`, whose success leaves it with nothing to add: once
 * `added`() has seen the result, it is disabled and never took the focus on the way.
 */
async function pressedAndLeftAlone(page, add, added) {
  await add.evaluate((button) => {
    window.__addFocused = 0;
    button.addEventListener('focus', () => (window.__addFocused += 1));
  });
  await page.keyboard.press('Enter');
  await added();
  assert.equal(await add.isDisabled(), true, 'nothing is left to add');
  assert.equal(await page.evaluate(() => window.__addFocused), 0, 'Add never took the focus');
}

for (const each of pressedControls) {
  test(`${each.name} has the focus back after a press from the keyboard, not after a click`, { skip: chromiumSkip }, async (t) => {
    const { host, page, problems } = await openMain(t);
    const control = await each.reach(page, host);
    const clicked = await holdRequests(page);
    await control.click();
    await clicked.first();
    await clicked.release('revision_conflict');
    await eventually(() => control.isEnabled(), 'the control to be usable again');
    assert.equal(await isFocused(control), false, 'the clicked control does not take the focus');

    await pressFromKeyboard(page, control, { key: each.key, failure: each.failure });
    await focusBackOn(control);
    await each.afterwards?.(page, control);
    assert.deepEqual(problems, []);
  });
}

test("the practice panel's position, chosen from the keyboard, has the focus back on its drop-down; after a click, Space records", { skip: chromiumSkip }, async (t) => {
  const { page, problems } = await openMain(t);
  const calls = commandCalls(page);
  const dropdown = page.getByRole('button', { name: 'Panel position' });
  const dock = () => page.locator('.docking-workspace').getAttribute('data-dock');

  // Enter opens the list on "Top"; Down goes to "Right"; Enter chooses it.
  await dropdown.focus();
  await page.keyboard.press('Enter');
  await page.getByRole('option', { name: 'Top' }).and(page.locator(':focus')).waitFor();
  await page.keyboard.press('ArrowDown');
  const held = await holdRequests(page);
  await page.keyboard.press('Enter');
  await held.first();
  assert.equal(await dropdown.isDisabled(), true, 'the drop-down waits for its request');
  await held.release();
  await eventually(async () => (await dock()) === 'right', 'the panel on the right');
  await focusBackOn(dropdown);

  await dropdown.click();
  await page.getByRole('option', { name: 'Left' }).click();
  await eventually(async () => (await dock()) === 'left', 'the panel on the left');
  await eventually(() => dropdown.isEnabled(), 'the drop-down to be usable again');
  assert.equal(await isFocused(dropdown), false, 'the clicked drop-down does not take the focus');
  await page.keyboard.press('Space');
  await eventually(() => calls.some((call) => call.command === 'record_action' && call.args.action === 'press'), 'Space to record');
  assert.deepEqual(problems, []);
});

// Escape in a dialog's drop-down closes its open list first; with the list
// closed, one Escape closes the dialog, also after a choice with the pointer
// rebuilt the drop-down. (In Chromium the focus goes to the dialog when the
// old drop-down goes; the real program's engine leaves it on the page's body,
// dialog-keys-program.test.js.)
test("an open drop-down list closes first, then one Escape closes the dialog", { skip: chromiumSkip }, async (t) => {
  const { page, problems } = await openMain(t);
  const dialog = await openSettings(page, 'presets');
  const dropdown = dialog.getByRole('button', { name: 'Category', exact: true });
  const list = page.locator('.dropdown-list');
  await dropdown.click();
  await list.waitFor();
  await page.keyboard.press('Escape');
  await list.waitFor({ state: 'detached' });
  assert.equal(await dialog.isVisible(), true, 'the dialog stays open');

  await dropdown.click();
  await page.getByRole('option', { name: 'Uncategorized', exact: true }).click();
  await dropdown.filter({ hasText: 'Uncategorized' }).waitFor();
  await page.keyboard.press('Escape');
  await page.locator('dialog.mac-dialog:not([open])').waitFor({ state: 'attached' });
  assert.deepEqual(problems, []);
});


// A press from the keyboard that leaves its button with nothing to do (Add,
// its name or choice used up) hands the focus to where the next one is
// chosen; a click with the pointer moves no focus there.
const focusOnNothing = (page) => page.evaluate(() => document.activeElement === document.body || document.activeElement.matches('dialog'));

const moreTakes = ['Reading', 'Humming', 'Whistling'].map((title, index) =>
  takeRecord({ title, duration_ms: 1000, created_at: Date.now() - (index + 10) * 60_000 }),
);

const addsFromTheKeyboard = [
  {
    name: "the categories' Add",
    async open(page) {
      const dialog = await openSettings(page, 'categories');
      const name = dialog.getByRole('textbox', { name: 'New category name' });
      const add = dialog.locator('.category-add').getByRole('button', { name: 'Add', exact: true });
      const added = (category) => page.locator(`.category-entry[data-category="${category}"]`).waitFor();
      return {
        next: name,
        // Each way to add a name: with the pointer, Enter in the name, Space on Add.
        async pointer() {
          await name.fill('Interview');
          await add.click();
          await added('Interview');
        },
        keys: [
          async () => {
            await name.fill('Lecture');
            await page.keyboard.press('Enter');
            await added('Lecture');
          },
          async () => {
            await name.fill('Podcast');
            await add.focus();
            await page.keyboard.press('Space');
            await added('Podcast');
          },
        ],
      };
    },
  },
  {
    name: "the comparison's Add",
    async open(page, host) {
      await host.command('operate', { name: 'local_compare', args: { take_ids: [takes[0].id, takes[1].id] } });
      const dialog = page.locator('dialog.compare-dialog[open]');
      const choice = dialog.getByRole('button', { name: 'Add a recording' });
      const add = dialog.getByRole('button', { name: 'Add', exact: true });
      const choose = async (title) => {
        await choice.click();
        await page.getByRole('option', { name: title }).click();
      };
      const rows = (count) => eventually(async () => (await dialog.locator('.comparison-row').count()) === count, `${count} rows`);
      return {
        next: choice,
        async pointer() {
          await choose('Breathing');
          await add.click();
          await rows(3);
        },
        keys: [
          async () => {
            await choose('Reading');
            await add.focus();
            await page.keyboard.press('Space');
            await rows(4);
          },
          // Held: its auto-repeats open no list on the add choice and choose nothing.
          async () => {
            await choose('Humming');
            await add.focus();
            await page.keyboard.down('Enter');
            await rows(5);
            await eventually(() => isFocused(choice), 'the focus on the add choice while Enter is held');
            for (let repeat = 0; repeat < 8; repeat += 1) await page.keyboard.down('Enter');
            await page.keyboard.up('Enter');
            assert.equal(await page.locator('.dropdown-list').count(), 0, 'no list open');
            assert.equal((await choice.textContent()).trim(), 'Add a recording', 'nothing chosen');
          },
        ],
      };
    },
  },
];

for (const each of addsFromTheKeyboard) {
  test(`after ${each.name} from the keyboard, the focus is where the next one is chosen; after a click, nowhere`, { skip: chromiumSkip }, async (t) => {
    const { host, page, problems } = await openMain(t, undefined, { recordings: [...takes, ...moreTakes] });
    const { next, pointer, keys } = await each.open(page, host);
    await pointer();
    await eventually(() => next.isEnabled(), 'the next choice to be usable');
    assert.equal(await focusOnNothing(page), true, 'after a click, the focus is on nothing');
    for (const [index, add] of keys.entries()) {
      await add();
      await eventually(() => isFocused(next), `the focus on the next choice after the keyboard's add ${index + 1}`);
    }
    assert.deepEqual(problems, []);
  });
}

// About's reset by keys alone: "Reset settings" gives the focus to the
// confirmation's Cancel, Cancel gives it back, and so does the reset once done,
// in the language that the reset brings back (Korean). Enter held on "Reset
// settings" shows the confirmation once. A click with the pointer moves no focus.
test("About's reset keeps the keyboard's place through its confirmation", { skip: chromiumSkip }, async (t) => {
  const { host, page, problems } = await openMain(t);
  const dialog = await openSettings(page, 'about');
  const resetSettings = dialog.locator('.reset-settings');
  const confirmation = dialog.locator('.reset-confirmation');
  const cancel = confirmation.getByRole('button', { name: 'Cancel' });

  await resetSettings.click();
  await cancel.waitFor();
  assert.equal(await focusOnNothing(page), true, 'a click leaves the focus where it was');
  await cancel.click();
  await resetSettings.waitFor();
  assert.equal(await focusOnNothing(page), true, 'a click on Cancel too');

  await resetSettings.focus();
  await page.keyboard.press('Space');
  await eventually(() => isFocused(cancel), 'the focus on Cancel');
  await page.keyboard.press('Space');
  await eventually(() => isFocused(resetSettings), 'the focus on Reset settings again');

  // Held: the first press acts, its auto-repeats do not.
  await page.keyboard.down('Enter');
  for (let repeat = 0; repeat < 8; repeat += 1) await page.keyboard.down('Enter');
  await page.keyboard.up('Enter');
  await eventually(() => isFocused(cancel), 'the focus on Cancel after Enter held');

  await page.keyboard.press('Tab');
  assert.equal(await isFocused(confirmation.getByRole('button', { name: 'Reset', exact: true })), true, 'Tab goes on to the reset itself');
  await page.keyboard.press('Space');
  await eventually(async () => (await host.command('overview')).language === 'ko', 'the settings reset');
  const koreanReset = dialog.locator('.reset-settings', { hasText: '설정 초기화' });
  await eventually(() => isFocused(koreanReset), 'the focus on "Reset settings", now in Korean');
  assert.deepEqual(problems, []);
});

// Escape held in a dialog over another: its first press closes the dialog on
// top, its auto-repeats close nothing; the next press closes the one under it.
// A drop-down's open list still closes first.
const stacked = [
  {
    name: 'the failed update check over the settings',
    async open(page) {
      const settings = await openSettings(page, 'about');
      const held = await holdRequests(page, 'plugin:updater|check');
      await settings.getByRole('button', { name: 'Check for updates' }).click();
      await held.first();
      await held.release('update_check_failed: no network');
      await page.locator('dialog.update-dialog[open] .update-error').waitFor();
      return { top: 'dialog.update-dialog', under: 'dialog.mac-dialog' };
    },
  },
  {
    name: 'the export over the take editor',
    async open(page) {
      await page.evaluate((id) => window.__TONWICK_TEST_HOOKS__.editTake(id), takes[0].id);
      await mainDialog(page).getByRole('button', { name: 'Download' }).click();
      await page.locator('dialog.export-dialog[open]').waitFor();
      return { top: 'dialog.export-dialog', under: 'dialog.mac-dialog' };
    },
  },
  {
    name: "a drop-down's open list in the settings",
    async open(page) {
      const settings = await openSettings(page, 'presets');
      await settings.getByRole('button', { name: 'Category', exact: true }).click();
      await page.locator('.dropdown-list').waitFor();
      return { top: '.dropdown-list', under: 'dialog.mac-dialog' };
    },
  },
];

for (const each of stacked) {
  test(`Escape held closes only ${each.name}`, { skip: chromiumSkip }, async (t) => {
    const { page, problems } = await openMain(t, { initScript: [() => (window.__TONWICK_TEST_HOOKS__ = {})] });
    const { top, under } = await each.open(page);
    const shown = (css) => page.locator(css).filter({ visible: true }).count();
    await page.keyboard.down('Escape');
    await eventually(async () => (await shown(top)) === 0, 'the top one to close');
    for (let repeat = 0; repeat < 8; repeat += 1) await page.keyboard.down('Escape');
    await page.keyboard.up('Escape');
    // Auto-repeats that a dialog acted on would have closed it by the time a later key is seen.
    await page.keyboard.press('Shift');
    assert.equal(await shown(`${under}[open]`), 1, 'the one under it stays open');
    await page.keyboard.press('Escape');
    await eventually(async () => (await shown(`${under}[open]`)) === 0, 'the next press to close it');
    assert.deepEqual(problems, []);
  });
}
