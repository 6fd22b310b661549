// The library list of the main page at 1,000 and 10,000 takes, in Chromium
// against the UI test host; measured by hand, never run as a test:
//
//   TONWICK_TEST_HOST=build/release/tests/tonwick_test_host \
//     node bench/library_list.mjs [TAKES,...] [RENAMES]
//
// For each library size, in a fresh host and page:
//   - first rows: from the page's navigation to the first row shown;
//   - rename shown: a take renamed in the list (double click, new title,
//     Enter); the page notes when Enter was pressed, when the reply of
//     "operate" was read in full (it is the whole view, as text), when the
//     row with the new title appeared (a mutation observer) and the next
//     painted frame; and the page's own part: from the arrival of the view
//     that brought the title (the refresh after the reply, or the page's
//     poll) to the row shown;
//   - idle refresh: with the live poll held (so that only the overview loop
//     runs) the page's script time (the Chrome DevTools Protocol's
//     ScriptDuration) over 20 overview replies that changed no take, per
//     reply, and the rows redrawn meanwhile (window.__tonwickRowRenders).
import { randomUUID } from 'node:crypto';
import { numberedTake, writeLibrary } from '../tests/e2e/support.js';
import { launchBrowser, openPage, startUiHost } from '../tests/e2e/ui-host.js';

const sizes = (process.argv[2] ?? '1000,10000').split(',').map(Number);
const renames = Number(process.argv[3] ?? 12);
const IDLE_REPLIES = 20;

// Some takes untitled (named by their date), some with a category, tags or a reflection.
const take = (index) =>
  numberedTake(index, {
    title: index % 5 === 0 ? '' : `take ${index}`,
    created_at: Date.now() - index * 20 * 60_000,
    category: index % 3 === 0 ? 'Speech' : null,
    tags: index % 2 === 0 ? ['practice', `set ${index % 7}`] : [],
    reflection: index % 4 === 0 ? 'Slower on the second phrase' : '',
  });

const libraryOf = (count) => (localAppData) =>
  writeLibrary(localAppData, {
    schema: 1,
    language: 'en',
    categories: { Speech: 'blue' },
    recordings: Array.from({ length: count }, (_, index) => take(index)),
  });

// Runs in the page: when each reply of "operate" and "overview" was read in full (its size too), and when a row named `title` appears.
function watchRenames() {
  window.__replies = [];
  const fetchReply = window.fetch;
  window.fetch = async (...args) => {
    const response = await fetchReply(...args);
    const command = String(args[0]).split('/command/')[1];
    if (command !== 'operate' && command !== 'overview') return response;
    const read = response.text.bind(response);
    response.text = async () => {
      const text = await read();
      window.__replies.push({ command, at: performance.now(), bytes: text.length });
      return text;
    };
    return response;
  };
  window.__rowShown = (title) =>
    new Promise((resolve) => {
      const shown = () => [...document.querySelectorAll('.recording-name')].some((name) => name.textContent.trim() === title);
      const observer = new MutationObserver(() => {
        if (!shown()) return;
        observer.disconnect();
        const at = performance.now();
        requestAnimationFrame(() => setTimeout(() => resolve({ at, painted: performance.now() })));
      });
      observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    });
}

