// The library panel of the main page in Chromium against the test host and
// its real library: every change is a request, and the list shows the next
// view; a change based on a view the library has moved past is refused; the
// menu and popovers work from the keyboard; and an idle refresh of a large
// library redraws no row (the panel's count of row renders). The pages' clock
// stands at noon of today, so that the date filters do not depend on the hour
// the tests run at.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, numberedTake, takeRecord, writeLibrary } from './support.js';
import { chromiumSkip, commandCalls, launchBrowser, openPage, startUiHost } from './ui-host.js';

let browser;

const HOUR = 3_600_000;
const NOW = new Date().setHours(12, 0, 0, 0);

before(async () => {
  if (chromiumSkip) return;
  browser = await launchBrowser({ scrollBars: true });
  await browser.context.clock.setFixedTime(NOW);
});

after(async () => {
  await browser?.close();
});

const aTake = (changes) => takeRecord({ created_at: NOW - HOUR, duration_ms: 2500, ...changes });

const elevenTags = Array.from({ length: 11 }, (_, index) => `t${index + 1}`);

// The library of most tests: English, two categories, one coloured tag.
const smallLibrary = () => ({
  schema: 1,
  language: 'en',
  categories: { Speech: 'blue', Songs: 'mint' },
  tag_colors: { warmup: 'orange' },
  recordings: [
    aTake({ title: 'Vowels', tags: ['warmup'] }),
    aTake({ title: 'Scales', category: 'Songs', created_at: NOW - 26 * HOUR, session_id: 'a-session' }),
    aTake({ title: 'Crowded', tags: elevenTags, created_at: NOW - 50 * HOUR }),
    aTake({ title: 'Old take', deleted_at: NOW - HOUR, created_at: NOW - 80 * HOUR }),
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

// How the open category popover fits: its overflow, the width its scroll bar takes
// beyond its borders, and whether it lies inside the window.
const categoryPopoverFit = (page) =>
  page.locator('.category-popover').evaluate((popover) => {
    const style = getComputedStyle(popover);
    const box = popover.getBoundingClientRect();
    return {
      overflows: popover.scrollHeight > popover.clientHeight,
      barWidth: popover.offsetWidth - popover.clientWidth - parseFloat(style.borderLeftWidth) - parseFloat(style.borderRightWidth),
      inWindow: box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth,
      height: box.height,
    };
  });

const namedCategories = (count) => Object.fromEntries(Array.from({ length: count }, (_, index) => [`Category ${index + 1}`, 'blue']));

for (const [options, count, scrolls] of [
  ['a single option', 0, false],
  ['two options', 1, false],
  ['a few options', 3, false],
  ['a long list of options', 12, true],
]) {
  test(`a row's category popover with ${options} ${scrolls ? 'scrolls' : 'shows no scroll bar'}, inside the window`, { skip: chromiumSkip }, async (t) => {
    const library = { schema: 1, language: 'en', categories: namedCategories(count), recordings: [aTake({ title: 'Vowels' })] };
    const { page, problems } = await libraryPage(t, library);
    await row(page, 'Vowels').locator('.category-chip').click();
    await page.getByRole('listbox', { name: 'Choose category' }).waitFor();
    const fit = await categoryPopoverFit(page);
    assert.equal(fit.overflows, scrolls, JSON.stringify(fit));
    if (scrolls) assert.ok(fit.barWidth > 0 && fit.height <= 360, `a scroll bar beside the long list: ${JSON.stringify(fit)}`);
    else assert.equal(fit.barWidth, 0, 'no scroll bar beside options that fit');
    assert.ok(fit.inWindow, JSON.stringify(fit));
    assert.deepEqual(problems, []);
  });
}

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

// The element is shown and nothing covers its centre.
const uncovered = (locator) =>
  locator.evaluate((element) => {
    const box = element.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return box.width > 0 && box.height > 0 && element.contains(hit);
  });

test('a held Backspace deletes the typed text and then neither arms nor removes a tag', { skip: chromiumSkip }, async (t) => {
  const { page, problems, operations, take } = await libraryPage(t);
  const crowded = row(page, 'Crowded');
  const entry = crowded.locator('.tag-entry');
  await entry.fill('ab');
  // Held: the first keydown and four auto-repeats.
  for (let press = 0; press < 5; press += 1) await page.keyboard.down('Backspace');
  await page.keyboard.up('Backspace');
  assert.equal(await entry.inputValue(), '');
  assert.equal(await crowded.locator('.tag-chip.armed').count(), 0, 'a repeat armed a tag');

  // Held again in the empty input: the first keydown arms the last tag, its repeats do nothing.
  for (let press = 0; press < 5; press += 1) await page.keyboard.down('Backspace');
  await page.keyboard.up('Backspace');
  const armed = crowded.locator('.tag-chip.armed');
  assert.equal(await armed.innerText(), '#t11');
  assert.ok(await uncovered(armed));
  // A new press removes it.
  await page.keyboard.press('Backspace');
  await crowded.locator('.tag-chip', { hasText: '#t11' }).waitFor({ state: 'detached' });
  const crowdedTake = await take('Crowded');
  assert.deepEqual(crowdedTake.tags, elevenTags.slice(0, 10));
  assert.deepEqual(
    operations('classify_recordings').map(({ updates }) => updates.map((update) => [update.tags, update.tags_mode])),
    [[[['t11'], 'remove']]],
  );
  assert.deepEqual(problems, []);
});

// The assistant's access on, so that the row menu offers the take editor for session takes.
const assistantLibrary = () => ({
  ...smallLibrary(),
  permissions: { enabled: true, library: true, taxonomy_read: true, taxonomy_manage: false, transcript: false },
});

// A tag typed into a row's input, then a gesture that leaves the input (which
// adds the tag) and makes a second edit of the same take before the first answered.
const secondEdits = [
  {
    name: 'a tag\'s remove button',
    title: 'Vowels',
    during: (page, shown) => shown.getByRole('button', { name: 'Remove tag warmup', exact: true }).click(),
    expected: { category: null, tags: ['fresh'] },
  },
  {
    name: 'the category popover',
    title: 'Vowels',
    during: async (page, shown) => {
      await shown.locator('.category-chip').click();
      await page.getByRole('listbox', { name: 'Choose category' }).getByRole('option', { name: 'Speech' }).click();
    },
    expected: { category: 'Speech', tags: ['warmup', 'fresh'] },
  },
  {
    name: 'the batch dialog',
    title: 'Vowels',
    during: async (page) => {
      await page.locator('.selection-actions').getByRole('button', { name: 'Tags' }).click();
      const dialog = page.locator('dialog.mac-dialog .batch-editor');
      await dialog.getByLabel('Tags').fill('batch');
      await dialog.getByRole('button', { name: 'Save' }).click();
    },
    expected: { category: null, tags: ['warmup', 'fresh', 'batch'] },
  },
  {
    name: 'the take editor',
    title: 'Scales',
    during: async (page, shown) => {
      await shown.getByRole('button', { name: 'Recording actions Scales' }).click();
      await page.getByRole('menuitem', { name: 'Edit' }).click();
    },
    after: async (page) => {
      const editor = page.locator('dialog.mac-dialog .record-editor');
      await editor.getByLabel('Title').fill('Scales again');
      await editor.getByRole('button', { name: 'Save', exact: true }).click();
      await page.locator('dialog.mac-dialog').waitFor({ state: 'hidden' });
    },
    expected: { title: 'Scales again', category: 'Songs', tags: ['fresh'] },
  },
];

for (const edit of secondEdits) {
  test(`two edits of one take in one gesture both land: the tag input and ${edit.name}`, { skip: chromiumSkip }, async (t) => {
    const { page, problems, take } = await libraryPage(t, assistantLibrary());
    // The first request is held until the gesture is done, as a slow answer would be.
    let held;
    await page.route('**/command/operate', (route) => {
      if (!held && JSON.parse(route.request().postData()).name === 'classify_recordings') held = route;
      else route.continue();
    });
    const edited = row(page, edit.title);
    await edited.locator('.tag-entry').fill('fresh');
    await edit.during(page, edited);
    await eventually(() => held !== undefined, 'the tag to be sent');
    await held.continue();
    await edit.after?.(page);

    const wanted = { title: edit.title, ...edit.expected };
    await eventually(async () => {
      const now = await take(wanted.title);
      return now !== undefined && JSON.stringify(now.tags) === JSON.stringify(wanted.tags) && now.category === wanted.category;
    }, `both edits of ${edit.title}`);
    const shown = row(page, wanted.title);
    for (const tag of wanted.tags) await shown.locator('.tag-chip', { hasText: `#${tag}` }).waitFor();
    assert.equal(await page.locator('.error-line').count(), 0, 'an edit was refused');
    assert.deepEqual(problems, []);
  });
}

test('a trashed take in the selection enables nothing that fails on it', { skip: chromiumSkip }, async (t) => {
  const { page, problems } = await libraryPage(t);
  const toolbarExport = page.locator('.library-toolbar').getByRole('button', { name: 'Export' });
  const bar = page.locator('.selection-actions');
  const enabled = async () => {
    const states = {};
    for (const [name, button] of [
      ['Export', toolbarExport],
      ...['Category', 'Tags', 'Accompaniment', 'Compare'].map((label) => [label, bar.getByRole('button', { name: label })]),
    ]) {
      states[name] = await button.isEnabled();
    }
    return states;
  };
  const none = { Export: false, Category: false, Tags: false, Accompaniment: false, Compare: false };

  // Two takes selected; one of them goes to the Trash from its menu, which keeps the selection.
  await row(page, 'Vowels').locator('.recording-name').click();
  await row(page, 'Scales').locator('.recording-name').click({ modifiers: ['Control'] });
  assert.deepEqual(await enabled(), { ...none, Category: true, Tags: true, Compare: true });
  await row(page, 'Scales').getByRole('button', { name: 'Recording actions Scales' }).click();
  await page.getByRole('menuitem', { name: 'Move to Trash' }).click();
  await row(page, 'Scales').waitFor({ state: 'detached' });
  assert.equal(await bar.locator('.selection-count').innerText(), '2 selected');
  assert.deepEqual(await enabled(), none);

  // In the Trash, a take's menu selects it.
  await page.locator('.trash-toggle').click();
  const old = row(page, 'Old take');
  await old.click({ button: 'right' });
  await page.getByRole('menu').waitFor();
  await page.keyboard.press('Escape');
  assert.equal(await bar.locator('.selection-count').innerText(), '1 selected');
  assert.deepEqual(await enabled(), none);

  // Restored, it can be exported and given a category again.
  await old.getByRole('button', { name: 'Restore' }).click();
  await old.waitFor({ state: 'detached' });
  assert.deepEqual(await enabled(), { ...none, Export: true, Category: true, Tags: true, Accompaniment: true });
  assert.deepEqual(problems, []);
});

test('the text typed in a tag input stays with its take while the row scrolls away and back', { skip: chromiumSkip }, async (t) => {
  const recordings = Array.from({ length: 200 }, (_, index) => numberedTake(index));
  const { page, problems, operations } = await libraryPage(t, { schema: 1, language: 'en', recordings });
  const list = page.locator('.mac-recordings');
  await row(page, 'take 0').locator('.tag-entry').fill('half typed');
  await list.evaluate((element) => element.scrollTo(0, element.scrollHeight));
  await row(page, 'take 199').waitFor();
  await row(page, 'take 0').waitFor({ state: 'detached' });
  await list.evaluate((element) => element.scrollTo(0, 0));
  const entry = row(page, 'take 0').locator('.tag-entry');
  await entry.waitFor();
  assert.equal(await entry.inputValue(), 'half typed');
  assert.ok(await uncovered(entry));
  assert.equal(await row(page, 'take 1').locator('.tag-entry').inputValue(), '');
  assert.deepEqual(operations('classify_recordings'), []);

  // It is still the take's text to add.
  await entry.press('Enter');
  await row(page, 'take 0').locator('.tag-chip', { hasText: '#half typed' }).waitFor();
  assert.equal(await entry.inputValue(), '');
  assert.deepEqual(problems, []);
});

test('the date filter\'s Today follows the page clock over midnight', { skip: chromiumSkip }, async (t) => {
  const evening = new Date(NOW).setHours(20, 0, 0, 0);
  const midnight = new Date(NOW).setHours(24, 0, 0, 0);
  const library = {
    schema: 1,
    language: 'en',
    recordings: [aTake({ title: 'Night take', created_at: midnight + 10_000 }), aTake({ title: 'Evening take', created_at: evening })],
  };
  await browser.context.clock.setFixedTime(midnight - 60_000);
  t.after(() => browser.context.clock.setFixedTime(NOW));
  const { page, problems } = await libraryPage(t, library);
  await page.locator('.filter-control.date').click();
  await page.locator('.filter-option', { hasText: 'Today' }).click();
  await page.getByRole('button', { name: 'Apply' }).click();
  await row(page, 'Night take').waitFor({ state: 'detached' });
  assert.deepEqual(await page.locator('.mac-recording').evaluateAll((rows) => rows.map((group) => group.dataset.take)), [
    library.recordings[1].id,
  ]);

  // The window stays open over midnight: the list follows the new day by itself.
  await browser.context.clock.setFixedTime(midnight + 30_000);
  await row(page, 'Evening take').waitFor({ state: 'detached' });
  assert.ok(await uncovered(row(page, 'Night take').locator('.recording-name')));
  assert.equal(await page.locator('.result-count span').innerText(), 'Recordings 1');
  assert.deepEqual(problems, []);
});

test('a row menu that is open when a recording starts offers only what recording allows', { skip: chromiumSkip }, async (t) => {
  const { host, page, problems } = await libraryPage(t);
  await row(page, 'Vowels').getByRole('button', { name: 'Recording actions Vowels' }).click();
  await page.getByRole('menuitem', { name: 'Rename' }).waitFor();

  await host.command('record_action', { action: 'press' });
  await page.locator('main.app [data-phase="recording"]').waitFor();
  await page.getByRole('menuitem', { name: 'Rename' }).waitFor({ state: 'detached' });
  assert.deepEqual(await menuItems(page), ['Reflection']);
  const reflection = page.getByRole('menuitem', { name: 'Reflection' });
  assert.ok(await uncovered(reflection));
  assert.equal(await focused(page), '|Reflection');

  await host.command('record_action', { action: 'cancel' });
  await page.locator('main.app [data-phase="idle"]').waitFor();
  await page.getByRole('menuitem', { name: 'Rename' }).waitFor();
  assert.deepEqual(await menuItems(page), ['Play', 'Reflection', 'Rename', 'Download', 'Open storage folder', 'Move to Trash']);
  assert.deepEqual(problems, []);
});
