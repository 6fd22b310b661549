// The language that both pages declare on their document (`<html lang>`), in
// Chromium against the test host: from the first text they show in the
// library's language, in each of the five, and as the language is switched.
// A screen reader reads the page's texts by that language's rules.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { eventually } from './support.js';
import { chromiumSkip, hostAndBrowserPerSuite, openPage } from './ui-host.js';

// A text that each page always shows, in each language: the main window's
// mini recorder button and the mini window's "always on top".
const pages = [
  { route: '/', css: '.mini-launch span', texts: { ko: '미니 녹음', en: 'Mini recorder', ja: 'ミニ録音', zh: '迷你录音', es: 'Minigrabadora' } },
  { route: '/mini', css: '.mini-pinned', texts: { ko: '항상 위', en: 'Always on top', ja: '常に手前', zh: '置顶', es: 'Siempre visible' } },
];
const languages = ['ko', 'en', 'ja', 'zh', 'es'];

// Before the page's own scripts: at every change of the document, what the
// page declares and the language of the text it shows then.
function watchLanguage({ css, texts }) {
  const languageOf = Object.fromEntries(Object.entries(texts).map(([code, text]) => [text, code]));
  window.__languageSeen = [];
  new MutationObserver(() => {
    const text = document.querySelector(css)?.textContent.trim();
    if (text === undefined) return;
    window.__languageSeen.push({ declared: document.documentElement.lang, shown: languageOf[text] ?? text });
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
}

const seen = (page) => page.evaluate(() => window.__languageSeen.splice(0));

describe('the language a page declares', { skip: chromiumSkip }, () => {
  const suite = hostAndBrowserPerSuite();
  const setLanguage = (language) => suite.host.command('operate', { name: 'local_settings', args: { language } });

  test('is the language of its texts from the first one shown, in each language', async () => {
    const firstShown = async (each, language) => {
      const { page, problems } = await openPage(suite.browser, suite.host, each.route, { initScript: [watchLanguage, each] });
      try {
        await page.locator(each.css, { hasText: each.texts[language] }).waitFor();
        const changes = await seen(page);
        assert.ok(changes.length > 0, `${each.route} in ${language}: a text was seen`);
        for (const { declared, shown } of changes) {
          assert.equal(declared, shown, `${each.route} in ${language}: the declared language while "${shown}" shows`);
        }
        assert.equal(await page.evaluate(() => document.documentElement.lang), language);
        assert.deepEqual(problems, []);
      } finally {
        await page.close();
      }
    };
    for (const language of languages) {
      await setLanguage(language);
      await Promise.all(pages.map((each) => firstShown(each, language)));
    }
  });

  test('follows a switch of the language in both windows', async () => {
    await setLanguage('ko');
    const opened = await Promise.all(pages.map((each) => openPage(suite.browser, suite.host, each.route, { initScript: [watchLanguage, each] })));
    try {
      for (const language of [...languages.slice(1), 'ko']) {
        await setLanguage(language);
        for (const [index, { page }] of opened.entries()) {
          await eventually(async () => (await page.evaluate(() => document.documentElement.lang)) === language, `${pages[index].route} to declare ${language}`);
          for (const { declared, shown } of await seen(page)) {
            assert.equal(declared, shown, `${pages[index].route}: the declared language while "${shown}" shows`);
          }
        }
      }
      for (const { problems } of opened) assert.deepEqual(problems, []);
    } finally {
      await Promise.all(opened.map(({ page }) => page.close()));
    }
  });
});
