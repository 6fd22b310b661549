// A take being recorded when the real desktop program ends is saved, as if the
// user had stopped it: the window closed by its window manager's key (Alt+F4)
// while the take records, or the program sent SIGTERM, in either record mode and
// from either window. The take is read back from the library file and its WAV
// file, and the next start of the program lists it and plays it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cp, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { openMini, readyMain, recordsSound, savedTakes, skip, startDriven } from './driven-program.js';
import { eventually } from './support.js';
import { activate, closeWithAltF4, keyDown, keyUp } from './x11.js';

// The record control of each window, started the way a user starts a take.
const starts = {
  // Hold & Loop in "main": Space held, and still held when the program ends.
  hold: {
    modeIndex: 0,
    begin: async ({ main }) => {
      await activate(main);
      await keyDown('space');
      return () => keyUp('space');
    },
  },
  // Continuous in "main": one press of the record pad.
  continuous: {
    modeIndex: 1,
    begin: async ({ driver }) => {
      await driver.click('#record-pad');
      return async () => {};
    },
  },
  // Continuous in the mini window, which is then hidden by its way back to "main".
  'continuous from the mini window': {
    modeIndex: 1,
    begin: async ({ driver, pid }) => {
      await openMini(driver, pid);
      await driver.click('.mini-record');
      await eventually(() => recordsSound(driver), 'the mini take to record sound');
      await driver.execute("return window.__TONWICK_SHELL__.invoke('floating_window', { action: 'restore' });");
      await driver.switchToPage('return window.__TONWICK_SHELL__?.label === "main";', '"main"\'s page');
      return async () => {};
    },
  },
};

// The ways the program ends while the take records.
const ends = {
  'the window closed with Alt+F4': ({ main }) => closeWithAltF4(main),
  SIGTERM: async ({ pid }) => process.kill(pid, 'SIGTERM'),
};

// The WAV file of a take: 16-bit mono PCM whose data lasts about the take's duration.
async function assertTakeAudio(folder, take) {
  const wav = await readFile(join(folder, 'Tonwick', 'audio', `${take.id}.wav`));
  assert.equal(wav.toString('latin1', 0, 4), 'RIFF');
  assert.equal(wav.toString('latin1', 8, 12), 'WAVE');
  const rate = wav.readUInt32LE(24);
  const dataBytes = wav.readUInt32LE(40);
  assert.equal(wav.length, 44 + dataBytes);
  assert.ok(dataBytes > 0, 'the take has sound');
  const seconds = dataBytes / 2 / rate;
  assert.ok(Math.abs(seconds * 1000 - take.duration_ms) <= 50, `${seconds} s of audio for ${take.duration_ms} ms`);
}

for (const [startName, { modeIndex, begin }] of Object.entries(starts)) {
  for (const [endName, end] of Object.entries(ends)) {
    test(`a take recording (${startName}) when ${endName} is saved`, { skip }, async () => {
      const started = await readyMain('take-at-exit', modeIndex);
      const { folder, driver, exited } = started;
      const letGo = await begin(started);
      try {
        await eventually(() => recordsSound(driver), 'the take to record sound');
        await end(started);
        assert.deepEqual(await exited, { code: 0, signal: null });
      } finally {
        await letGo();
      }
      const takes = await savedTakes(folder);
      assert.equal(takes.length, 1, 'one take saved');
      await assertTakeAudio(folder, takes[0]);
    });
  }
}

test('a take saved as the program ended is listed at the next start and plays', { skip }, async () => {
  const first = await readyMain('take-at-exit-first', 1);
  await first.driver.click('#record-pad');
  await eventually(() => recordsSound(first.driver), 'the take to record sound');
  assert.deepEqual(await first.stop(), { code: 0, signal: null });
  const [take] = await savedTakes(first.folder);
  assert.ok(take, 'the take was saved');

  const copyLibrary = (folder) => cp(join(first.folder, 'Tonwick'), join(folder, 'Tonwick'), { recursive: true });
  const { driver, stop } = await startDriven('take-at-exit-again', { prepare: copyLibrary });
  const listed = () =>
    driver.execute(
      "return window.__TONWICK_SHELL__.invoke('overview', {}).then((view) => view.recordings.map((take) => take.id));",
    );
  await eventually(async () => JSON.stringify(await listed()) === JSON.stringify([take.id]), 'the take to be listed');
  const played = await driver.execute(
    `return window.__TONWICK_SHELL__.invoke('operate', { name: 'local_play', args: { take_id: ${JSON.stringify(take.id)}, loop: true } }).then(() => null, (error) => String(error));`,
  );
  assert.equal(played, null);
  const phase = () =>
    driver.execute("return window.__TONWICK_SHELL__.invoke('live_snapshot', {}).then((answer) => [answer.snapshot.phase, answer.snapshot.clip?.id]);");
  await eventually(async () => JSON.stringify(await phase()) === JSON.stringify(['loop_playback', take.id]), 'the take to play');
  assert.deepEqual(await stop(), { code: 0, signal: null });
});
