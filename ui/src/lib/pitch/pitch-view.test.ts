import { describe, expect, it } from 'vitest';
import type { AudioIssue } from '$lib/audio-help';
import type { ShownPitch } from './pitch-chart';
import type { LivePitch } from './pitch-data';
import { effectiveSource, pitchMessage, readout, shownPitch, sourceKey, type MonitorView, type PitchSource } from './pitch-view';

const nothing: ShownPitch = { kind: 'empty' };
const loading: ShownPitch = { kind: 'loading' };
const failure: ShownPitch = { kind: 'error' };
const liveSource: PitchSource = { kind: 'live', epoch: 7 };
const takeSource: PitchSource = { kind: 'take', id: 't1', revision: 'r2' };
const empty: PitchSource = { kind: 'empty' };
const frame: LivePitch = { epoch: 1, sequence: 2, active: true, current_hertz: 440, points: [{ seconds: 0, hertz: 440 }] };
const monitorLive: ShownPitch = { kind: 'live', frame };
const takeData = (hertz: number | null): ShownPitch => ({
  kind: 'take',
  contour: { take_id: 't1', duration: 1, points: [{ seconds: 0, hertz }] },
});
const issue: AudioIssue = { title: 'audioInputMissing', hint: 'audioChooseMonitorInput', detail: 'mic_monitor_input_unavailable' };
const monitor = (changes: Partial<MonitorView> = {}): MonitorView => ({ available: true, failed: false, issue: undefined, ...changes });

describe('sources', () => {
  it.each([
    [liveSource, 'live:7'],
    [takeSource, 'take:t1:r2'],
    [empty, 'empty'],
  ])('%j has the key %s', (source, key) => {
    expect(sourceKey(source)).toBe(key);
  });

  it.each([
    ['a take, while the monitor shows a frame: nothing of its own', takeSource, frame, empty, monitorLive],
    ['a take without a monitor frame', takeSource, null, takeSource, { kind: 'loading' }],
    ['the recording, even with a monitor frame', liveSource, frame, liveSource, { kind: 'loading' }],
  ])('%s', (_, source, monitorFrame, loaded, shown) => {
    expect(effectiveSource(source, monitorFrame)).toEqual(loaded);
    expect(shownPitch(source, monitorFrame, { kind: 'loading' })).toEqual(shown);
  });
});

describe('readout', () => {
  it.each([
    ['live data', monitorLive, empty, null, 'pitchLive', 'A4', '440.0 Hz'],
    ['the recording while it loads', loading, liveSource, null, 'pitchLive', '—', null],
    ['a take at the cursor', takeData(261.63), takeSource, 500, 'voicePitch', 'C4', '261.6 Hz'],
    ['a take on an unvoiced point', takeData(null), takeSource, 500, 'voicePitch', '—', null],
    ['a take without a cursor', takeData(261.63), takeSource, null, 'voicePitch', '—', null],
  ])('%s', (_, shown, source, cursorMs, caption, note, hertz) => {
    expect(readout(shown, source, cursorMs)).toEqual({ caption, note, hertz });
  });
});

describe('pitchMessage', () => {
  it.each([
    ['a failed monitor with its issue', takeData(200), takeSource, monitor({ failed: true, issue }), { key: 'audioInputMissing', hint: 'audioChooseMonitorInput' }],
    ['a failed monitor without an issue', nothing, empty, monitor({ failed: true }), { key: 'pitchMonitorFailed' }],
    ['a failed monitor while recording: the recording speaks', monitorLive, liveSource, monitor({ failed: true, issue }), null],
    ['nothing shown, the monitor available', nothing, empty, monitor(), { key: 'pitchMonitorIdle' }],
    ['nothing shown, the monitor not available', nothing, empty, monitor({ available: false }), { key: 'pitchSelect' }],
    ['nothing shown, no monitor', nothing, empty, undefined, { key: 'pitchSelect' }],
    ['loading', loading, takeSource, monitor(), { key: 'pitchLoading' }],
    ['a failure', failure, takeSource, monitor(), { key: 'pitchError' }],
    ['a take without a voiced point', takeData(null), takeSource, monitor(), { key: 'pitchNoPitch' }],
    ['a take with a pitch', takeData(200), takeSource, monitor(), null],
    ['live data with a pitch', monitorLive, empty, monitor(), null],
  ])('%s', (_, shown, source, monitorView, message) => {
    expect(pitchMessage(shown, source, monitorView)).toEqual(message);
  });
});
