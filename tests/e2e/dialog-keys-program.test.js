// Keys in and behind a dialog of the real desktop program Tonwick, on the
// private X display of scripts/x-session: after Save in the notes dialog,
// whose button is disabled while its request runs, Space tapped and held with
// the display's auto-repeat (real key presses through xdotool) records nothing
// behind the dialog, and the focus stays in it. After a choice with the real
// pointer in a drop-down that the choice rebuilds, one Escape closes the
// dialog, also when the focus went to the page's body with the old drop-down.
// A keyboard user keeps the place after Add and the settings reset, and
// Escape held closes only the dialog on top.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { focused, pointerClick, savedTakes, skip, startDriven } from './driven-program.js';
import { eventually, sessionRecord, takeRecord, writeLibrary, writeLibraryWithTones } from './support.js';
import { activate, keyDown, keyUp, typeInto, typeText } from './x11.js';

const invoke = (driver, command, args = {}) =>
  driver.execute(
    'return window.__TONWICK_SHELL__.invoke(arguments[0], arguments[1]).then((answer) => answer, (error) => String(error));',
    command,
    args,
  );
const operate = (driver, name, args) => invoke(driver, 'operate', { name, args });

test('Space after Save in the notes dialog neither records nor leaves the dialog', { skip }, async () => {
  const { folder, main, driver, stop } = await startDriven('dialog-keys');
  await eventually(async () => (await driver.execute("return document.querySelector('[data-phase]')?.dataset.phase;")) === 'idle', 'the record pad to be ready');
  await operate(driver, 'local_settings', { language: 'en' });
  const memo = await operate(driver, 'create_memo', { title: 'Warm-up', body: 'Read the first line.' });
  await operate(driver, 'select_memo', { memo_id: memo.id });
  // Key releases the page has seen, counted ahead of its own handlers.
  await driver.execute(
    "window.__keyUps = 0; window.addEventListener('keyup', () => (window.__keyUps += 1), true);",
  );

  const expand = '.practice-text-head button[aria-label="Expand note"]';
  await eventually(() => driver.isEnabled(expand), 'the page in English');
  await driver.click(expand);
  await eventually(() => driver.isEnabled('.memo-editor input'), 'the notes dialog');
  await driver.click('.memo-editor input');
  await typeInto(main, 'End', 'space', '2');
  await eventually(
    async () => (await driver.execute("return document.querySelector('.memo-editor input').value;")) === 'Warm-up 2',
    'the new title typed',
  );
  await driver.click('.memo-actions button.primary');
  await eventually(async () => (await invoke(driver, 'overview')).memos?.[0]?.title === 'Warm-up 2', 'the save');

  await activate(main);
  await keyDown('space');
  await keyUp('space');
  await keyDown('space');
  await new Promise((resolve) => setTimeout(resolve, 1500)); // held, as a user holds it
  await keyUp('space');
  await eventually(async () => (await driver.execute('return window.__keyUps;')) >= 2, 'the page to see both releases');

  // Record actions and this call take one lane: its answer follows any action the keys sent.
  const { snapshot } = await invoke(driver, 'live_snapshot');
  assert.equal(snapshot.phase, 'idle', 'nothing records or plays');
  assert.equal((await invoke(driver, 'overview')).recordings.length, 0, 'no take');
  assert.deepEqual(await savedTakes(folder), []);
  assert.equal(
    await driver.execute("return document.querySelector('dialog.mac-dialog').contains(document.activeElement);"),
    true,
    'the focus is in the dialog',
  );
  assert.deepEqual(await stop(), { code: 0, signal: null });
});

