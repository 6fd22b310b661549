// The mini recorder page in Chromium against the test host: record actions
// reach the back end one after another in the user's order, a failed press
// sends nothing more and says why, and Space records in continuous mode.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { chromiumSkip, hostAndBrowserPerSuite, launchBrowser, openPage, startUiHost } from './ui-host.js';
import { eventually } from './support.js';

const skip = chromiumSkip;

const recordActions = async (host) =>
  (await host.commandRequests()).filter((entry) => entry.path === '/command/mini_record_action');

const shownPhase = (page) => page.locator('main.mini-app').getAttribute('data-phase');

// A press and its release in one script task: the release is made long before
// the press can have been answered.
function tapRecordButton(page) {
  return page.evaluate(() => {
    const button = document.querySelector('.mini-record');
    const pointer = { bubbles: true, button: 0, isPrimary: true, pointerId: 1, pointerType: 'mouse' };
    button.dispatchEvent(new PointerEvent('pointerdown', pointer));
    button.dispatchEvent(new PointerEvent('pointerup', pointer));
  });
}

async function openMini(browser, host) {
  const ui = await openPage(browser, host, '/mini');
  await ui.page.locator('main.mini-app [data-phase]').waitFor();
  await eventually(async () => (await ui.page.locator('.mini-record').isEnabled()), 'the record button to be usable');
  return ui;
}

describe('the mini recorder page', { skip }, () => {
  const suite = hostAndBrowserPerSuite();

  test('a tap shorter than the press round trip still records a take', async () => {
    const { page, problems } = await openMini(suite.browser, suite.host);
    const before = (await recordActions(suite.host)).length;
    await tapRecordButton(page);
    // The release waited for the press's reply and was sent because the take had started:
    // the back end saw press, then release, and plays the take back.
    await eventually(async () => (await recordActions(suite.host)).length === before + 2, 'the press and the release');
    await eventually(async () => (await suite.host.command('live_snapshot')).snapshot.phase === 'loop_playback', 'the take to play back');
    await eventually(async () => (await shownPhase(page)) === 'loop_playback', 'the page to show the playback');
    // The first pass of the loop counts as 1 even while the back end reports 0.
    if ((await suite.host.command('live_snapshot')).snapshot.loop_count === 0) {
      await eventually(async () => /\s1$/.test(await page.locator('.mini-repeat').innerText()), 'repeat 1');
    }
    await page.locator('.mini-controls button').last().click(); // stop
    await eventually(async () => (await shownPhase(page)) === 'idle', 'the playback to stop');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('Space in the window starts and finishes a take in continuous mode', async () => {
    const { page, problems } = await openMini(suite.browser, suite.host);
    const continuous = page.locator('.mini-modes button').nth(1);
    await continuous.click();
    await eventually(async () => (await continuous.getAttribute('aria-pressed')) === 'true', 'continuous mode');
    // Usable again, the clicked button has the focus back; Space is to reach the window.
    await eventually(() => continuous.isEnabled(), 'the mode buttons to be usable again');
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Space');
    await eventually(async () => (await suite.host.command('live_snapshot')).snapshot.phase === 'recording', 'the take to start');
    await eventually(async () => (await shownPhase(page)) === 'recording', 'the page to show the recording');
    await page.keyboard.press('Space');
    await eventually(async () => (await suite.host.command('live_snapshot')).snapshot.phase !== 'recording', 'the take to end');
    await page.locator('.mini-modes button').first().click();
    await eventually(async () => (await suite.host.command('live_snapshot')).snapshot.mode === 'hold_loop', 'hold mode again');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('in an ended session the record button is disabled and the footer says so', async () => {
    const started = await suite.host.command('operate', {
      name: 'start_practice',
      args: { title: 'Ended', script: 'A line', goal: 'Finish' },
    });
    await suite.host.command('operate', { name: 'end_session', args: { session_id: started.session_id } });
    const { page, problems } = await openPage(suite.browser, suite.host, '/mini');
    const record = page.locator('.mini-record');
    await eventually(async () => (await record.isDisabled()), 'the record button to be disabled');
    const ended = await page.evaluate(() => document.querySelector('.mini-footer').innerText);
    await suite.host.command('operate', { name: 'resume_session', args: { session_id: started.session_id } });
    await eventually(async () => (await record.isEnabled()), 'the record button to be usable after the resume');
    const resumed = await page.evaluate(() => document.querySelector('.mini-footer').innerText);
    assert.notEqual(ended, resumed);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

test('a press that fails sends no release and names the failure in the footer', { skip }, async () => {
  // The real engine with no sound server behind it: the page cannot know the press will fail.
  const host = await startUiHost({ audio: 'pulse', env: { PULSE_SERVER: 'unix:/nonexistent/tonwick-test/native' } });
  const browser = await launchBrowser();
  try {
    const { page, problems } = await openMini(browser, host);
    await tapRecordButton(page);
    const alert = page.locator('.mini-footer [role="alert"]');
    await alert.waitFor();
    const issue = await page.evaluate(() => document.querySelector('.mini-footer').innerText);
    assert.notEqual(issue.trim(), '');
    // The footer's line is the audio help's title, not the raw error.
    assert.doesNotMatch(issue, /audio_|_/);
    await eventually(async () => (await page.locator('.mini-record').isEnabled()), 'the record button to be usable again');
    assert.equal((await recordActions(host)).length, 1);
    assert.equal(await shownPhase(page), 'idle');
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    await browser.close();
    assert.equal(await host.stop(), 0);
  }
});
