// Memos, categories and the session's details in the main page, in Chromium
// against the test host with the real library: what the editors send, what
// the library holds afterwards, and the checks made before anything is sent.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { shownUncovered } from './on-screen.js';
import { eventually, sessionRecord, takeRecord } from './support.js';
import { chromiumSkip, launchBrowser, mainPageOnLibrary } from './ui-host.js';

const MEMO = randomUUID();
const SESSION = randomUUID();

const library = {
  schema: 1,
  language: 'en',
  categories: { Speech: 'blue', Songs: 'mint', Empty: 'teal' },
  recordings: [
    takeRecord({ title: 'Kept', category: 'Speech' }),
    takeRecord({ title: 'Also kept', category: 'Speech' }),
    takeRecord({ title: 'Trashed', category: 'Songs', deleted_at: Date.now() }),
  ],
  memos: [{ id: MEMO, memo_id: MEMO, title: 'Warm-up', body: 'Read the first line.', revision: randomUUID() }],
  presets: [
    { slot: 1, name: 'Talks', category: 'Speech', tags: ['slow'] },
    { slot: 2, name: '', category: null, tags: [] },
    { slot: 3, name: 'Tunes', category: 'Songs', tags: [] },
  ],
  sessions: [sessionRecord({ id: SESSION })],
};

