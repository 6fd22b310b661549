// The settings of the real desktop program Tonwick, on the private X display
// of scripts/x-session: the theme, which the page's tokens and the window's
// header bar follow and the library file keeps, and a switch that a keyboard
// user turns twice. The page is read and its controls clicked through
// WebDriver (webdriver.js), the header bar's colour from the X server
// (x11.js), which also types the keys and moves the pointer as a person does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { focused, pointerClick, skip, startDriven } from './driven-program.js';
import { eventually } from './support.js';
import { activate, typeInto, windowPixel } from './x11.js';

const savedLibrary = async (folder) => JSON.parse(await readFile(join(folder, 'Tonwick', 'library.json'), 'utf8').catch(() => '{}'));
const savedTheme = async (folder) => (await savedLibrary(folder)).theme;

const tokens = (driver) =>
  driver.execute(`
    const root = document.querySelector('.mac-app');
    const style = root && getComputedStyle(root);
    return style && { theme: root.dataset.theme, bg: style.getPropertyValue('--bg').trim(), ink: style.getPropertyValue('--ink').trim() };
  `);

test('the theme chosen in the settings changes the page\'s tokens and the header bar, and is saved', { skip }, async () => {
  const { folder, main, driver, stop } = await startDriven('settings');
  // The page draws at once in its own default ("system") and then in the library's, "light" in a new library.
  await eventually(async () => (await tokens(driver))?.theme === 'light', 'the page with the first view');

  // The gear is the last of the workspace's tools; the theme's choices are system, light, dark.
  await driver.click('.practice-tools button:last-of-type');
  await eventually(() => driver.isEnabled('.settings-theme .dropdown'), 'the settings');
  for (const [position, theme, bg, ink] of [
    [3, 'dark', '#20201f', '#f5f5f3'],
    [2, 'light', '#f7f7f5', '#171717'],
  ]) {
    await driver.click('.settings-theme .dropdown');
    await eventually(() => driver.isEnabled('.dropdown-list [role="option"]'), 'the list of themes');
    await driver.click(`.dropdown-list [role="option"]:nth-of-type(${position})`);
    await eventually(async () => (await tokens(driver))?.theme === theme, `the page in the ${theme} theme`);
    assert.deepEqual(await tokens(driver), { theme, bg, ink });
    // The header bar above the page takes the page's background colour.
    // Other tests' programs share the display: the window is raised before each
    // read, and a read that fails while the window manager restacks is tried again.
    const headerBar = async () => {
      await activate(main).catch(() => undefined);
      return windowPixel(main, 5, 5).catch(() => undefined);
    };
    await eventually(async () => (await headerBar()) === bg, `the header bar in ${bg}`);
    await eventually(async () => (await savedTheme(folder)) === theme, `"${theme}" in library.json`);
  }

  // From the keyboard, as a person at it: the list opened with Enter, Down to
  // "dark", Enter. The drop-down, rebuilt with the saved choice, has the focus.
  await driver.execute("document.querySelector('.settings-theme .dropdown').focus();");
  await typeInto(main, 'Return');
  await eventually(() => driver.isEnabled('.dropdown-list [role="option"]'), 'the list of themes');
  await typeInto(main, 'Down', 'Return');
  await eventually(async () => (await savedTheme(folder)) === 'dark', '"dark" in library.json');
  await eventually(
    () => driver.execute("return document.activeElement === document.querySelector('.settings-theme .dropdown');"),
    'the focus on the theme\'s drop-down',
  );
  assert.deepEqual(await stop(), { code: 0, signal: null });
});

// The switch turns at each Space: after the first, whose request disabled it for
// a moment, the focus is back on it. A click with the pointer leaves it without.
test('a switch of the settings turns at each Space from the keyboard, and keeps no focus after a click', { skip }, async () => {
  const { folder, main, driver, stop } = await startDriven('settings-switch');
  const milliseconds = '#settings-show_milliseconds';
  const saved = (on, what) =>
    eventually(async () => {
      const usable = await driver.execute(`const box = document.querySelector('${milliseconds}'); return box.checked === ${on} && !box.disabled;`);
      return usable && (await savedLibrary(folder)).preferences?.show_milliseconds === on;
    }, what);

  await eventually(() => driver.isEnabled('.practice-tools button:last-of-type'), 'the page');
  await pointerClick(driver, main, '.practice-tools button:last-of-type');
  await eventually(() => driver.isEnabled('.settings-nav [data-section="recording"]'), 'the settings');
  await pointerClick(driver, main, '.settings-nav [data-section="recording"]');
  await eventually(() => driver.isEnabled(milliseconds), 'the recording section');
  for (let tabs = 0; !(await focused(driver, milliseconds)); tabs += 1) {
    assert.ok(tabs < 20, 'Tab never reached "Show milliseconds"');
    await typeInto(main, 'Tab');
  }
  for (const [on, what] of [[true, 'on'], [false, 'off again']]) {
    await typeInto(main, 'space');
    await saved(on, `the switch ${what}`);
    await eventually(() => focused(driver, milliseconds), `the focus on the switch, ${what}`);
  }

  await pointerClick(driver, main, milliseconds);
  await saved(true, 'the switch on after the click');
  assert.equal(await focused(driver, milliseconds), false, 'the clicked switch has no focus');
  assert.deepEqual(await stop(), { code: 0, signal: null });
});
