// Typing fast and clicking at once in the real desktop program Tonwick, on the
// private X display of scripts/x-session: the click acts on every key typed
// before it. The keys and the click come from the X server (x11.js); the
// dialogs are opened and the page read through WebDriver (webdriver.js).
//
// The page is slowed down on purpose (each keydown keeps it busy for 30 ms)
// and the keys are typed 5 ms apart, so that most of them still wait for the
// page when the click comes, on any machine: what is tested is the order, not
// the speed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { eventually } from './support.js';
import { elementCentre, skip, startDriven } from './driven-program.js';
import { activate, click, pointAt, typeText } from './x11.js';

const library = async (folder) => JSON.parse(await readFile(join(folder, 'Tonwick', 'library.json'), 'utf8').catch(() => '{}'));

const SLOW_PAGE = `
  addEventListener('keydown', () => {
    const until = performance.now() + 30;
    while (performance.now() < until);
  }, true);
  return true;`;

// Each dialog: how it opens (buttons clicked in turn through WebDriver; the
// categories' first closes the notes), its field, the button clicked right
// after typing, the part of the library file that the click changes and the
// text it holds then.
const dialogs = [
  {
    name: 'the note saved with the Notes dialog\'s Save',
    opening: ['button.empty-memo', '.memo-empty button.primary'],
    field: '.memo-editor textarea',
    button: '.memo-actions button.primary',
    text: 'Practise-the-long-vowels-slowly-then-at-speed-2024',
    saved: (file) => file.memos?.[0],
    textOf: (memo) => memo.body,
  },
  {
    name: 'the category added with the category manager\'s Add',
    opening: ['dialog[open] .dialog-toolbar button', '.filter-buttons .filter-control:not(.date)', '.filter-popover .manage-link'],
    field: '.category-add input',
    button: '.category-add button[type="submit"]',
    text: 'Interview',
    saved: (file) => file.categories,
    textOf: (categories) => Object.keys(categories).join(', '),
  },
];

/**
 * Opens `dialog`, with its field focused and the pointer on its button, ready
 * for typing: answers a wait for the library file to change, which answers
 * the part of it that the dialog saves.
 */
async function openForTyping(driver, main, folder, dialog) {
  for (const button of dialog.opening) {
    await eventually(() => driver.isEnabled(button), button);
    await driver.click(button);
  }
  await eventually(() => driver.execute(`return document.querySelector('${dialog.field}')?.value === '';`), dialog.field);
  const before = JSON.stringify(dialog.saved(await library(folder)));
  await activate(main);
  await driver.execute(`document.querySelector('${dialog.field}').focus(); return true;`);
  const { x, y } = await elementCentre(driver, main, dialog.button);
  await pointAt(main, x, y);
  return async () => {
    let saved;
    await eventually(async () => JSON.stringify((saved = dialog.saved(await library(folder)))) !== before, 'the click to act');
    return saved;
  };
}

test('a click right after fast typing acts on every key typed before it', { skip }, async (t) => {
  const { folder, main, driver, stop } = await startDriven('typing');
  await driver.execute(SLOW_PAGE);
  for (const dialog of dialogs) {
    await t.test(dialog.name, async () => {
      const saved = await openForTyping(driver, main, folder, dialog);
      await typeText(dialog.text, 5);
      await click();
      assert.equal(dialog.textOf(await saved()), dialog.text);
    });
  }
  assert.deepEqual(await stop(), { code: 0, signal: null });
});

// The program kept from running while the page goes on (here stopped with
// SIGSTOP, as a loaded machine may leave it without a core): the held click
// still waits for the page's reports that came meanwhile, instead of going
// past the keys once the program runs again.
test('a click held behind typed keys still waits for them after the program was kept from running', { skip }, async () => {
  const { folder, pid, main, driver, stop } = await startDriven('typing-paused');
  await driver.execute(SLOW_PAGE);
  const [notes] = dialogs;
  const saved = await openForTyping(driver, main, folder, notes);
  await driver.execute("window.__keyUps = 0; addEventListener('keyup', () => (window.__keyUps += 1), true); return true;");
  await typeText(notes.text, 5);
  await click();
  // The program has passed keys on since the click reached it: it holds the click.
  const keyUps = () => driver.execute('return window.__keyUps;');
  const then = await keyUps();
  await eventually(async () => (await keyUps()) >= then + 2, 'the page to go on with the keys');
  assert.ok((await keyUps()) < notes.text.length, 'keys still wait for the page');
  process.kill(pid, 'SIGSTOP');
  try {
    await new Promise((resolve) => setTimeout(resolve, 2000)); // longer than the program holds a click for a silent page
  } finally {
    process.kill(pid, 'SIGCONT');
  }
  assert.equal(notes.textOf(await saved()), notes.text);
  assert.deepEqual(await stop(), { code: 0, signal: null });
});