let browser;
before(async () => {
  if (!chromiumSkip) browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// The main page on a fresh host with the library above, and every operation it sends.
function recordsPage(t) {
  return mainPageOnLibrary(t, browser, library, 'Kept');
}

const overview = (host) => host.command('overview');

describe('the memos dialog', { skip: chromiumSkip }, () => {
  test('a save with a stale revision shows the conflict and keeps the draft', async (t) => {
    const { host, page, sent, dialog } = await recordsPage(t);
    await page.getByRole('button', { name: 'Expand note' }).click();
    const editor = dialog.locator('.memo-editor');
    assert.equal(await editor.getByLabel('Title').inputValue(), 'Warm-up');
    const loaded = (await overview(host)).memos[0].revision;

    // Changed elsewhere after the editor loaded it.
    await host.command('operate', {
      name: 'update_memo',
      args: { memo_id: MEMO, expected_revision: loaded, body: 'Changed elsewhere' },
    });
    await editor.getByLabel('Script').fill('My draft');
    await editor.getByRole('button', { name: 'Save', exact: true }).click();

    await page.locator('.error-line', { hasText: 'Changed elsewhere. Select it again' }).waitFor();
    assert.equal(await editor.getByLabel('Script').inputValue(), 'My draft');
    assert.deepEqual(sent('update_memo'), [{ memo_id: MEMO, expected_revision: loaded, title: 'Warm-up', body: 'My draft' }]);
    assert.equal((await overview(host)).memos[0].body, 'Changed elsewhere');

    // Loaded anew from the list once the page has seen the change, it saves.
    await eventually(async () => {
      await dialog.locator('.memo-list button', { hasText: 'Warm-up' }).click();
      return (await editor.getByLabel('Script').inputValue()) === 'Changed elsewhere';
    }, 'the memo as changed elsewhere');
    await editor.getByLabel('Script').fill('My draft again');
    await editor.getByRole('button', { name: 'Save', exact: true }).click();
    await page.locator('.toast', { hasText: 'Saved' }).waitFor();
    assert.equal((await overview(host)).memos[0].body, 'My draft again');
  });

  test('a new memo gets the localised title, and "use" saves, selects it and returns to practice', async (t) => {
    const { host, page, sent, dialog } = await recordsPage(t);
    await page.getByRole('button', { name: 'Expand note' }).click();
    await dialog.getByRole('button', { name: 'New note' }).click();
    const editor = dialog.locator('.memo-editor');
    await dialog.locator('.memo-list button.chosen', { hasText: 'New note' }).waitFor();
    assert.deepEqual(sent('create_memo'), [{ title: 'New note', body: '' }]);

    await editor.getByLabel('Title').fill('   ');
    assert.equal(await editor.getByRole('button', { name: 'Save', exact: true }).isDisabled(), true);
    await editor.getByLabel('Title').fill('Tongue twister');
    await editor.getByLabel('Script').fill('She sells sea shells.');
    await editor.getByRole('button', { name: 'Practice with this note' }).click();
    await dialog.waitFor({ state: 'hidden' });

    const created = (await overview(host)).memos.find((memo) => memo.title === 'Tongue twister');
    assert.equal(created.body, 'She sells sea shells.');
    assert.deepEqual(sent('select_memo'), [{ memo_id: created.id }]);
    assert.equal((await overview(host)).selected_memo, created.id);
  });
});

describe("a dialog's failure and its saved notice", { skip: chromiumSkip }, () => {
  // Each dialog at the window's default size: a save that the library refuses, then one that it takes.
  const dialogs = [
    {
      name: 'the memos dialog',
      open: (ui) => ui.page.getByRole('button', { name: 'Expand note' }).click(),
      async refusedSave({ host, dialog }) {
        const { revision } = (await overview(host)).memos[0];
        await host.command('operate', { name: 'update_memo', args: { memo_id: MEMO, expected_revision: revision, body: 'Elsewhere' } });
        await dialog.locator('.memo-editor').getByLabel('Script').fill('Mine');
        await dialog.getByRole('button', { name: 'Save', exact: true }).click();
      },
      async save({ dialog }) {
        // Loaded anew from the list once the page has seen the change made elsewhere.
        await eventually(async () => {
          await dialog.locator('.memo-list button', { hasText: 'Warm-up' }).click();
          return (await dialog.locator('.memo-editor').getByLabel('Script').inputValue()) === 'Elsewhere';
        }, 'the memo as changed elsewhere');
        await dialog.getByRole('button', { name: 'Save', exact: true }).click();
      },
    },
    {
      name: 'the assistant practice dialog',
      open: (ui) => ui.page.getByRole('button', { name: 'AI practice', exact: true }).click(),
      async refusedSave({ host, page, dialog }) {
        await dialog.locator('.session-card').getByRole('button', { name: 'Edit', exact: true }).click();
        await dialog.locator('.session-editor').getByLabel('Title').fill('Interview again');
        // A take starts elsewhere while the save is on its way: the library refuses it.
        await page.route(
          '**/command/operate',
          async (route) => {
            await host.command('record_action', { action: 'press' });
            await route.continue();
          },
          { times: 1 },
        );
        await dialog.locator('.session-editor').getByRole('button', { name: 'Save', exact: true }).click();
      },
      async save({ host, dialog }) {
        await host.command('record_action', { action: 'cancel' });
        await dialog.locator('.session-editor').getByRole('button', { name: 'Save', exact: true }).click();
      },
    },
  ];

  for (const { name, open, refusedSave, save } of dialogs) {
    test(`show over ${name}`, async (t) => {
      const ui = await recordsPage(t);
      await ui.page.setViewportSize({ width: 1180, height: 800 });
      await open(ui);
      await ui.dialog.locator('.dialog-content').waitFor();
      await refusedSave(ui);
      assert.equal(await shownUncovered(ui.page.locator('.error-line')), true, 'the error line');
      await save(ui);
      assert.equal(await shownUncovered(ui.page.locator('.toast', { hasText: 'Saved' })), true, 'the saved notice');
    });
  }
});

describe('the category manager', { skip: chromiumSkip }, () => {
  const openManager = async ({ page, dialog }) => {
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await dialog.locator('.settings-nav').getByRole('button', { name: 'Manage categories' }).click();
    return dialog.locator('.category-manager');
  };
  const entry = (manager, name) => manager.locator(`.category-entry[data-category="${name}"]`);
  const focusedIn = (locator) => locator.evaluate((element) => element.contains(document.activeElement));

  test('counts takes outside the Trash and refuses names that differ only in letter case', async (t) => {
    const ui = await recordsPage(t);
    const manager = await openManager(ui);
    const usage = async (name) => entry(manager, name).locator('.category-usage').textContent();
    assert.deepEqual([await usage('Speech'), await usage('Songs'), await usage('Empty')], ['2', '0', '0']);
    // An unknown colour shows as graphite.
    assert.equal(await entry(manager, 'Empty').getByRole('radio', { name: 'Graphite' }).getAttribute('aria-checked'), 'true');

    await entry(manager, 'Speech').locator('.category-name').click();
    const field = manager.locator('input.category-rename');
    assert.equal(await field.evaluate((input) => input.selectionEnd - input.selectionStart), 'Speech'.length);
    await field.fill('sONGS');
    await field.press('Enter');
    await manager.locator('.category-status.failed', { hasText: 'A category with this name already exists.' }).waitFor();

    await manager.getByRole('textbox', { name: 'New category name' }).fill('SPEECH');
    await manager.getByRole('button', { name: 'Add', exact: true }).click();
    await manager.locator('.category-status.failed', { hasText: 'A category with this name already exists.' }).waitFor();
    assert.equal(await manager.getByRole('textbox', { name: 'New category name' }).inputValue(), 'SPEECH');

    assert.deepEqual(ui.sent('rename_category'), []);
    assert.deepEqual(ui.sent('upsert_category'), []);
    assert.deepEqual((await overview(ui.host)).categories, library.categories);
  });

  test('renames on Enter, sends nothing on Escape, recolours and adds with the taxonomy revision', async (t) => {
    const ui = await recordsPage(t);
    const manager = await openManager(ui);
    const revision = (await overview(ui.host)).taxonomy_revision;

    await entry(manager, 'Songs').locator('.category-name').click();
    await manager.locator('input.category-rename').fill('Ignored');
    await manager.locator('input.category-rename').press('Escape');
    await entry(manager, 'Songs').locator('.category-name').waitFor();
    assert.equal(await ui.dialog.isVisible(), true);
    // The field went away with the focus; the focus is on the name again, not on the page where Space records.
    await eventually(() => focusedIn(entry(manager, 'Songs').locator('.category-name')), 'the focus on Songs');

    await entry(manager, 'Songs').locator('.category-name').click();
    await manager.locator('input.category-rename').fill(' Singing ');
    await manager.locator('input.category-rename').press('Enter');
    assert.equal(await focusedIn(ui.dialog), true);
    await eventually(() => focusedIn(entry(manager, 'Singing').locator('.category-name')), 'the focus on the renamed entry');
    assert.deepEqual(ui.sent('rename_category'), [{ expected_revision: revision, name: 'Songs', new_name: 'Singing' }]);

    const renamed = (await overview(ui.host)).taxonomy_revision;
    await entry(manager, 'Singing').getByRole('radio', { name: 'Violet' }).click();
    await entry(manager, 'Singing').getByRole('radio', { name: 'Violet', checked: true }).waitFor();
    await entry(manager, 'Singing').getByRole('radio', { name: 'Violet' }).click();
    const recoloured = (await overview(ui.host)).taxonomy_revision;

    await manager.getByRole('textbox', { name: 'New category name' }).fill(' Breathing ');
    await manager.locator('.category-add').getByRole('radio', { name: 'Orange' }).click();
    await manager.getByRole('button', { name: 'Add', exact: true }).click();
    await entry(manager, 'Breathing').waitFor();
    // The poll may show the new entry before the add's own reply, which empties the field.
    const newName = manager.getByRole('textbox', { name: 'New category name' });
    await eventually(async () => (await newName.inputValue()) === '', 'the new name\'s field emptied');

    assert.deepEqual(ui.sent('upsert_category'), [
      { expected_revision: renamed, name: 'Singing', color: 'violet' },
      { expected_revision: recoloured, name: 'Breathing', color: 'orange' },
    ]);
    assert.deepEqual((await overview(ui.host)).categories, { Speech: 'blue', Singing: 'violet', Empty: 'teal', Breathing: 'orange' });
    assert.deepEqual(ui.problems, []);
  });
});

describe("the session's details", { skip: chromiumSkip }, () => {
  test('a preset, a category and a tags field set what future takes get', async (t) => {
    const ui = await recordsPage(t);
    await ui.host.command('operate', { name: 'prepare_recording', args: { session_id: SESSION } });
    const compact = ui.page.locator('.session-metadata.compact-metadata');
    await compact.waitFor();
    const shownPreset = () => compact.getByRole('button', { name: 'Recording preset' }).textContent().then((text) => text.trim());
    // The empty second preset is the only one that matches a session without details.
    assert.equal(await shownPreset(), 'Preset 2');

    await compact.getByRole('button', { name: 'Edit', exact: true }).click();
    const full = ui.dialog.locator('.session-metadata');
    await full.getByRole('button', { name: 'Recording preset' }).click();
    await ui.page.getByRole('option', { name: 'Talks' }).click();
    await ui.page.waitForFunction(() => document.querySelector('.compact-metadata .metadata-summary')?.textContent === 'Speech · #slow');

    await full.getByLabel('Tags').fill('a, b, a, , c');
    await full.getByLabel('Tags').press('Tab');
    await ui.page.waitForFunction(() => document.querySelector('.compact-metadata .metadata-summary')?.textContent === 'Speech · #a · #b · #c');
    assert.equal(await shownPreset(), 'Custom');

    assert.deepEqual(ui.sent('update_session'), [
      { session_id: SESSION, recording_category: 'Speech', recording_tags: ['slow'] },
      { session_id: SESSION, recording_tags: ['a', 'b', 'c'] },
    ]);
    const session = (await overview(ui.host)).sessions[0];
    assert.deepEqual([session.recording_category, session.recording_tags], ['Speech', ['a', 'b', 'c']]);
    assert.deepEqual(ui.problems, []);
  });
});
