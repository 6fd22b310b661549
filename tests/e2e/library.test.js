// The library panel of the main page in Chromium against the test host and
// its real library: every change is a request, and the list shows the next
// view; a change based on a view the library has moved past is refused; the
// menu and popovers work from the keyboard; and an idle refresh of a large
// library redraws no row (the panel's count of row renders).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, numberedTake, takeRecord, writeLibrary } from './support.js';
import { chromiumSkip, commandCalls, launchBrowser, openPage, startUiHost } from './ui-host.js';

let browser;

before(async () => {
  if (!chromiumSkip) browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

const HOUR = 3_600_000;
const aTake = (changes) => takeRecord({ created_at: Date.now() - HOUR, duration_ms: 2500, ...changes });

const elevenTags = Array.from({ length: 11 }, (_, index) => `t${index + 1}`);

// The library of most tests: English, two categories, one coloured tag.
const smallLibrary = () => ({
  schema: 1,
  language: 'en',
  categories: { Speech: 'blue', Songs: 'mint' },
  tag_colors: { warmup: 'orange' },
  recordings: [
    aTake({ title: 'Vowels', tags: ['warmup'] }),
    aTake({ title: 'Scales', category: 'Songs', created_at: Date.now() - 26 * HOUR, session_id: 'a-session' }),
    aTake({ title: 'Crowded', tags: elevenTags, created_at: Date.now() - 50 * HOUR }),
    aTake({ title: 'Old take', deleted_at: Date.now() - HOUR, created_at: Date.now() - 80 * HOUR }),
  ],
});

/** The main page on a fresh host with `library`, with every command call it sends, in order. */
async function libraryPage(t, library = smallLibrary()) {
  const host = await startUiHost({ prepare: (folder) => writeLibrary(folder, library) });
  t.after(() => host.stop());
  const ui = await openPage(browser, host, '/');
  t.after(() => ui.page.close());
  const calls = commandCalls(ui.page);
  await ui.page.locator('.mac-recording').first().waitFor();
  const operations = (name) => calls.filter((call) => call.command === 'operate' && call.args.name === name).map((call) => call.args.args);
  const take = async (title) => (await host.command('overview')).recordings.find((entry) => entry.title === title);
  return { host, page: ui.page, problems: ui.problems, operations, take };
}

const row = (page, name) => page.getByRole('group', { name, exact: true });

test('rename, category, tags, trash and restore are requests, and the list shows the next view', { skip: chromiumSkip }, async (t) => {
  const { page, problems, operations, take } = await libraryPage(t);
  const vowels = await take('Vowels');

  // Rename with a double click; Enter commits.
  await row(page, 'Vowels').locator('.recording-name').dblclick();
  const rename = page.locator('.row-rename');
  assert.equal(await rename.evaluate((input) => [input.selectionStart, input.selectionEnd, document.activeElement === input].join()), '0,6,true');
  await rename.fill('Vowel drills');
  await rename.press('Enter');
  await row(page, 'Vowel drills').waitFor();
  assert.deepEqual(operations('local_rename'), [{ take_id: vowels.id, title: 'Vowel drills' }]);

  // A category from the chip's popover, with the revision the page showed; choosing the current one sends nothing.
  const drills = row(page, 'Vowel drills');
  const shown = await take('Vowel drills');
  await drills.locator('.category-chip').click();
  await page.getByRole('listbox', { name: 'Choose category' }).getByRole('option', { name: 'Speech' }).click();
  await drills.locator('.category-chip', { hasText: 'Speech' }).waitFor();
  assert.ok(await drills.evaluate((group) => group.classList.contains('categorized')));
  assert.equal((await take('Vowel drills')).category, 'Speech');
  await drills.locator('.category-chip').click();
  await page.getByRole('option', { name: 'Speech' }).click();
  await page.locator('.category-popover').waitFor({ state: 'detached' });
  assert.deepEqual(operations('classify_recordings'), [
    { updates: [{ take_id: vowels.id, expected_revision: shown.metadata_revision, category: 'Speech' }] },
  ]);

  // Tags: three separators, the one it has left out.
  const entry = drills.locator('.tag-entry');
  await entry.fill('a, #b、warmup，a');
  await entry.press('Enter');
  await drills.locator('.tag-chip', { hasText: '#b' }).waitFor();
  assert.deepEqual(operations('classify_recordings').at(-1).updates[0].tags, ['a', 'b']);
  assert.equal(operations('classify_recordings').at(-1).updates[0].tags_mode, 'add');
  assert.equal(await entry.inputValue(), '');
  assert.deepEqual((await take('Vowel drills')).tags, ['warmup', 'a', 'b']);

  // A tag's remove button, then Backspace twice in the empty input.
  await drills.getByRole('button', { name: 'Remove tag a', exact: true }).click();
  await drills.locator('.tag-chip', { hasText: '#a' }).waitFor({ state: 'detached' });
  await entry.focus();
  await entry.press('Backspace');
  await drills.locator('.tag-chip.armed', { hasText: '#b' }).waitFor();
  await entry.press('Backspace');
  await drills.locator('.tag-chip', { hasText: '#b' }).waitFor({ state: 'detached' });
  assert.deepEqual((await take('Vowel drills')).tags, ['warmup']);

  // Move to trash from the menu; the Trash view lists it, with Restore on the row.
  await drills.getByRole('button', { name: 'Recording actions Vowel drills' }).click();
  await page.getByRole('menuitem', { name: 'Move to Trash' }).click();
  await drills.waitFor({ state: 'detached' });
  await page.locator('.trash-toggle').click();
  assert.equal(await page.locator('.trash-toggle').getAttribute('aria-pressed'), 'true');
  const trashed = row(page, 'Vowel drills');
  await trashed.waitFor();
  assert.equal(await trashed.locator('.tag-entry').count(), 0, 'the Trash view has no tag input');
  await trashed.getByRole('button', { name: 'Restore' }).click();
  await trashed.waitFor({ state: 'detached' });
  await page.locator('.trash-toggle').click();
  await row(page, 'Vowel drills').waitFor();
  assert.equal((await take('Vowel drills')).deleted_at, null);
  assert.deepEqual(operations('local_delete'), [{ take_id: vowels.id }]);
  assert.deepEqual(operations('local_restore'), [{ take_id: vowels.id }]);
  assert.deepEqual(problems, []);
});

test('a thirteenth tag is refused before anything is sent', { skip: chromiumSkip }, async (t) => {
  const { page, problems, operations, take } = await libraryPage(t);
  const crowded = row(page, 'Crowded');
  const entry = crowded.locator('.tag-entry');
  await entry.fill('x, y');
  await entry.press('Enter');
  await page.locator('.error-line', { hasText: 'You can add up to 12 tags.' }).waitFor();
  assert.equal(await entry.inputValue(), '');
  assert.deepEqual(operations('classify_recordings'), []);
  await entry.fill('x');
  await entry.press('Enter');
  await crowded.locator('.tag-chip', { hasText: '#x' }).waitFor();
  assert.equal((await take('Crowded')).tags.length, 12);
  assert.equal(await crowded.locator('.tag-entry').count(), 0, 'a take with twelve tags takes no more');
  assert.deepEqual(problems, []);
});

const menuItems = (page) => page.locator('.row-menu [role="menuitem"]').allInnerTexts();

test('the Trash view\'s menu holds Restore alone; Edit is offered for session takes while the assistant is on', { skip: chromiumSkip }, async (t) => {
  const { host, page, problems, operations } = await libraryPage(t);

  await row(page, 'Scales').getByRole('button', { name: 'Recording actions Scales' }).click();
  assert.deepEqual(await menuItems(page), ['Play', 'Reflection', 'Rename', 'Download', 'Open storage folder', 'Move to Trash']);
  await page.keyboard.press('Escape');

  await host.command('operate', { name: 'local_settings', args: { enabled: true } });
  await page.locator('.assistant-button.enabled').waitFor();
  await row(page, 'Scales').getByRole('button', { name: 'Recording actions Scales' }).click();
  assert.deepEqual(await menuItems(page), ['Play', 'Reflection', 'Rename', 'Edit', 'Download', 'Open storage folder', 'Move to Trash']);
  await page.keyboard.press('Escape');
  await row(page, 'Vowels').click({ button: 'right' });
  assert.deepEqual(await menuItems(page), ['Play', 'Reflection', 'Rename', 'Download', 'Open storage folder', 'Move to Trash']);
  await page.keyboard.press('Escape');

  // Edit opens the take editor's dialog for that take.
  await row(page, 'Scales').getByRole('button', { name: 'Recording actions Scales' }).click();
  await page.getByRole('menuitem', { name: 'Edit' }).click();
  await page.locator('dialog.mac-dialog.editor-dialog[open]').waitFor();
  await page.keyboard.press('Escape');

  await page.locator('.trash-toggle').click();
  const old = row(page, 'Old take');
  await old.waitFor();
  await old.click({ button: 'right' });
  assert.deepEqual(await menuItems(page), ['Restore']);
  await page.getByRole('menuitem', { name: 'Restore' }).click();
  await old.waitFor({ state: 'detached' });
  await page.locator('.library-empty', { hasText: 'No recordings yet' }).waitFor();
  assert.equal(operations('local_restore').length, 1);
  assert.deepEqual(problems, []);
});

test('a change based on a view the library has moved past shows the conflict and changes nothing', { skip: chromiumSkip }, async (t) => {
  const { host, page, problems, take } = await libraryPage(t);
  const vowels = await take('Vowels');

  // Hold the page's overview polls, so that it keeps showing the view it read.
  const held = [];
  let holding = true;
  await page.route('**/command/overview', (route) => (holding ? held.push(route) : route.continue()));
  await eventually(() => held.length > 0, 'the page\'s next overview to be held');

  // The take changes elsewhere: through the bridge, as an assistant would.
  await host.command('operate', { name: 'local_rename', args: { take_id: vowels.id, title: 'Renamed elsewhere' } });
  const vowelsRow = row(page, 'Vowels');
  await vowelsRow.locator('.category-chip').click();
  await page.getByRole('option', { name: 'Speech' }).click();
  await page.locator('.error-line', { hasText: 'Changed elsewhere' }).waitFor();
  assert.equal((await take('Renamed elsewhere')).category, null);

  // Released, the polls bring the newer view; the conflict changed nothing.
  holding = false;
  for (const route of held) await route.continue();
  await row(page, 'Renamed elsewhere').waitFor();
  assert.equal(await row(page, 'Renamed elsewhere').locator('.category-chip').innerText(), 'Uncategorized');
  assert.deepEqual(problems, []);
});

const focused = (page) => page.evaluate(() => {
  const element = document.activeElement;
  return element ? `${element.className}|${element.getAttribute('aria-label') ?? element.textContent.trim()}` : '';
});

test('the row menu and the popovers work from the keyboard: the focus goes in and comes back', { skip: chromiumSkip }, async (t) => {
  const { page, problems, operations } = await libraryPage(t);
  const more = row(page, 'Vowels').getByRole('button', { name: 'Recording actions Vowels' });

  for (const key of ['Shift+F10', 'ContextMenu']) {
    await more.focus();
    await page.keyboard.press(key);
    await page.getByRole('menu', { name: 'Recording actions Vowels' }).waitFor();
    assert.equal(await focused(page), '|Play');
    await page.keyboard.press('ArrowUp');
    assert.equal(await focused(page), 'danger|Move to Trash');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(page), '|Play');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(page), '|Reflection');
    await page.keyboard.press('Escape');
    await page.locator('.row-menu').waitFor({ state: 'detached' });
    assert.equal(await focused(page), 'icon-button row-more|Recording actions Vowels');
  }

  // Enter on Rename: the field takes the focus; Escape cancels without a request.
  await page.keyboard.press('Enter');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.locator('.row-rename').waitFor();
  assert.equal(await focused(page), 'row-rename|Rename');
  await page.keyboard.press('Escape');
  await page.locator('.row-rename').waitFor({ state: 'detached' });
  assert.deepEqual(operations('local_rename'), []);

  // The category popover: the current choice takes the focus, the arrows move it, Escape gives it back.
  const chip = row(page, 'Vowels').locator('.category-chip');
  await chip.focus();
  await page.keyboard.press('Enter');
  await page.locator('.category-popover').waitFor();
  assert.equal(await focused(page), 'chosen|Uncategorized');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(page), '|Songs');
  await page.keyboard.press('Escape');
  await page.locator('.category-popover').waitFor({ state: 'detached' });
  assert.equal(await focused(page), 'category-chip uncategorized|Category: Uncategorized');

  // The date popover: its choice takes the focus; Apply closes it and gives the focus back.
  const dateButton = page.locator('.filter-control.date');
  await dateButton.focus();
  await page.keyboard.press('Enter');
  await page.getByRole('dialog', { name: 'Recording date' }).waitFor();
  assert.equal(await focused(page), 'filter-option chosen|All dates');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('.filter-option.chosen').innerText(), 'Today');
  await page.getByRole('button', { name: 'Apply' }).focus();
  await page.keyboard.press('Enter');
  await page.locator('.filter-popover').waitFor({ state: 'detached' });
  assert.equal(await focused(page), 'filter-control date active|Today');
  assert.deepEqual(await page.locator('.filter-chips button').allInnerTexts(), ['Today']);
  assert.equal(await page.locator('.result-count span').innerText(), 'Recordings 1');

  // More filters: the category list takes the focus; Escape closes the popover and gives it back.
  const moreFilters = page.locator('.filter-control:not(.date)');
  await moreFilters.focus();
  await page.keyboard.press('Enter');
  await page.getByRole('dialog', { name: 'More filters' }).waitFor();
  assert.match(await focused(page), /^dropdown field\|/);
  await page.keyboard.press('Escape');
  await page.locator('.filter-popover').waitFor({ state: 'detached' });
  assert.match(await focused(page), /^filter-control\|/);
  assert.deepEqual(problems, []);
});

