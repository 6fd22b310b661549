// The voice pitch view of the practice panel in Chromium against the test host
// with the real audio engine on the test sound server: a tone played into the
// default sink reaches the recorder through the sink's monitor (the server's
// default source), so the pitch of what is recorded is known.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, playTone, writeLibrary } from './support.js';
import { chromiumSkip, commandCalls, focusBackOn, launchBrowser, openPage, pressFromKeyboard, startUiHost } from './ui-host.js';

const skip = chromiumSkip || (!process.env.PULSE_SERVER && 'no test sound server (scripts/pulse-daemon)');

// 220 Hz is the note A3.
const TONE_HERTZ = 220;
const TONE_NOTE = 'A3';

let browser;

before(async () => {
  if (!skip) browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

// An empty English library whose practice panel shows the voice pitch view.
const library = { schema: 1, language: 'en', preferences: { practice_panel_content: 'pitch' } };

/** The main page of a fresh host with that library, a tone playing. */
async function pitchPage(t) {
  const host = await startUiHost({ audio: 'pulse', prepare: (folder) => writeLibrary(folder, library) });
  t.after(async () => assert.equal(await host.stop(), 0));
  const { page, problems } = await openPage(browser, host, '/');
  t.after(() => page.close());
  const calls = commandCalls(page);
  await page.locator('#record-pad:not([disabled])').waitFor();
  const view = page.locator('section.voice-pitch');
  await view.waitFor();
  const stopTone = await playTone(host.folder, TONE_HERTZ);
  t.after(stopTone);
  return { host, page, problems, calls, view };
}

const pitchState = (view) => view.getAttribute('data-pitch-state');
const readoutNote = (view) => view.locator('.pitch-note').textContent();

const traceOf = (view) => view.locator('path.pitch-trace').getAttribute('d', { timeout: 1000 }).catch(() => null);

/** Waits until the view of `state` names the tone's note and traces a line. */
async function showsTone(view, state) {
  await eventually(
    async () => (await pitchState(view)) === state && (await readoutNote(view)) === TONE_NOTE && /^M[\d.]+ [\d.]+ L/.test(await traceOf(view)),
    `the tone's note and trace in the ${state} view`,
  );
  const hertz = Number.parseFloat(await view.locator('.pitch-hertz').textContent());
  assert.ok(Math.abs(hertz - TONE_HERTZ) < 5, `${hertz} Hz read for a ${TONE_HERTZ} Hz tone`);
}

/** Holds Space down on the page itself (Space on another button is that button's). */
async function holdSpace(page) {
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.down('Space');
  await page.locator('#record-pad.hot').waitFor();
}

test('the pitch view traces a recorded tone live, then the take with the playback cursor', { skip }, async (t) => {
  const { host, page, problems, view } = await pitchPage(t);
  assert.equal(await pitchState(view), 'empty');

  // Hold & Loop: Space held records, its release plays the new take in a loop.
  await holdSpace(page);
  await showsTone(view, 'live');
  assert.equal(await view.locator('.pitch-caption').textContent(), 'Live pitch');
  assert.equal(await view.locator('.pitch-monitor-toggle').count(), 0);
  await page.keyboard.up('Space');

  await showsTone(view, 'take');
  await view.locator('line.pitch-cursor').waitFor({ state: 'attached' });
  assert.equal(await view.locator('.pitch-caption').textContent(), 'Voice Pitch');
  const [first] = (await host.command('overview')).recordings;
  // The view asks for the same contour every 2 s; one analysis runs at a time.
  let contour;
  await eventually(async () => {
    contour = await host.command('analyze_voice_pitch', { takeId: first.id }).catch((error) => {
      if (!error.message.includes('pitch_busy')) throw error;
    });
    return contour !== undefined;
  }, 'the take\'s contour');
  assert.ok(contour.points.some((point) => point.hertz !== null), JSON.stringify(contour));
  assert.equal(await view.locator('circle.pitch-dot').count(), contour.points.filter((point) => point.hertz !== null).length);

  // Stopped, the chosen take is still shown, without a cursor or a current pitch.
  await page.locator('.playback-controls button.primary').click();
  await page.locator('section.mac-practice[data-phase="idle"]').waitFor();
  await view.locator('line.pitch-cursor').waitFor({ state: 'detached' });
  assert.equal(await pitchState(view), 'take');
  assert.equal(await readoutNote(view), '—');
  assert.deepEqual(problems, []);
});

test('the pitch monitor traces the microphone and stops for a recording', { skip }, async (t) => {
  const { page, problems, calls, view } = await pitchPage(t);
  const toggle = view.locator('.pitch-monitor-toggle');
  assert.equal(await view.locator('.pitch-message').textContent(), 'Start pitch monitoring or play a recording.');

  await toggle.click();
  await showsTone(view, 'live');
  assert.equal(await toggle.textContent(), 'Stop pitch monitoring');
  const monitorSwitches = () => calls.filter((call) => call.command === 'set_voice_pitch_monitor').map((call) => call.args);
  assert.deepEqual(monitorSwitches(), [{ enabled: true, inputId: '' }]);

  // Recording switches the monitor off and the view to the recording.
  await holdSpace(page);
  await eventually(() => monitorSwitches().length === 2, 'the monitor to be switched off');
  assert.deepEqual(monitorSwitches()[1], { enabled: false, inputId: '' });
  await showsTone(view, 'live');
  await page.keyboard.up('Space');

  // Back from the recording, the monitor can be started and stopped again, from
  // the keyboard: the toggle, disabled while its request runs, has the focus
  // back, so that the second Space stops what the first started.
  await page.locator('.playback-controls button.primary').click();
  await page.locator('section.mac-practice[data-phase="idle"]').waitFor();
  await pressFromKeyboard(page, toggle, { key: 'Space', command: 'set_voice_pitch_monitor' });
  await eventually(async () => (await toggle.textContent()) === 'Stop pitch monitoring', 'the monitor to run again');
  await focusBackOn(toggle);
  await page.keyboard.press('Space');
  await eventually(async () => (await toggle.textContent()) === 'Start pitch monitoring' && !(await toggle.isDisabled()), 'the monitor to stop');
  assert.deepEqual(monitorSwitches().slice(2), [
    { enabled: true, inputId: '' },
    { enabled: false, inputId: '' },
  ]);
  assert.deepEqual(problems, []);
});