// One rename typed in the list: the times from Enter, from the operate reply and from the view that brought the title to the row shown.
async function renameInList(page, index) {
  const title = `renamed ${index} ${randomUUID().slice(0, 8)}`;
  await page.locator('.recording-name').nth(index % 5).dblclick();
  await page.locator('.row-rename').fill(title);
  const shown = page.evaluate((t) => window.__rowShown(t), title);
  const entered = await page.evaluate(() => {
    window.__replies = [];
    return performance.now();
  });
  await page.locator('.row-rename').press('Enter');
  const { at, painted } = await shown;
  // The operate reply may arrive after the page's own poll already showed the title.
  await page.waitForFunction(() => window.__replies.some((reply) => reply.command === 'operate'), null, { timeout: 120_000 });
  const replies = await page.evaluate(() => window.__replies);
  const operate = replies.find((reply) => reply.command === 'operate');
  const view = replies.filter((reply) => reply.command === 'overview' && reply.at <= at).at(-1);
  return { typed: at - entered, painted: painted - entered, reply: at - operate.at, page: at - (view?.at ?? operate.at), bytes: operate.bytes };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const max = (values) => Math.max(...values);
const keptOverviews = (page) => page.evaluate(() => window.__tonwickKeptReplies.filter((reply) => reply.command === 'overview').length);
const waitForOverviews = (page, count) =>
  page.waitForFunction((n) => window.__tonwickKeptReplies.filter((reply) => reply.command === 'overview').length >= n, count, {
    timeout: 120_000,
    polling: 100,
  });

async function scriptSeconds(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((metric) => metric.name === 'ScriptDuration').value;
}

async function measure(browser, count) {
  const host = await startUiHost({ prepare: libraryOf(count) });
  try {
    const started = Date.now();
    const { page } = await openPage(browser, host, '/');
    await page.locator('.mac-recording').first().waitFor({ timeout: 120_000 });
    const firstRows = Date.now() - started;
    await waitForOverviews(page, 2);
    const drawnRows = await page.locator('.mac-recording').count();

    await page.evaluate(watchRenames);
    const renameTimes = [];
    for (let i = 0; i < renames; i += 1) renameTimes.push(await renameInList(page, i));
    const measured = renameTimes.slice(2); // the first renames warm up

    // Only the overview loop: the live poll waits for a reply that never comes.
    await page.route('**/command/live_snapshot', () => {});
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const before = await keptOverviews(page);
    await waitForOverviews(page, before + 2);
    const from = { replies: await keptOverviews(page), script: await scriptSeconds(cdp), rows: await page.evaluate(() => window.__tonwickRowRenders) };
    await waitForOverviews(page, from.replies + IDLE_REPLIES);
    const to = { replies: await keptOverviews(page), script: await scriptSeconds(cdp), rows: await page.evaluate(() => window.__tonwickRowRenders) };
    await page.close();
    return {
      count,
      firstRows,
      drawnRows,
      typedShown: median(measured.map((time) => time.typed)),
      typedPainted: median(measured.map((time) => time.painted)),
      // Renames whose row the page's own poll showed before the operate reply had arrived.
      pollFirst: measured.filter((time) => time.reply < 0).length,
      renamesMeasured: measured.length,
      replyShown: median(measured.filter((time) => time.reply >= 0).map((time) => time.reply)),
      replyShownMax: max(measured.map((time) => time.reply)),
      pageShown: median(measured.map((time) => time.page)),
      replyBytes: measured[0].bytes,
      idleScript: ((to.script - from.script) * 1000) / (to.replies - from.replies),
      idleRows: to.rows - from.rows,
      idleReplies: to.replies - from.replies,
    };
  } finally {
    await host.stop();
  }
}

const browser = await launchBrowser();
try {
  for (const count of sizes) {
    const r = await measure(browser, count);
    console.log(`${r.count} takes (${r.drawnRows} rows drawn):`);
    console.log(`  first rows shown ${r.firstRows} ms after navigation`);
    console.log(
      `  rename: reply of "operate" (${(r.replyBytes / 1e6).toFixed(1)} MB) to row shown median ${r.replyShown?.toFixed(1)} ms ` +
        `(max ${r.replyShownMax.toFixed(1)} ms; aim at 10,000: <= 100 ms); in ${r.pollFirst} of ${r.renamesMeasured} ` +
        `the page's poll showed the title before the reply arrived`,
    );
    console.log(
      `          Enter to row shown ${r.typedShown.toFixed(1)} ms, to the next painted frame ${r.typedPainted.toFixed(1)} ms; ` +
        `the page's part, from the arrival of the view with the new title to the row shown, ${r.pageShown.toFixed(1)} ms`,
    );
    console.log(
      `  idle refresh: ${r.idleScript.toFixed(2)} ms of script per overview reply, ` +
        `${r.idleRows} rows redrawn over ${r.idleReplies} replies (aim: 0)`,
    );
  }
} finally {
  await browser.close();
}