test('one Escape closes the dialog after a choice with the pointer in a drop-down that the choice rebuilds', { skip }, async () => {
  const session = sessionRecord();
  const prepare = (folder) =>
    writeLibrary(folder, {
      schema: 1,
      language: 'en',
      categories: { Speech: 'blue' },
      presets: [{ slot: 1, name: 'Talks', category: 'Speech', tags: [] }],
      sessions: [session],
    });
  const { main, driver, stop } = await startDriven('dialog-escape', { prepare });
  const dialogOpen = () => driver.execute("return document.querySelector('dialog.mac-dialog').open;");
  const shows = (css, text) => driver.execute(`return document.querySelector(${JSON.stringify(css)})?.textContent.trim() === ${JSON.stringify(text)};`);
  await eventually(() => driver.isEnabled('.practice-tools button:last-of-type'), 'the page');
  await operate(driver, 'prepare_recording', { session_id: session.id });
  await eventually(() => driver.isEnabled('.compact-metadata button.icon-button'), 'the session\'s details');

  const openSettings = async () => {
    await pointerClick(driver, main, '.practice-tools button:last-of-type');
    await eventually(() => driver.isEnabled('.settings-nav [data-section="presets"]'), 'the settings');
    await pointerClick(driver, main, '.settings-nav [data-section="presets"]');
  };
  const openDetails = () => pointerClick(driver, main, '.compact-metadata button.icon-button');
  // `fallsToBody`: the choice rebuilds the drop-down at once, which takes the
  // focus with it; the session's request disables its drop-downs first, which
  // hands the focus to the dialog.
  const dropdowns = [
    { name: "the settings' preset category", open: openSettings, dropdown: '.preset-category .dropdown', option: 'Uncategorized', fallsToBody: true },
    { name: "the session details' preset", open: openDetails, dropdown: '.mac-dialog .metadata-preset .dropdown', option: 'Talks' },
    { name: "the session details' category", open: openDetails, dropdown: '.mac-dialog .metadata-field .dropdown', option: 'Uncategorized' },
  ];
  for (const [index, { name, open, dropdown, option, fallsToBody }] of dropdowns.entries()) {
    await open();
    await eventually(() => driver.isEnabled(dropdown), `${name} in its dialog`);
    await pointerClick(driver, main, dropdown);
    await eventually(() => driver.isEnabled('.dropdown-list [role="option"]'), `the list of ${name}`);
    if (index === 0) {
      // An open list closes first, and the dialog stays.
      await typeInto(main, 'Escape');
      await eventually(async () => (await driver.execute("return document.querySelector('.dropdown-list') === null;")) && (await dialogOpen()), 'the list to close alone');
      await pointerClick(driver, main, dropdown);
      await eventually(() => driver.isEnabled('.dropdown-list [role="option"]'), `the list of ${name} again`);
    }
    const position = await driver.execute(
      `return [...document.querySelectorAll('.dropdown-list [role="option"]')].findIndex((each) => each.textContent.trim() === ${JSON.stringify(option)}) + 1;`,
    );
    await pointerClick(driver, main, `.dropdown-list [role="option"]:nth-of-type(${position})`);
    await eventually(async () => (await shows(dropdown, option)) && (await driver.isEnabled(dropdown)), `${option} chosen in ${name}`);
    if (fallsToBody) {
      assert.equal(await driver.execute('return document.activeElement === document.body;'), true, `the focus on the page's body after ${name}`);
    }
    await typeInto(main, 'Escape');
    await eventually(async () => !(await dialogOpen()), `one Escape to close the dialog of ${name}`);
  }
  const details = (await invoke(driver, 'overview')).sessions[0];
  assert.deepEqual([details.recording_category, details.recording_tags], [null, []]);
  assert.deepEqual(await stop(), { code: 0, signal: null });
});

