// The studio's view crosses the page bridge as a change of the one the page
// holds: in Chromium against the test host, with a library of 1,000 takes,
// the main page's polls bring only what changed, and a change to one take
// gives a view in which every other take is the object the page had.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, numberedTake, writeLibrary } from './support.js';
import { chromiumSkip, hostAndBrowserPerSuite, openPage } from './ui-host.js';

const TAKES = 1000;

const libraryOfTakes = (localAppData) =>
  writeLibrary(localAppData, { schema: 1, recordings: Array.from({ length: TAKES }, (_, index) => numberedTake(index)) });

const keptReplies = (page, command) =>
  page.evaluate((name) => window.__tonwickKeptReplies.filter((reply) => reply.command === name), command);

describe('the studio view over the page bridge', { skip: chromiumSkip }, () => {
  const suite = hostAndBrowserPerSuite({ prepare: libraryOfTakes });

  test('an idle minute brings the library once and then only the recorder state', async () => {
    const { page, problems } = await openPage(suite.browser, suite.host, '/');
    await page.locator('main.app [data-phase="idle"]').waitFor();
    // The live poll may show the phase before the first overview, the whole library, is answered.
    await eventually(async () => (await keptReplies(page, 'overview')).length > 0, 'the first overview reply');
    const [first] = await keptReplies(page, 'overview');
    const started = Date.now();
    // The overview is asked for every 500 ms after each reply: about 120 times a minute.
    await eventually(async () => (await keptReplies(page, 'overview')).length >= 120, '120 overview replies', 240_000);
    const overviews = await keptReplies(page, 'overview');
    assert.ok(Date.now() - started >= 55_000, 'the overview came faster than it is asked for');
    assert.equal(first.whole, true);
    assert.ok(first.length > 500_000, `the whole library view: ${first.length} bytes`);
    for (const reply of overviews.slice(1)) {
      // Only the recorder's own state changes: its sequence rises with every reply.
      assert.equal(reply.whole, false);
      assert.ok(reply.length < 4096, `an overview change of ${reply.length} bytes`);
    }
    const lives = await keptReplies(page, 'live_snapshot');
    assert.ok(lives.length > 100, `${lives.length} live replies`);
    assert.ok(lives.slice(1).every((reply) => !reply.whole && reply.length < 4096));
    assert.deepEqual(problems, []);
  });

  test('a renamed take is the only new object in the next view', async () => {
    const { page, problems } = await openPage(suite.browser, suite.host, '/');
    await page.locator('main.app [data-phase="idle"]').waitFor();
    const outcome = await page.evaluate(async () => {
      const shell = window.__TONWICK_SHELL__;
      const before = await shell.invoke('overview');
      const renamed = before.recordings[500];
      await shell.invoke('operate', { name: 'local_rename', args: { take_id: renamed.id, title: 'Renamed' } });
      const after = await shell.invoke('overview');
      return {
        changed: after.recordings.flatMap((entry, index) => (entry === before.recordings[index] ? [] : [index])),
        title: after.recordings[500].title,
        count: after.recordings.length,
        sessionsShared: after.sessions === before.sessions && after.memos === before.memos,
        frozen: Object.isFrozen(after.recordings[500]) && Object.isFrozen(after.recordings),
      };
    });
    assert.deepEqual(outcome, { changed: [500], title: 'Renamed', count: TAKES, sessionsShared: true, frozen: true });
    assert.deepEqual(problems, []);
  });
});
