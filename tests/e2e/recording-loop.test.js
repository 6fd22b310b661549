// The main page in Chromium against the test host with the real engine on the
// private sound server: a take held with Space shows the loop and its
// waveform once let go, and an audio failure opens the audio help.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually } from './support.js';
import { chromiumSkip, launchBrowser, openPage, startUiHost } from './ui-host.js';

const skip = chromiumSkip;

// A host with the PulseAudio engine and Chromium, ended after `body` (the host must end with 0).
async function withPulseHost(env, body) {
  const host = await startUiHost({ audio: 'pulse', env });
  const browser = await launchBrowser();
  try {
    const { page, problems } = await openPage(browser, host, '/');
    await page.locator('#record-pad:not([disabled])').waitFor();
    await body({ host, page });
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
    assert.equal(await host.stop(), 0);
  }
}

const shownPhase = (page) => page.locator('main.app [data-phase]').first().getAttribute('data-phase');

// The waveform canvas's paint: pixels with any paint, and those in the recording's red.
const waveformPaint = (page) =>
  page.evaluate(() => {
    const canvas = document.querySelector('.waveform canvas');
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    const paint = { painted: 0, red: 0 };
    for (let at = 0; at < data.length; at += 4) {
      if (data[at + 3] === 0) continue;
      paint.painted += 1;
      if (data[at] - Math.max(data[at + 1], data[at + 2]) > 60) paint.red += 1;
    }
    return paint;
  });

test('a take held with Space records with a live waveform and loops with the clip\'s once let go', { skip }, async () => {
  await withPulseHost({}, async ({ host, page }) => {
    assert.equal((await waveformPaint(page)).red, 0, 'no red before the take');
    await page.keyboard.down('Space');
    await page.locator('.waveform.recording').waitFor();
    await eventually(async () => (await shownPhase(page)) === 'recording', 'the recording phase');
    await eventually(async () => (await waveformPaint(page)).red > 0, 'the live waveform in red');
    await page.keyboard.up('Space');
    await page.locator('.waveform.playing').waitFor();
    assert.equal(await shownPhase(page), 'loop_playback');
    await eventually(async () => {
      const paint = await waveformPaint(page);
      return paint.red === 0 && paint.painted > 0;
    }, 'the clip\'s waveform');
    const overview = await host.command('overview');
    assert.equal(overview.recordings.length, 1, 'the take is in the library');
  });
});

test('an audio failure of the record pad opens the audio help, which closes with "Done"', { skip }, async () => {
  // The real engine with no sound server behind it: the press itself fails.
  await withPulseHost({ PULSE_SERVER: 'unix:/nonexistent/tonwick-test/native' }, async ({ page }) => {
    const pad = page.locator('#record-pad');
    await pad.click();
    const dialog = page.locator('dialog.audio-help[open]');
    await dialog.waitFor();
    const shown = await dialog.evaluate((element) => ({
      title: element.querySelector('h2').textContent,
      detail: element.querySelector('details').textContent,
      modal: element.matches(':modal'),
    }));
    assert.equal(shown.modal, true);
    assert.notEqual(shown.title.trim(), '');
    // The heading is the help's, the whole error only under the details.
    assert.doesNotMatch(shown.title, /audio_/);
    assert.match(shown.detail, /audio_input_\w+/);
    await dialog.locator('button.primary').click();
    await page.locator('dialog.audio-help[open]').waitFor({ state: 'detached' });
    assert.equal(await shownPhase(page), 'idle');
  });
});
