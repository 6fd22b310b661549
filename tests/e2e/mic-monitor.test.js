// The microphone monitor's controls in Chromium against the test host with the
// real audio engine on the test sound server: the title bar's switch, the
// device choices of the settings dialog's audio section and the device tests. What the monitor does is read from the sound server:
// the host's playback stream and the sink it plays to.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { eventually, playTone, pulseEnv, writeLibrary } from './support.js';
import { chromiumSkip, commandCalls, focusBackOn, launchBrowser, openPage, pressFromKeyboard, startUiHost } from './ui-host.js';

const skip = chromiumSkip || (!process.env.PULSE_SERVER && 'no test sound server (scripts/pulse-daemon)');
const run = promisify(execFile);

let browser;

before(async () => {
  if (!skip) browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

const pactlJson = async (...args) =>
  JSON.parse((await run('pactl', ['-f', 'json', ...args], { env: { ...process.env, ...pulseEnv } })).stdout);

/** The names of the sinks that the process `pid` plays to. */
async function sinksPlayedBy(pid) {
  const sinks = new Map((await pactlJson('list', 'sinks')).map((sink) => [sink.index, sink.name]));
  const streams = await pactlJson('list', 'sink-inputs');
  return streams.filter((stream) => stream.properties['application.process.id'] === String(pid)).map((stream) => sinks.get(stream.sink));
}

/** The main page of a fresh host with an English library; `kept` goes to the local storage first. */
async function monitorPage(t, kept = {}) {
  const host = await startUiHost({ audio: 'pulse', prepare: (folder) => writeLibrary(folder, { schema: 1, language: 'en' }) });
  t.after(async () => assert.equal(await host.stop(), 0));
  const { page, problems } = await openPage(browser, host, '/');
  t.after(() => page.close());
  if (Object.keys(kept).length) {
    await page.evaluate((values) => Object.entries(values).forEach(([key, value]) => localStorage.setItem(key, value)), kept);
    await page.reload();
  }
  const calls = commandCalls(page);
  const button = page.locator('button.mic-monitor-button');
  await page.locator('#record-pad:not([disabled])').waitFor();
  return { host, page, problems, calls, button };
}

const pressed = (button, value) =>
  eventually(async () => (await button.getAttribute('aria-pressed')) === String(value) && !(await button.isDisabled()), `the monitor ${value ? 'on' : 'off'}`);

async function openAudioSettings(page) {
  await page.locator('.practice-tools button[title="Settings"]').click();
  await page.locator('.settings-nav [data-section="audio"]').click();
  const settings = page.locator('dialog .audio-device-settings');
  await settings.locator('#monitor-inputId:not([disabled])').waitFor();
  return settings;
}

test('the title bar switches the monitor on and off', { skip }, async (t) => {
  const { host, problems, button } = await monitorPage(t);
  assert.equal(await button.getAttribute('aria-pressed'), 'false');
  assert.ok(await button.locator('.monitor-icon.off').count());

  await button.click();
  await pressed(button, true);
  assert.deepEqual(await host.command('mic_monitor_status'), { kind: 'on' });
  assert.equal(await button.locator('.monitor-icon.off').count(), 0);
  await eventually(async () => (await sinksPlayedBy(host.process.pid)).includes('tonwick_test_speakers'), 'the monitor to play to the default sink');

  await button.click();
  await pressed(button, false);
  assert.deepEqual(await host.command('mic_monitor_status'), { kind: 'off' });
  await eventually(async () => (await sinksPlayedBy(host.process.pid)).length === 0, 'the monitor stream to end');
  assert.deepEqual(problems, []);
});

test('a new output keeps the monitor running there; a new input turns it off', { skip }, async (t) => {
  const { host, page, problems, calls, button } = await monitorPage(t);
  const settings = await openAudioSettings(page);
  const devices = await host.command('mic_monitor_devices');
  assert.ok(devices.outputs.some((output) => output.id === 'tonwick_test_headphones'), JSON.stringify(devices));
  const otherInput = devices.inputs[0].id;

  await closeDialog(page);
  await button.click();
  await pressed(button, true);
  await openAudioSettings(page);

  await settings.locator('#monitor-outputId').selectOption('tonwick_test_headphones');
  await eventually(async () => (await sinksPlayedBy(host.process.pid)).includes('tonwick_test_headphones'), 'the monitor on the new output');
  await pressed(button, true);

  await settings.locator('#monitor-inputId').selectOption(otherInput);
  await pressed(button, false);
  assert.deepEqual(await host.command('mic_monitor_status'), { kind: 'off' });
  assert.equal(await settings.locator('#monitor-inputId').inputValue(), otherInput);

  const switches = calls.filter((call) => call.command === 'set_mic_monitor').map((call) => call.args);
  assert.deepEqual(switches, [
    { enabled: true, inputId: '', outputId: '' },
    { enabled: true, inputId: '', outputId: 'tonwick_test_headphones' },
    { enabled: false, inputId: '', outputId: 'tonwick_test_headphones' },
  ]);
  const kept = await page.evaluate(() => [localStorage.getItem('twk.micMonitorInput'), localStorage.getItem('twk.micMonitorOutput')]);
  assert.deepEqual(kept, [otherInput, 'tonwick_test_headphones']);
  assert.deepEqual(problems, []);
});

const closeDialog = (page) => page.locator('dialog .dialog-toolbar button').click();

test('a kept device that is gone stays chosen as disconnected, and the monitor says why it cannot start', { skip }, async (t) => {
  const { page, problems, button } = await monitorPage(t, { 'twk.micMonitorInput': 'tonwick_gone_microphone' });
  const settings = await openAudioSettings(page);
  const select = settings.locator('#monitor-inputId');
  assert.equal(await select.inputValue(), 'tonwick_gone_microphone');
  const gone = select.locator('option[value="tonwick_gone_microphone"]');
  assert.equal(await gone.textContent(), 'Disconnected device');
  assert.equal(await gone.isDisabled(), true);
  assert.equal(await select.locator('option').first().textContent(), 'System default');

  await closeDialog(page);
  await button.click();
  const warning = page.locator('p.monitor-warning[role="alert"]');
  await warning.waitFor();
  const why = 'Input device unavailable. Check the input device in Tonwick Settings → Audio devices.';
  assert.equal(await warning.textContent(), why);
  await pressed(button, false);
  await openAudioSettings(page);
  assert.equal(await settings.locator('.settings-feedback[role="alert"]').textContent(), why);
  assert.deepEqual(problems, []);
});

test('the input test shows the peak of the test source; the output test plays', { skip }, async (t) => {
  const { host, page, problems, calls } = await monitorPage(t);
  const settings = await openAudioSettings(page);
  const stopTone = await playTone(host.folder, 440);
  t.after(stopTone);

  const input = settings.locator('.device-row[data-direction="input"]');
  await input.locator('button.device-test').click();
  await input.locator('.device-test-result', { hasText: 'Input detected.' }).waitFor({ timeout: 60000 });
  const peak = await input.locator('meter').evaluate((meter) => meter.value);
  assert.ok(peak > 0, `peak ${peak}`);
  assert.equal(await input.locator('.device-peak-figure').textContent(), `${peak}%`);

  const output = settings.locator('.device-row[data-direction="output"]');
  await output.locator('button.device-test:not([disabled])').click();
  await output.locator('.device-test-result', { hasText: 'Test sound played.' }).waitFor({ timeout: 60000 });
  assert.deepEqual(
    calls.filter((call) => call.command === 'test_audio_device').map((call) => call.args),
    [
      { direction: 'input', deviceId: '' },
      { direction: 'output', deviceId: '' },
    ],
  );
  assert.deepEqual(problems, []);
});

test('a device test and the refresh, pressed from the keyboard, have the focus back once answered', { skip }, async (t) => {
  const { page, problems } = await monitorPage(t);
  const settings = await openAudioSettings(page);
  const output = settings.locator('.device-row[data-direction="output"]');
  for (const [control, command] of [
    [output.locator('button.device-test'), 'test_audio_device'],
    [settings.locator('button.device-refresh'), 'mic_monitor_devices'],
  ]) {
    await pressFromKeyboard(page, control, { command });
    await focusBackOn(control);
  }
  await output.locator('.device-test-result', { hasText: 'Test sound played.' }).waitFor({ timeout: 60000 });
  assert.deepEqual(problems, []);
});
