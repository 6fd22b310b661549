// The WebDriver client against the real program's page: an element that the
// page rebuilds, as a drop-down rebuilt by a choice, is polled without the
// client failing on the reference it found a moment before.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { skip, startDriven } from './driven-program.js';

// A button, replaced by a new one every 20 ms.
const CHURNING_BUTTON = `
  const host = document.createElement('div');
  document.body.append(host);
  const rebuild = () => {
    const button = document.createElement('button');
    button.id = 'churning';
    button.textContent = 'Churning';
    host.replaceChildren(button);
  };
  rebuild();
  setInterval(rebuild, 20);
  return true;`;

test('an element that the page keeps rebuilding is polled without a stale reference', { skip }, async () => {
  const { driver, stop } = await startDriven('webdriver');
  await driver.execute(CHURNING_BUTTON);
  const answers = [];
  for (let poll = 0; poll < 300; poll += 1) answers.push(await driver.isEnabled('#churning'));
  assert.ok(answers.includes(true), 'the button is seen enabled');
  assert.deepEqual(await stop(), { code: 0, signal: null });
});