// By keys alone (real key presses through xdotool): an add in the settings'
// categories, by Enter in the name or Space on Add, leaves the focus in the
// name, ready for the next; the comparison's Add leaves it on its add choice;
// About's reset hands it to the confirmation's Cancel, and back to "Reset
// settings" once the confirmation is gone, also when the reset brought another
// language. A click with the real pointer on Add leaves the name without it.
test('Add and the settings reset keep the place of a keyboard user', { skip }, async () => {
  const takes = ['One', 'Two', 'Three', 'Four'].map((title, index) => takeRecord({ title, duration_ms: 1000, created_at: Date.now() - (index + 1) * 60_000 }));
  const prepare = (folder) => writeLibraryWithTones(folder, { schema: 1, language: 'en', recordings: takes });
  const { main, driver, stop } = await startDriven('dialog-keys-place', { prepare });
  const isFocused = (css) => focused(driver, css);
  const focusOn = (css, what) => eventually(() => isFocused(css), `the focus on ${what}`);
  // The keyboard put on a control by the page, where Tab would take it many
  // presses later; the presses the test is about are the display's own keys.
  async function placeKeyboard(css, what) {
    await driver.execute(`document.querySelector(${JSON.stringify(css)}).focus();`);
    await focusOn(css, what);
  }
  const categoryAdded = (name) =>
    eventually(() => driver.execute(`return document.querySelector('.category-entry[data-category="${name}"]') !== null;`), `"${name}" added`);
  const nameField = '.category-add input';

  await eventually(() => driver.isEnabled('.practice-tools button:last-of-type'), 'the page');
  await pointerClick(driver, main, '.practice-tools button:last-of-type');
  await eventually(() => driver.isEnabled('.settings-nav [data-section="categories"]'), 'the settings');
  await pointerClick(driver, main, '.settings-nav [data-section="categories"]');
  await eventually(() => driver.isEnabled(nameField), 'the categories');
  await pointerClick(driver, main, nameField);
  await focusOn(nameField, 'the name');
  await typeText('Interview', 15);
  await typeInto(main, 'Return');
  await categoryAdded('Interview');
  await focusOn(nameField, 'the name after Enter');
  await typeText('Lecture', 15);
  await eventually(async () => (await driver.execute(`return document.querySelector('${nameField}').value;`)) === 'Lecture', 'the name typed');
  await placeKeyboard('.category-add button.primary', 'Add');
  await typeInto(main, 'space');
  await categoryAdded('Lecture');
  await focusOn(nameField, 'the name after Space on Add');
  await typeText('Podcast', 15);
  await pointerClick(driver, main, '.category-add button.primary');
  await categoryAdded('Podcast');
  await eventually(() => driver.isEnabled(nameField), 'the name to be usable again');
  assert.equal(await isFocused(nameField), false, 'after a click on Add, the name has no focus');

  await pointerClick(driver, main, '.settings-nav [data-section="about"]');
  await eventually(() => driver.isEnabled('.reset-settings'), 'About');
  await placeKeyboard('.reset-settings', 'Reset settings');
  const cancel = '.reset-confirmation button:first-child';
  await typeInto(main, 'space');
  await focusOn(cancel, 'Cancel');
  await typeInto(main, 'space');
  await focusOn('.reset-settings', 'Reset settings again');
  await typeInto(main, 'space');
  await focusOn(cancel, 'Cancel again');
  await typeInto(main, 'Tab');
  assert.equal(await isFocused('.reset-confirmation button.danger'), true, 'Tab goes on to the reset itself');
  await typeInto(main, 'space');
  await eventually(async () => (await invoke(driver, 'overview')).language === 'ko', 'the settings reset');
  await focusOn('.reset-settings', '"Reset settings" once reset');
  assert.equal(await driver.execute("return document.querySelector('.reset-settings').textContent.trim();"), '설정 초기화');

  await typeInto(main, 'Escape');
  await eventually(async () => !(await driver.execute("return document.querySelector('dialog.mac-dialog').open;")), 'the settings to close');
  await operate(driver, 'local_compare', { take_ids: [takes[0].id, takes[1].id] });
  const choice = '.compare-footer .dropdown';
  await eventually(() => driver.isEnabled(choice), 'the comparison');
  await placeKeyboard(choice, 'the add choice');
  await typeInto(main, 'Return');
  await eventually(() => driver.isEnabled('.dropdown-list [role="option"]'), 'the list of takes to add');
  await typeInto(main, 'Return');
  await eventually(() => driver.isEnabled('.compare-footer button:not(.dropdown)'), 'Add to be usable');
  await typeInto(main, 'Tab');
  await focusOn('.compare-footer button:not(.dropdown)', 'Add, the next control');
  await typeInto(main, 'space');
  await eventually(async () => (await driver.execute("return document.querySelectorAll('.comparison-row').length;")) === 3, 'the third take added');
  await focusOn(choice, 'the add choice after Add');
  assert.deepEqual(await stop(), { code: 0, signal: null });
});

// Escape held for a while over two dialogs: the update check's failure over the
// settings (a build without an update server says so at a manual check). Its
// first press closes the failure, its auto-repeats nothing; the next press
// closes the settings.
test('Escape held closes only the dialog on top', { skip }, async () => {
  const { main, driver, stop } = await startDriven('dialog-keys-held-escape');
  const isOpen = (css) => driver.execute(`return document.querySelector(${JSON.stringify(css)})?.open === true;`);
  await eventually(() => driver.isEnabled('.practice-tools button:last-of-type'), 'the page');
  await pointerClick(driver, main, '.practice-tools button:last-of-type');
  await eventually(() => driver.isEnabled('.settings-nav [data-section="about"]'), 'the settings');
  await pointerClick(driver, main, '.settings-nav [data-section="about"]');
  await eventually(() => driver.isEnabled('.about-updates button'), 'About');
  await pointerClick(driver, main, '.about-updates button');
  await eventually(() => driver.execute("return document.querySelector('dialog.update-dialog[open] .update-error') !== null;"), 'the check to fail');
  await driver.execute(
    "window.__escapes = { repeats: 0, up: false }; addEventListener('keydown', (event) => event.key === 'Escape' && event.repeat && (window.__escapes.repeats += 1), true); addEventListener('keyup', (event) => event.key === 'Escape' && (window.__escapes.up = true), true);",
  );

  await activate(main);
  await keyDown('Escape');
  try {
    await eventually(async () => (await driver.execute('return window.__escapes.repeats;')) >= 5, 'Escape held to repeat');
  } finally {
    await keyUp('Escape');
  }
  await eventually(() => driver.execute('return window.__escapes.up;'), 'the page to see Escape let go');
  assert.equal(await isOpen('dialog.update-dialog'), false, 'the failure closed');
  assert.equal(await isOpen('dialog.mac-dialog'), true, 'the settings under it stay open');
  await typeInto(main, 'Escape');
  await eventually(async () => !(await isOpen('dialog.mac-dialog')), 'the next press to close the settings');
  assert.deepEqual(await stop(), { code: 0, signal: null });
});
