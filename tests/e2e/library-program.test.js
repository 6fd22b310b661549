// The library panel in the real desktop program Tonwick, on the private X
// display of scripts/x-session and the sound server of scripts/pulse-daemon:
// a take held with Space shows at the top of the list, and a rename typed in
// the list reaches the library file. The page is read and its controls
// clicked through WebDriver (webdriver.js); keys come from the X server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { eventually, numberedTake, writeLibrary } from './support.js';
import { pageInWindow, recordsSound, savedTakes, skip, startDriven } from './driven-program.js';
import { activate, keyDown, keyUp, typeInto, windowImage } from './x11.js';

const firstRow = (driver) =>
  driver.execute(`
    const row = document.querySelector('.library-panel .mac-recording');
    return row && { take: row.dataset.take, name: row.querySelector('.recording-name')?.textContent.trim() };
  `);

test('a take held with Space shows at the top of the library, and a rename in the list is saved in "library.json"', { skip }, async () => {
  const { folder, main, driver, stop } = await startDriven('library');
  const phase = () => driver.execute("return document.querySelector('[data-phase]')?.dataset.phase;");
  await eventually(async () => (await phase()) === 'idle', 'the record pad to be ready');
  await activate(main);
  await keyDown('space');
  try {
    await eventually(() => recordsSound(driver), 'the take to record sound');
  } finally {
    await keyUp('space');
  }
  await eventually(async () => (await savedTakes(folder)).length === 1, 'the take to be saved');
  const [saved] = await savedTakes(folder);
  await eventually(async () => (await firstRow(driver))?.take === saved.id, 'the take at the top of the list');

  // The row's menu, Rename, and the new title typed on the keyboard.
  await driver.click(`.mac-recording[data-take="${saved.id}"] .row-more`);
  await eventually(() => driver.isEnabled('.row-menu [role="menuitem"]'), 'the row menu');
  // Play, Reflection, Rename: the third item.
  await driver.click('.row-menu button[role="menuitem"]:nth-of-type(3)');
  await eventually(() => driver.execute("return document.activeElement?.classList.contains('row-rename') === true;"), 'the rename field to take the focus');
  await typeInto(main, 'ctrl+a', 'W', 'a', 'r', 'm', 'space', 'u', 'p', 'Return');
  await eventually(async () => (await savedTakes(folder))[0]?.title === 'Warm up', 'the new title in library.json');
  await eventually(async () => (await firstRow(driver))?.name === 'Warm up', 'the list to show the new title');
  assert.deepEqual(await stop(), { code: 0, signal: null });
});

test("the library list's scroll bar is not drawn over an open dialog", { skip }, async () => {
  const memo = randomUUID();
  const { main, driver, stop } = await startDriven('library-scroll', {
    prepare: (folder) =>
      writeLibrary(folder, {
        schema: 1,
        language: 'en',
        recordings: Array.from({ length: 60 }, (_, index) => numberedTake(index)),
        memos: [{ id: memo, memo_id: memo, title: 'Warm-up', body: '', revision: randomUUID() }],
        selected_memo: memo,
      }),
  });
  const expand = '.practice-text-head button[aria-label="Expand note"]';
  await eventually(() => driver.isEnabled(expand), 'the page with its note');
  // The list scrolled to the middle puts its scroll bar beside the notes dialog's empty script.
  await driver.execute("const list = document.querySelector('.mac-recordings'); list.scrollTop = (list.scrollHeight - list.clientHeight) / 2;");
  await driver.click(expand);
  await eventually(() => driver.isEnabled('.memo-editor textarea'), 'the notes dialog');
  const place = await driver.execute(`
    const list = document.querySelector('.mac-recordings').getBoundingClientRect();
    const script = document.querySelector('.memo-editor textarea').getBoundingClientRect();
    return { x: Math.round(list.right - 4), top: Math.round(Math.max(list.top, script.top) + 8),
             bottom: Math.round(Math.min(list.bottom, script.bottom) - 8), left: Math.round(script.left) };
  `);
  assert.ok(place.x - 12 > place.left && place.bottom > place.top, `the scroll bar's place beside the script: ${JSON.stringify(place)}`);

  await activate(main);
  const inWindow = await pageInWindow(driver, main);
  const image = await windowImage(main);
  const at = (x, y) => {
    const point = inWindow(x, y);
    return image.pixel(point.x, point.y);
  };
  // Where the scroll bar would be drawn, the empty script shows what it shows a little to the left.
  for (let y = place.top; y <= place.bottom; y += 4) {
    assert.equal(at(place.x, y), at(place.x - 12, y), `the pixel at ${place.x}, ${y} of the page`);
  }
  assert.deepEqual(await stop(), { code: 0, signal: null });
});
