// The practice workspace of the main page in Chromium against the test host:
// which keys record, the record pad's press and release, the preset chips and
// the memo's autosave, read from the requests the page sends; and the
// waveform canvas, which paints only frames that show something new.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { eventually } from './support.js';
import { chromiumSkip, commandCalls, launchBrowser, openPage, startUiHost } from './ui-host.js';

let browser;

before(async () => {
  if (!chromiumSkip) browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

/** The main page on a fresh host, with every command call it sends, in order. */
async function practicePage(t) {
  const host = await startUiHost();
  t.after(() => host.stop());
  const ui = await openPage(browser, host, '/');
  t.after(() => ui.page.close());
  const calls = commandCalls(ui.page);
  // The pad is enabled inside the shell, and the chips show once the first overview arrived.
  await ui.page.locator('#record-pad:not([disabled])').waitFor();
  await ui.page.locator('.preset-chip').first().waitFor();
  const recordActions = () => calls.filter((call) => call.command === 'record_action').map((call) => call.args.action);
  const operations = (name) => calls.filter((call) => call.command === 'operate' && call.args.name === name).map((call) => call.args.args);
  return { host, page: ui.page, problems: ui.problems, recordActions, operations };
}

/** Creates a memo through the program and waits until the page shows it in the memo panel. */
async function withMemo({ host, page }, body) {
  const memo = await host.command('operate', { name: 'create_memo', args: { title: 'Warm-up', body } });
  await host.command('operate', { name: 'select_memo', args: { memo_id: memo.id } });
  const text = page.locator('textarea.memo-text');
  await text.waitFor();
  await eventually(async () => (await text.inputValue()) === body, 'the memo to show');
  return { memo, text };
}

// The page's language is Korean until the library names another; the conflict's line in it.
const conflictText = '다른 곳에서 수정되었습니다';

const continuousChosen = ({ page }) =>
  eventually(async () => (await page.locator('.mode-switch button').nth(1).getAttribute('aria-pressed')) === 'true', 'Continuous');

const waitForActions = (ui, expected, what) =>
  eventually(() => ui.recordActions().length >= expected.length, what).then(() => assert.deepEqual(ui.recordActions(), expected));

test('Space and Enter record only where they belong', { skip: chromiumSkip }, async (t) => {
  const ui = await practicePage(t);
  const { text } = await withMemo(ui, '');

  // Typing in the memo: the keys edit the text, and its autosave follows.
  await text.focus();
  await ui.page.keyboard.press('Space');
  await ui.page.keyboard.press('Enter');
  await eventually(() => ui.operations('update_memo').at(-1)?.body === ' \n', 'the memo to be saved');

  // Another button (the mode already chosen, so its own click does nothing), and the page itself.
  await ui.page.locator('.mode-switch button.chosen').focus();
  await ui.page.keyboard.press('Space');
  await ui.page.keyboard.press('Enter');
  await ui.page.evaluate(() => document.activeElement.blur());
  await ui.page.keyboard.press('Enter');

  // Enter on the pad records (choosing a memo put the recorder in Continuous);
  // anything the keys above had sent would come first.
  await continuousChosen(ui);
  await ui.page.locator('#record-pad').focus();
  await ui.page.keyboard.press('Enter');
  await waitForActions(ui, ['toggle'], 'the pad to start recording');
  await ui.page.locator('#record-pad.hot').waitFor();
  assert.deepEqual(ui.problems, []);
});

test('holding Space sends one press and, on release, one release', { skip: chromiumSkip }, async (t) => {
  const ui = await practicePage(t);
  await ui.page.keyboard.down('Space');
  await ui.page.keyboard.down('Space'); // the key's auto-repeat
  await ui.page.keyboard.down('Space');
  await waitForActions(ui, ['press'], 'the press');
  await ui.page.locator('#record-pad.hot').waitFor();
  await ui.page.keyboard.up('Space');
  await waitForActions(ui, ['press', 'release'], 'the release');
  await ui.page.locator('#record-pad:not(.hot)').waitFor();
});

test('leaving the window while Space is held releases the pad', { skip: chromiumSkip }, async (t) => {
  const ui = await practicePage(t);
  await ui.page.keyboard.down('Space');
  await waitForActions(ui, ['press'], 'the press');
  await ui.page.evaluate(() => window.dispatchEvent(new FocusEvent('blur')));
  await waitForActions(ui, ['press', 'release'], 'the release on blur');
  await ui.page.keyboard.up('Space');
  await ui.page.locator('#record-pad:not(.hot)').waitFor();
  assert.deepEqual(ui.recordActions(), ['press', 'release']);
});

test('in Continuous each Space press toggles once', { skip: chromiumSkip }, async (t) => {
  const ui = await practicePage(t);
  await ui.page.locator('.mode-switch button').nth(1).click();
  await continuousChosen(ui);
  await ui.page.evaluate(() => document.activeElement.blur());

  await ui.page.keyboard.down('Space');
  await ui.page.keyboard.down('Space');
  await ui.page.keyboard.up('Space');
  await waitForActions(ui, ['continuous', 'toggle'], 'the first toggle');
  await ui.page.locator('#record-pad.hot').waitFor();

  await ui.page.keyboard.press('Space');
  await waitForActions(ui, ['continuous', 'toggle', 'toggle'], 'the second toggle');
  await ui.page.locator('#record-pad:not(.hot)').waitFor();

  // The pad's pointer does not press in Continuous; its click toggles.
  await ui.page.locator('#record-pad').click();
  await waitForActions(ui, ['continuous', 'toggle', 'toggle', 'toggle'], 'the click to toggle');
});

// From now on, counts the paints of the waveform canvas (each starts by
// clearing it) and the page's animation frames.
const countWaveformPaints = (page) =>
  page.evaluate(() => {
    const counts = { paints: 0, frames: 0 };
    window.__waveformCounts = counts;
    const clearRect = CanvasRenderingContext2D.prototype.clearRect;
    CanvasRenderingContext2D.prototype.clearRect = function (...args) {
      if (this.canvas.closest('.waveform')) counts.paints += 1;
      return clearRect.apply(this, args);
    };
    const frame = () => {
      counts.frames += 1;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });

const waveformCounts = (page) => page.evaluate(() => ({ ...window.__waveformCounts }));

async function afterFrames(page, frames) {
  const start = (await waveformCounts(page)).frames;
  await eventually(async () => (await waveformCounts(page)).frames >= start + frames, `${frames} animation frames`);
  return waveformCounts(page);
}

test('a live waveform that stands still is not painted again until something changes', { skip: chromiumSkip }, async (t) => {
  // The fake engine records no levels: the live strip asks for a frame every
  // frame, and none of them shows anything new.
  const ui = await practicePage(t);
  await countWaveformPaints(ui.page);
  await ui.page.keyboard.down('Space');
  await ui.page.locator('.waveform.recording').waitFor();
  await eventually(async () => (await waveformCounts(ui.page)).paints > 0, 'the live strip to be painted');
  const settled = await afterFrames(ui.page, 10);
  const later = await afterFrames(ui.page, 60);
  assert.equal(later.paints, settled.paints, 'paints while the strip stood still');
  await ui.page.keyboard.up('Space');
  await ui.page.locator('.waveform:not(.recording)').waitFor();
  await eventually(async () => (await waveformCounts(ui.page)).paints > later.paints, 'the resting waveform to be painted');
  assert.deepEqual(ui.problems, []);
});

test('a preset chip clicked twice chooses and then clears the preset', { skip: chromiumSkip }, async (t) => {
  const ui = await practicePage(t);
  const chip = ui.page.locator('.preset-chip').nth(1);
  await chip.click();
  await ui.page.locator('.preset-chip.chosen').waitFor();
  assert.equal(await chip.getAttribute('aria-pressed'), 'true');
  await chip.click();
  await ui.page.locator('.preset-chip.chosen').waitFor({ state: 'detached' });
  assert.deepEqual(ui.operations('select_recording_preset'), [{ preset_slot: 2 }, { preset_slot: null }]);
});

test('the memo saves after edits, and a change made elsewhere meanwhile is refused, not overwritten', { skip: chromiumSkip }, async (t) => {
  const ui = await practicePage(t);
  const { memo, text } = await withMemo(ui, 'Line one');

  await text.focus();
  await ui.page.keyboard.press('End');
  await ui.page.keyboard.type(' and two');
  // On a busy machine a pause between two keys can outlast the autosave delay:
  // a save of the text typed so far then comes before the last one.
  const storedBody = async () => (await ui.host.command('operate', { name: 'get_memo', args: { memo_id: memo.id } })).body;
  // The browser tells of a request on its own time, and may tell of it after the host answered it.
  const seenSaved = () => ui.operations('update_memo').at(-1)?.body === 'Line one and two';
  await eventually(async () => (await storedBody()) === 'Line one and two' && seenSaved(), 'the autosave');
  const saves = ui.operations('update_memo');
  assert.deepEqual(saves[0], { memo_id: memo.id, expected_revision: memo.revision, body: saves[0].body });
  assert.equal(saves.at(-1).body, 'Line one and two');

  // Hold the next save until the memo has changed elsewhere.
  let releaseSave;
  const saveHeld = new Promise((resolve) => (releaseSave = resolve));
  await ui.page.route('**/command/operate', async (route) => {
    if (JSON.parse(route.request().postData()).name === 'update_memo') await saveHeld;
    await route.continue();
  });
  const savedBefore = saves.length;
  await ui.page.keyboard.type(', three');
  await eventually(() => ui.operations('update_memo').length > savedBefore, 'the next save');
  const current = await ui.host.command('operate', { name: 'get_memo', args: { memo_id: memo.id } });
  await ui.host.command('operate', {
    name: 'update_memo',
    args: { memo_id: memo.id, expected_revision: current.revision, body: 'Changed elsewhere' },
  });
  releaseSave();

  const alert = ui.page.locator('[role="alert"]');
  await alert.waitFor();
  assert.match(await alert.textContent(), new RegExp(conflictText));
  assert.equal(await text.inputValue(), 'Line one and two, three');
  assert.equal(await storedBody(), 'Changed elsewhere');
});

/** Records a take with Space in Hold & Loop; answers once it loops and the heading names it. */
async function recordATake(ui) {
  await ui.page.keyboard.down('Space');
  await ui.page.locator('#record-pad.hot').waitFor();
  await ui.page.keyboard.up('Space');
  await ui.page.locator('.playback-controls button.primary').waitFor();
  await ui.page.locator('.heading-title.editable').waitFor();
}

// Where the recorder's parts stand, measured in the page.
const recorderLayout = (page) =>
  page.evaluate(() => {
    const element = (selector) => document.querySelector(selector);
    const box = (selector) => element(selector).getBoundingClientRect();
    const fontSize = (selector) => getComputedStyle(element(selector)).fontSize;
    const timer = box('.recorder-center .timer');
    const wave = box('.recorder-center .waveform');
    // The pad's own size, not its box: it shrinks a little while pressed, and eases back after.
    const pad = element('#record-pad');
    return {
      recorder: { width: element('.recorder-center').clientWidth, height: element('.recorder-center').clientHeight },
      heading: fontSize('.heading-title'),
      timer: fontSize('.recorder-center .timer'),
      pad: [pad.offsetWidth, pad.offsetHeight],
      sideBySide: timer.right <= wave.left && timer.top < wave.bottom && wave.top < timer.bottom,
      stacked: timer.bottom <= wave.top,
      buttons: [...document.querySelectorAll('.playback-controls button')].map((button) => {
        const { width, height } = button.getBoundingClientRect();
        return { width, height, label: button.querySelector('.playback-label').checkVisibility() };
      }),
    };
  });

test('the recorder gets compact in a low window: timer beside the waveform, bare icon buttons', { skip: chromiumSkip }, async (t) => {
  const ui = await practicePage(t);
  const { page } = ui;
  const containers = await page.evaluate(() =>
    ['.detail-column', '.mac-practice', '.recorder-center'].map((selector) => {
      const style = getComputedStyle(document.querySelector(selector));
      return `${style.containerName} ${style.containerType}`;
    }),
  );
  assert.deepEqual(containers, ['detail inline-size', 'practice size', 'recorder size']);
  // A looping take shows all three playback buttons: pause, stop and reflection.
  await recordATake(ui);
  await eventually(async () => (await page.locator('.playback-controls button').count()) === 3, 'the playback buttons');

  await page.setViewportSize({ width: 1280, height: 900 });
  const wide = await recorderLayout(page);
  assert.ok(wide.recorder.height > 320, `recorder height ${wide.recorder.height}`);
  assert.deepEqual([wide.heading, wide.timer, wide.pad, wide.stacked], ['24px', '58px', [104, 104], true]);
  for (const button of wide.buttons) assert.ok(button.label && button.width > 32, JSON.stringify(button));

  await page.setViewportSize({ width: 1000, height: 600 });
  const low = await recorderLayout(page);
  assert.ok(low.recorder.height <= 320 && low.recorder.width > 300, `recorder ${JSON.stringify(low.recorder)}`);
  assert.deepEqual([low.heading, low.timer, low.pad, low.sideBySide], ['21px', '34px', [64, 64], true]);
  assert.deepEqual(low.buttons, Array(3).fill({ width: 32, height: 32, label: false }));

  await page.setViewportSize({ width: 640, height: 600 });
  const lowAndNarrow = await recorderLayout(page);
  assert.ok(lowAndNarrow.recorder.height <= 320 && lowAndNarrow.recorder.width <= 300, `recorder ${JSON.stringify(lowAndNarrow.recorder)}`);
  assert.deepEqual([lowAndNarrow.timer, lowAndNarrow.sideBySide], ['30px', true]);
  assert.deepEqual(ui.problems, []);
});

test('the reflection inspector closes on the refresh after its take goes to the Trash', { skip: chromiumSkip }, async (t) => {
  const ui = await practicePage(t);
  await recordATake(ui);
  await ui.page.locator('.playback-controls button:has([data-icon="bubble"])').click();
  const inspector = ui.page.locator('aside.reflection-inspector');
  await inspector.waitFor();
  const [take] = (await ui.host.command('overview')).recordings;
  await ui.host.command('operate', { name: 'local_delete', args: { take_id: take.id } });
  await inspector.waitFor({ state: 'detached' });
  assert.deepEqual(ui.problems, []);
});

test('the heading renames its take on Enter or when left, and only with a new, non-empty title', { skip: chromiumSkip }, async (t) => {
  const ui = await practicePage(t);
  await recordATake(ui);
  const [take] = (await ui.host.command('overview')).recordings;
  const title = ui.page.locator('.heading-title');
  const input = ui.page.locator('input.heading-input');
  const edit = async (text, end) => {
    await title.click();
    await input.waitFor();
    // The input opens with its text selected, so typing replaces it.
    await ui.page.keyboard.type(text);
    await end();
    await input.waitFor({ state: 'detached' });
  };
  const press = (key) => () => ui.page.keyboard.press(key);
  const leave = () => input.evaluate((element) => element.blur());

  await edit('Morning', press('Enter'));
  await eventually(async () => (await title.textContent()).trim() === 'Morning', 'the new title');
  await edit('Evening', press('Escape'));
  await edit('  Morning ', leave);
  await edit('   ', press('Enter'));
  await edit(' Evening ', leave);
  await eventually(async () => (await title.textContent()).trim() === 'Evening', 'the second title');
  assert.deepEqual(ui.operations('local_rename'), [
    { take_id: take.id, title: 'Morning' },
    { take_id: take.id, title: 'Evening' },
  ]);
  // None of the keys typed into the title recorded.
  assert.deepEqual(ui.recordActions(), ['press', 'release']);
});

test('a settings change re-applies the default mode over the one chosen', { skip: chromiumSkip }, async (t) => {
  const ui = await practicePage(t);
  const chosen = (index) => async () => (await ui.page.locator('.mode-switch button').nth(index).getAttribute('aria-pressed')) === 'true';
  await ui.page.locator('.mode-switch button').nth(2).click();
  await eventually(chosen(2), 'Shadowing chosen by hand');
  // A reset raises the settings generation; its default mode is Hold & Loop.
  await ui.host.command('operate', { name: 'local_settings_reset', args: {} });
  await eventually(chosen(0), 'Hold & Loop after the reset');
  await ui.host.command('operate', { name: 'local_settings', args: { default_mode: 'reference' } });
  await eventually(chosen(2), 'Shadowing as the new default');
  assert.deepEqual(ui.problems, []);
});

test('the drop-down: keys open it and move through its options, and it closes as it should', { skip: chromiumSkip }, async (t) => {
  const ui = await practicePage(t);
  const { page } = ui;
  // The practice panel's position list: left, top (the current one), right, bottom.
  const button = page.locator('.memo-dock-toolbar .dropdown');
  const list = page.locator('.dropdown-list');
  const focused = () =>
    page.evaluate(() => {
      const options = [...document.querySelectorAll('.dropdown-list [role="option"]')];
      return options.length === 0 ? 'closed' : options.indexOf(document.activeElement);
    });
  const buttonFocused = () => button.evaluate((element) => element === document.activeElement);

  await button.focus();
  await page.keyboard.press('ArrowDown');
  await list.waitFor();
  assert.equal(await button.getAttribute('aria-expanded'), 'true');
  assert.ok(await list.evaluate((element) => element.parentElement.matches('main.mac-app')), 'the list floats on the page root');
  assert.equal(await focused(), 1);
  for (const [key, expected] of [['ArrowDown', 2], ['ArrowDown', 3], ['ArrowDown', 0], ['ArrowUp', 3], ['Home', 0], ['End', 3], ['ArrowUp', 2]]) {
    await page.keyboard.press(key);
    assert.equal(await focused(), expected, key);
  }
  await page.keyboard.press('Escape');
  await list.waitFor({ state: 'detached' });
  assert.ok(await buttonFocused(), 'Escape focuses the button');
  for (const [open, close] of [['ArrowUp', 'Tab'], ['Enter', 'Escape'], ['Space', 'Tab']]) {
    await page.keyboard.press(open);
    await list.waitFor();
    await page.keyboard.press(close);
    await list.waitFor({ state: 'detached' });
    assert.ok(await buttonFocused(), `${close} focuses the button`);
  }
  assert.equal(await button.getAttribute('aria-expanded'), 'false');

  // A press outside, a resize and choosing the current option close it without a change.
  await button.click();
  await list.waitFor();
  await page.locator('.recorder-center .timer').click();
  await list.waitFor({ state: 'detached' });
  await button.click();
  await list.waitFor();
  await page.setViewportSize({ width: 1200, height: 700 });
  await list.waitFor({ state: 'detached' });
  await button.click();
  await list.locator('[role="option"]').nth(1).click();
  await list.waitFor({ state: 'detached' });
  assert.ok(await buttonFocused(), 'choosing focuses the button');
  assert.deepEqual(ui.operations('local_settings'), []);

  // Choosing another option sends it; while that is pending the list stays shut.
  let releaseChange;
  const changeHeld = new Promise((resolve) => (releaseChange = resolve));
  await page.route('**/command/operate', async (route) => {
    if (JSON.parse(route.request().postData()).name === 'local_settings') await changeHeld;
    await route.continue();
  });
  await page.keyboard.press('Enter');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await list.waitFor({ state: 'detached' });
  await page.locator('.memo-dock-toolbar .dropdown[disabled]').waitFor();
  await button.click({ force: true });
  await button.dispatchEvent('click');
  assert.equal(await list.count(), 0);
  releaseChange();
  await page.locator('.docking-workspace[data-dock="right"]').waitFor();
  assert.deepEqual(ui.operations('local_settings'), [{ practice_text_dock: 'right' }]);
  assert.deepEqual(ui.recordActions(), []);
  assert.deepEqual(ui.problems, []);
});
