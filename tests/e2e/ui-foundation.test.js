// The web UI's foundation in Chromium, served by the test host exactly as the
// desktop program serves it: both pages load under the content security
// policy and show the back end's first overview, unknown paths get the
// router's error page, the font and icons come from the bundle alone, the
// theme tokens follow the setting and the system's colour scheme, and the
// preview (no page bridge) reaches nothing.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { eventually } from './support.js';
import { chromiumSkip, hostAndBrowserPerSuite, launchBrowser, openPage, startUiHost } from './ui-host.js';

const skip = chromiumSkip;
const routes = ['/', '/mini'];
const rootOf = { '/': 'main.app', '/mini': 'main.mini-app' };

describe('the web UI with the page bridge', { skip }, () => {
  const suite = hostAndBrowserPerSuite();

  for (const route of routes) {
    test(`"${route}" loads without errors or policy violations and shows the first overview`, async () => {
      const overview = await suite.host.command('overview');
      const { page, problems, foreignRequests } = await openPage(suite.browser, suite.host, route);
      const root = page.locator(rootOf[route]);
      const phase = root.locator('[data-phase]').first();
      // The page renders at once with its own defaults ("system" theme) and shows the overview when it arrives.
      await eventually(async () => (await root.getAttribute('data-theme')) === overview.theme, 'the overview\'s theme');
      assert.equal(await phase.getAttribute('data-phase'), overview.snapshot.phase);
      assert.equal(await page.locator('[data-preview]').count(), 0);
      assert.deepEqual(problems, []);
      assert.deepEqual(foreignRequests, []);
      const served = await page.evaluate(() => performance.getEntriesByType('navigation')[0].name);
      assert.equal(served, suite.host.url(route));
      await page.close();
    });
  }

  test('a path that is no page shows the router\'s error page', async () => {
    const { page, problems } = await openPage(suite.browser, suite.host, '/no-such-page');
    await page.getByText('404').waitFor();
    assert.match(await page.locator('body').innerText(), /Not Found/);
    // The router reports the missing route; nothing else may go wrong.
    assert.deepEqual(problems.filter((problem) => !problem.includes('Not found: /no-such-page')), []);
    await page.close();
  });

  test('the font and the icons come from the bundle and nothing leaves the host', async () => {
    const { page, problems, requests, foreignRequests } = await openPage(suite.browser, suite.host, '/');
    await page.locator('[data-phase]').waitFor();
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      const heading = document.querySelector('.mac-titlebar .product-word');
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
    assert.ok(fontFiles.every((url) => url.startsWith(`${suite.host.origin}/_app/`)), fontFiles.join(', '));
    const icon = page.locator('.mac-titlebar svg[data-icon="bubble"]');
    assert.ok((await icon.locator('*').count()) > 0, 'the icon has no drawing');
    assert.deepEqual(foreignRequests, []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the bridge hands back results and the command\'s own error texts', async () => {
    const { page, problems } = await openPage(suite.browser, suite.host, '/');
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
    const { page, problems } = await openPage(suite.browser, suite.host, '/');
    await page.locator('[data-phase]').waitFor();
    await page.evaluate(async () => {
      window.heard = [];
      window.stopListening = await window.__TONWICK_SHELL__.listen('test-note', (payload) => window.heard.push(payload));
    });
    await suite.host.emit('test-note', 'first');
    await suite.host.emit('test-note', 'second');
    await page.waitForFunction(() => window.heard.length === 2);
    assert.deepEqual(await page.evaluate(() => window.heard), ['first', 'second']);
    assert.equal(await page.evaluate(() => window.stopListening()), null);
    assert.deepEqual(problems, []);
    await page.close();
  });

  // The tokens of each page's root, light and dark.
  const tokens = {
    '/': {
      light: { '--bg': '#f7f7f5', '--surface': '#fff', '--side': '#ebebe7', '--side-line': '#d6d6d1', '--ink': '#171717',
        '--muted': '#8a8a8a', '--line': '#e7e7e7', '--accent': '#171717', '--tint': '#ededeb', '--red': '#ff453a', '--green': '#329552' },
      dark: { '--bg': '#20201f', '--surface': '#2a2a29', '--side': '#1a1a19', '--side-line': '#3a3a38', '--ink': '#f5f5f3',
        '--muted': '#adadaa', '--line': '#3c3c3a', '--accent': '#f5f5f3', '--tint': '#343432', '--red': '#ff453a', '--green': '#74c68d' },
    },
    '/mini': {
      light: { '--bg': '#f7f7f5', '--surface': '#fff', '--ink': '#171717', '--muted': '#757575', '--line': '#e7e7e7',
        '--tint': '#ededeb', '--red': '#d52b26', '--green': '#329552' },
      dark: { '--bg': '#20201f', '--surface': '#2a2a29', '--ink': '#f5f5f3', '--muted': '#adadaa', '--line': '#3c3c3a',
        '--tint': '#343432', '--red': '#ff6259', '--green': '#74c68d' },
    },
  };
  const background = { light: 'rgb(247, 247, 245)', dark: 'rgb(32, 32, 31)' };
  // Each setting against each system scheme: [theme, the system's scheme, the tokens that apply].
  const themeCases = [
    ['light', 'light', 'light'],
    ['light', 'dark', 'light'],
    ['dark', 'light', 'dark'],
    ['dark', 'dark', 'dark'],
    ['system', 'light', 'light'],
    ['system', 'dark', 'dark'],
  ];
  const readTokens = (root, names) =>
    root.evaluate((element, tokenNames) => {
      const style = getComputedStyle(element);
      const values = Object.fromEntries(tokenNames.map((name) => [name, style.getPropertyValue(name).trim()]));
      return { values, background: style.backgroundColor };
    }, names);

  for (const route of routes) {
    test(`"${route}" tokens follow the theme setting and the system's scheme`, async () => {
      for (const [theme, colorScheme, applied] of themeCases) {
        await suite.host.command('operate', { name: 'local_settings', args: { theme } });
        const { page, problems } = await openPage(suite.browser, suite.host, route, { colorScheme });
        const root = page.locator(`${rootOf[route]}[data-theme="${theme}"]`);
        await root.locator('[data-phase]').waitFor();
        const expected = tokens[route][applied];
        const read = await readTokens(root, Object.keys(expected));
        assert.deepEqual(read, { values: expected, background: background[applied] }, `${theme} on a ${colorScheme} system`);
        assert.deepEqual(problems, []);
        await page.close();
      }
    });
  }

  test('"system" follows a change of the system\'s scheme at once', async () => {
    await suite.host.command('operate', { name: 'local_settings', args: { theme: 'system' } });
    const { page, problems } = await openPage(suite.browser, suite.host, '/', { colorScheme: 'light' });
    const root = page.locator('main.app[data-theme="system"]');
    await root.locator('[data-phase]').waitFor();
    assert.equal((await readTokens(root, [])).background, background.light);
    for (const scheme of ['dark', 'light']) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.waitForFunction(
        (wanted) => getComputedStyle(document.querySelector('main.app')).backgroundColor === wanted,
        background[scheme],
      );
    }
    assert.deepEqual(problems, []);
    await page.close();
  });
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
