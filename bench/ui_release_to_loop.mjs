// From the key's release to the main page showing the loop, through the UI
// test host with the real engine on the sound server of PULSE_SERVER; measured
// by hand, never run as a test:
//
//   TONWICK_TEST_HOST=build/release/tests/tonwick_test_host PULSE_SERVER=... \
//     node bench/ui_release_to_loop.mjs [TAKES]
//
// Each take: Space held on the main page until the page shows "recording",
// about half a second of speech, Space released. The page itself notes the
// time of the key-up event and of the first frame whose root carries the phase
// "loop_playback" (a mutation observer); the difference is the figure.
import { launchBrowser, openPage, startUiHost } from '../tests/e2e/ui-host.js';

const takes = Number(process.argv[2] ?? 50);

// Runs in the page: timestamps of the release and of the loop showing.
function watchRelease() {
  window.__releases = [];
  let releasedAt;
  addEventListener('keyup', (event) => { if (event.code === 'Space') releasedAt = performance.now(); }, true);
  new MutationObserver(() => {
    const phase = document.querySelector('[data-phase]')?.dataset.phase;
    if (phase === 'loop_playback' && releasedAt !== undefined) {
      const released = releasedAt;
      const shownAt = performance.now();
      requestAnimationFrame(() => window.__releases.push({ shown: shownAt - released, painted: performance.now() - released }));
      releasedAt = undefined;
    }
  }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['data-phase'] });
}

const phaseIs = (page, phase) => page.waitForFunction((p) => document.querySelector('[data-phase]')?.dataset.phase === p, phase, { timeout: 30000 });

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

const host = await startUiHost({ audio: 'pulse' });
const browser = await launchBrowser();
try {
  const { page } = await openPage(browser, host, '/');
  await page.evaluate(watchRelease);
  await phaseIs(page, 'idle');
  for (let i = 0; i <= takes; i += 1) {
    await page.keyboard.down('Space');
    await phaseIs(page, 'recording');
    await page.waitForTimeout(500);
    await page.keyboard.up('Space');
    await phaseIs(page, 'loop_playback');
    await host.command('record_action', { action: 'stop' });
    await phaseIs(page, 'idle');
  }
  const samples = (await page.evaluate(() => window.__releases)).slice(1); // the first take warms up
  const shown = samples.map((s) => s.shown);
  const painted = samples.map((s) => s.painted);
  const line = (name, values) =>
    `${name}: median ${percentile(values, 50).toFixed(1)} ms, 95th percentile ${percentile(values, 95).toFixed(1)} ms`;
  console.log(`${samples.length} takes through the UI test host with the PulseAudio engine`);
  console.log(line('release to the loop phase in the page', shown) + ' (aim: median <= 50 ms)');
  console.log(line('release to the next painted frame', painted));
} finally {
  await browser.close();
  await host.stop();
}
