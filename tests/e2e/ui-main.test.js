// The main page in Chromium against the test host: how often it polls, the
// library splitter with its keys and the width it keeps, and the preview.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { eventually } from './support.js';
import { chromiumSkip, hostAndBrowserPerSuite, launchBrowser, openPage, startUiHost } from './ui-host.js';

const skip = chromiumSkip;

// Notes in the page when each command call leaves it (the bridge's requests to the host).
function noteCommandStarts() {
  window.commandStarts = [];
  const send = window.fetch.bind(window);
  window.fetch = (url, options) => {
    const found = /\/command\/([^?]+)$/.exec(String(url));
    if (found) window.commandStarts.push([found[1], performance.now()]);
    return send(url, options);
  };
}

// The gaps between the starts of consecutive calls of `command` after `fromMs` (page time).
async function callGaps(page, command, fromMs) {
  const times = await page.evaluate(
    ([name, from]) => window.commandStarts.filter(([call, at]) => call === name && at >= from).map(([, at]) => at),
    [command, fromMs],
  );
  return times.slice(1).map((time, index) => time - times[index]);
}

const pageNow = (page) => page.evaluate(() => performance.now());

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// Waits until `command` was called `count` more times after `fromMs`.
async function callsArrive(page, command, fromMs, count) {
  await eventually(async () => (await callGaps(page, command, fromMs)).length >= count, `${count} calls of ${command}`, 60000);
}

describe('the main page with the page bridge', { skip }, () => {
  const suite = hostAndBrowserPerSuite();

  test('polls the live state faster while recording and the overview after each reply', async () => {
    const { host, browser } = suite;
    const { page, problems } = await openPage(browser, host, '/');
    await page.addInitScript(noteCommandStarts);
    await page.reload();
    await page.locator('main.app [data-phase="idle"]').waitFor();

    const idleFrom = await pageNow(page);
    await callsArrive(page, 'overview', idleFrom, 4);
    const idleLive = await callGaps(page, 'live_snapshot', idleFrom);
    const overviewGaps = await callGaps(page, 'overview', idleFrom);
    // The overview waits 500 ms after each reply; while idle the live loop asks
    // every 100 ms, less the time the call took (the loop's own tables show it is
    // never sooner). A call's start is noted a little after its pass began, and a
    // loaded machine can hold the page between the two, so one gap can look
    // short; the median shows the period the loop keeps.
    assert.ok(median(overviewGaps) >= 495, `overview gaps ${overviewGaps}`);
    assert.ok(median(idleLive) >= 95, `idle live gaps ${idleLive}`);

    await host.command('record_action', { action: 'press' });
    await page.locator('main.app [data-phase="recording"]').waitFor();
    // While recording it asks about every 33 ms less the call's time, so once a
    // call is quick the next follows sooner than the idle period allows (on a
    // loaded machine every call can take longer than that for a while).
    const recordingFrom = await pageNow(page);
    await eventually(
      async () => Math.min(...(await callGaps(page, 'live_snapshot', recordingFrom))) < 90,
      'a live call sooner than the idle period',
    );
    await host.command('record_action', { action: 'release' });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the splitter moves by keys, keeps its width over a reload and resets on double click', async () => {
    const { host, browser } = suite;
    const { page, problems } = await openPage(browser, host, '/');
    await page.setViewportSize({ width: 1280, height: 800 });
    const splitter = page.getByRole('separator');
    const root = page.locator('main.app');
    const width = async () => Number(await splitter.getAttribute('aria-valuenow'));
    const stored = () => page.evaluate(() => localStorage.getItem('twk.libraryWidth'));
    await page.evaluate(() => localStorage.removeItem('twk.libraryWidth'));
    await page.reload();
    await root.locator('[data-phase]').first().waitFor();

    assert.equal(await width(), 340);
    assert.equal(await splitter.getAttribute('aria-valuemin'), '260');
    assert.equal(await splitter.getAttribute('aria-valuemax'), '640');
    await splitter.focus();
    const keys = [
      ['ArrowRight', 356],
      ['Shift+ArrowRight', 396],
      ['ArrowLeft', 380],
      ['Shift+ArrowLeft', 340],
      ['End', 640],
      ['ArrowRight', 640],
      ['Home', 260],
      ['ArrowLeft', 260],
      ['Shift+ArrowRight', 300],
    ];
    for (const [key, expected] of keys) {
      await splitter.press(key);
      assert.equal(await width(), expected, key);
      assert.equal(await stored(), String(expected), key);
    }
    const column = await page.locator('.library-column').evaluate((element) => element.getBoundingClientRect().width);
    assert.equal(column, 300);

    await page.reload();
    await root.locator('[data-phase]').first().waitFor();
    assert.equal(await width(), 300);
    assert.equal(await root.evaluate((element) => element.style.getPropertyValue('--library-width')), '300px');

    await splitter.dblclick();
    assert.equal(await width(), 340);
    assert.equal(await stored(), '340');

    // A narrower window lowers the maximum and clamps the width without storing it.
    await splitter.press('End');
    await page.setViewportSize({ width: 800, height: 800 });
    await eventually(async () => (await width()) === 440, 'the width to follow the window');
    assert.equal(await splitter.getAttribute('aria-valuemax'), '440');
    assert.equal(await stored(), '640');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('dragging the splitter sets the width and stores it when let go', async () => {
    const { host, browser } = suite;
    const { page, problems } = await openPage(browser, host, '/');
    await page.setViewportSize({ width: 1280, height: 800 });
    const splitter = page.getByRole('separator');
    await page.locator('main.app [data-phase]').first().waitFor();
    const box = await splitter.boundingBox();
    const y = box.y + 200;
    await page.mouse.move(box.x + box.width / 2, y);
    await page.mouse.down();
    await page.locator('main.app.resizing').waitFor();
    await page.mouse.move(450, y);
    await page.mouse.move(500, y);
    assert.equal(await splitter.getAttribute('aria-valuenow'), '500');
    await page.mouse.up();
    assert.equal(await page.locator('main.app.resizing').count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('twk.libraryWidth')), '500');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the mini recorder button shows the mini window', async () => {
    const { host, browser } = suite;
    const { page, problems } = await openPage(browser, host, '/');
    const button = page.locator('button.mini-launch');
    await page.locator('main.app [data-phase]').first().waitFor();
    assert.equal(await button.isEnabled(), true);
    await button.click();
    await eventually(
      async () => (await host.commandRequests()).some((entry) => entry.path === '/command/floating_window' && entry.status === 200),
      'the mini window to be asked for',
    );
    assert.equal(await page.getByRole('alert').count(), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

test('the preview polls no live state and disables the mini button', { skip }, async () => {
  const host = await startUiHost();
  const browser = await launchBrowser();
  try {
    const { page, problems } = await openPage(browser, host, '/', { bridge: false });
    await page.locator('main.app [data-preview]').waitFor();
    assert.equal(await page.locator('button.mini-launch').isDisabled(), true);
    assert.match(await page.title(), /^Tonwick — \S/);
    // The overview loop runs on the preview's snapshot; nothing reaches the host.
    assert.deepEqual(await host.commandRequests(), []);
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    await browser.close();
    assert.equal(await host.stop(), 0);
  }
});