test('an idle refresh of 1,000 takes redraws no row; a take changed elsewhere redraws its own row alone', { skip: chromiumSkip }, async (t) => {
  const recordings = Array.from({ length: 1000 }, (_, index) => numberedTake(index));
  const { host, page, problems } = await libraryPage(t, { schema: 1, language: 'en', recordings });
  const overviews = () => page.evaluate(() => window.__tonwickKeptReplies.filter((reply) => reply.command === 'overview').length);
  const rowRenders = () => page.evaluate(() => window.__tonwickRowRenders);
  await eventually(async () => (await overviews()) >= 2, 'the first refreshes');

  const drawn = await rowRenders();
  const seen = await overviews();
  await eventually(async () => (await overviews()) >= seen + 6, 'six more refreshes');
  assert.equal(await rowRenders(), drawn, 'rows redrawn by refreshes that changed no take');

  await host.command('operate', { name: 'local_rename', args: { take_id: recordings[1].id, title: 'Changed elsewhere' } });
  await row(page, 'Changed elsewhere').waitFor();
  assert.equal(await rowRenders(), drawn + 1);
  assert.deepEqual(problems, []);
});

test('a rename whose row scrolls out of the drawn part of the list is committed as if it lost the focus', { skip: chromiumSkip }, async (t) => {
  const recordings = Array.from({ length: 200 }, (_, index) => numberedTake(index));
  const { page, problems, operations } = await libraryPage(t, { schema: 1, language: 'en', recordings });
  await row(page, 'take 0').locator('.recording-name').dblclick();
  await page.locator('.row-rename').fill('Kept on scrolling');
  await page.locator('.mac-recordings').evaluate((list) => list.scrollTo(0, list.scrollHeight));
  await row(page, 'take 199').waitFor();
  await eventually(() => operations('local_rename').length === 1, 'the rename to be sent');
  assert.deepEqual(operations('local_rename'), [{ take_id: recordings[0].id, title: 'Kept on scrolling' }]);
  await page.locator('.mac-recordings').evaluate((list) => list.scrollTo(0, 0));
  await row(page, 'Kept on scrolling').waitFor();
  assert.equal(await page.locator('.row-rename').count(), 0);
  assert.deepEqual(problems, []);
});
