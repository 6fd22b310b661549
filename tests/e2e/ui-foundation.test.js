// The web UI's foundation in Chromium, served by the test host exactly as the
// desktop program serves it: both pages load under the content security
// policy and show the back end's first overview, unknown paths get the
// router's error page, the font and icons come from the bundle alone, the
// theme tokens follow the setting and the system's colour scheme, and the
// preview (no page bridge) reaches nothing.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromiumSkip, launchBrowser, openPage, startUiHost } from './ui-host.js';

const skip = chromiumSkip;
const routes = ['/', '/mini'];
const rootOf = { '/': 'main.app', '/mini': 'main.mini-app' };

describe('the web UI with the page bridge', { skip }, () => {
  let host;
  let browser;

  before(async () => {
    host = await startUiHost();
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    assert.equal(await host?.stop(), 0);
  });

  for (const route of routes) {
    test(`"${route}" loads without errors or policy violations and shows the first overview`, async () => {
      const overview = await host.command('overview');
      const { page, problems, foreignRequests } = await openPage(browser, host, route);
      const phase = page.locator(`${rootOf[route]} [data-phase]`);
      await phase.waitFor();
      assert.equal(await phase.getAttribute('data-phase'), overview.snapshot.phase);
      assert.equal(await page.locator(rootOf[route]).getAttribute('data-theme'), overview.theme);
      assert.equal(await page.locator('[data-preview]').count(), 0);
      assert.deepEqual(problems, []);
      assert.deepEqual(foreignRequests, []);
      const served = await page.evaluate(() => performance.getEntriesByType('navigation')[0].name);
      assert.equal(served, host.url(route));
      await page.close();
    });
  }

  test('a path that is no page shows the router\'s error page', async () => {
    const { page, problems } = await openPage(browser, host, '/no-such-page');
    await page.getByText('404').waitFor();
    assert.match(await page.locator('body').innerText(), /Not Found/);
    // The router reports the missing route; nothing else may go wrong.
    assert.deepEqual(problems.filter((problem) => !problem.includes('Not found: /no-such-page')), []);
    await page.close();
  });

  test('the font and the icons come from the bundle and nothing leaves the host', async () => {
    const { page, problems, requests, foreignRequests } = await openPage(browser, host, '/');
    await page.locator('[data-phase]').waitFor();
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      const heading = document.querySelector('h1');
      return {
        loaded: [...document.fonts].filter((face) => face.status === 'loaded').map((face) => face.family.replaceAll('"', '')),
        family: getComputedStyle(heading).fontFamily,
        rendered: document.fonts.check(`16px "Pretendard Variable"`, heading.textContent),
      };
    });
    assert.ok(fonts.loaded.includes('Pretendard Variable'), `loaded faces: ${fonts.loaded}`);
    assert.match(fonts.family, /^"Pretendard Variable"/);
    assert.ok(fonts.rendered);
    const fontFiles = requests.filter((url) => url.endsWith('.woff2'));
    assert.ok(fontFiles.length > 0, 'the page loaded no font file');
    assert.ok(fontFiles.every((url) => url.startsWith(`${host.origin}/_app/`)), fontFiles.join(', '));
    const icon = page.locator('h1 svg[data-icon="mic"]');
    assert.ok((await icon.locator('*').count()) > 0, 'the icon has no drawing');
    assert.deepEqual(foreignRequests, []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the bridge hands back results and the command\'s own error texts', async () => {
    const { page, problems } = await openPage(browser, host, '/');
    await page.locator('[data-phase]').waitFor();
    const answers = await page.evaluate(async () => {
      const shell = window.__TONWICK_SHELL__;
      const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));
      return {
        label: shell.label,
        version: await settle(shell.invoke('plugin:app|version')),
        unknown: await settle(shell.invoke('no_such_command')),
        notAnObject: await settle(shell.invoke('overview', [])),
        refused: await settle(shell.invoke('plugin:fs|read_file', {})),
      };
    });
    assert.deepEqual(answers, {
      label: 'main',
      version: { value: '0.7.0' },
      unknown: { error: 'command no_such_command not found' },
      notAnObject: { error: 'invalid args for command `overview`: expected an object' },
      refused: { error: 'plugin:fs|read_file not allowed on window "main"' },
    });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('events sent to the window reach the page\'s listeners until they stop listening', async () => {
    const { page, problems } = await openPage(browser, host, '/');
    await page.locator('[data-phase]').waitFor();
    await page.evaluate(async () => {
      window.heard = [];
      window.stopListening = await window.__TONWICK_SHELL__.listen('test-note', (payload) => window.heard.push(payload));
    });
    const emit = async (payload) => assert.equal((await host.channel.request({ emit: 'test-note', window: 'main', payload })).result, null);
    await emit('first');
    await emit('second');
    await page.waitForFunction(() => window.heard.length === 2);
    assert.deepEqual(await page.evaluate(() => window.heard), ['first', 'second']);
    assert.equal(await page.evaluate(() => window.stopListening()), null);
    assert.deepEqual(problems, []);
    await page.close();
  });

  // Each setting against each system scheme: [theme, scheme, the page's background].
  const light = 'rgb(247, 247, 245)';
  const dark = 'rgb(32, 32, 31)';
  const themeCases = [
    ['light', 'light', light],
    ['light', 'dark', light],
    ['dark', 'light', dark],
    ['dark', 'dark', dark],
    ['system', 'light', light],
    ['system', 'dark', dark],
  ];
  for (const route of routes) {
    test(`"${route}" colours follow the theme setting and the system's scheme`, async () => {
      for (const [theme, colorScheme, background] of themeCases) {
        await host.command('operate', { name: 'local_settings', args: { theme } });
        const { page, problems } = await openPage(browser, host, route, { colorScheme });
        const root = page.locator(`${rootOf[route]}[data-theme="${theme}"]`);
        await root.locator('[data-phase]').waitFor();
        const colours = await root.evaluate((element) => ({
          token: getComputedStyle(element).getPropertyValue('--bg').trim(),
          background: getComputedStyle(element).backgroundColor,
        }));
        assert.equal(colours.background, background, `${theme} on a ${colorScheme} system`);
        assert.equal(colours.token, background === light ? '#f7f7f5' : '#20201f');
        assert.deepEqual(problems, []);
        await page.close();
      }
    });
  }
});

test('the preview without the page bridge shows its note and sends nothing', { skip }, async () => {
  const host = await startUiHost();
  const browser = await launchBrowser();
  try {
    for (const route of routes) {
      const { page, problems, foreignRequests } = await openPage(browser, host, route, { bridge: false });
      await page.locator(`${rootOf[route]} [data-preview]`).waitFor();
      await page.locator(`${rootOf[route]} [data-phase]`).waitFor();
      assert.deepEqual(problems, []);
      assert.deepEqual(foreignRequests, []);
      await page.close();
    }
    const log = await host.requests();
    assert.ok(log.some((entry) => entry.path.endsWith('.js')), 'the pages were not served by the host');
    assert.deepEqual(log.filter((entry) => entry.method !== 'GET' || entry.path === '/events'), []);
  } finally {
    await browser.close();
    assert.equal(await host.stop(), 0);
  }
});
