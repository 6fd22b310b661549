// The theme chosen in the settings of the real desktop program Tonwick, on the
// private X display of scripts/x-session: the page's tokens and the window's
// header bar follow it, and the library file keeps it. The page is read and
// its controls clicked through WebDriver (webdriver.js), the header bar's
// colour from the X server (x11.js), which also types the keys of a keyboard
// user's choice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { skip, startDriven } from './driven-program.js';
import { eventually } from './support.js';
import { activate, typeInto, windowPixel } from './x11.js';

const savedTheme = async (folder) =>
  JSON.parse(await readFile(join(folder, 'Tonwick', 'library.json'), 'utf8').catch(() => '{}')).theme;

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
