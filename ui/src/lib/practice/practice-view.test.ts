import { describe, expect, it } from 'vitest';
import { aClip, aPreset, aRecorder as recorder, aReference, aSession, aTake, aView as view, somePreferences } from '$lib/testing/views';
import {
  currentMode,
  dockOf,
  headingText,
  localDateTime,
  panelContent,
  panelVisible,
  pitchSource,
  playbackDetail,
  position,
  presetLabel,
  presetRequest,
  presetsShown,
  singleTake,
  statusKey,
  takeName,
  waveformInputs,
} from './practice-view';

const t = (key: string) => `<${key}>`;
const clip = aClip({ id: 'c1', duration_ms: 4000, waveform: [0.5, 0.6] });

const takeA = aTake({ id: 'a', title: 'Greeting', created_at: 0, duration_ms: 2500, waveform: [0.1, 0.2] });
const trashed = aTake({ id: 'b', title: 'Old', deleted_at: 1 });

describe('position', () => {
  it.each([
    ['idle shows the elapsed time', recorder({ elapsed_ms: 9000 }), 9000],
    ['recording shows the elapsed time', recorder({ phase: 'recording', elapsed_ms: 1234 }), 1234],
    ['a loop wraps around the clip', recorder({ phase: 'loop_playback', elapsed_ms: 9500, clip }), 1500],
    ['a single playback stops at the end', recorder({ phase: 'playback_once', elapsed_ms: 5000, clip }), 4000],
    ['a single playback before the end', recorder({ phase: 'playback_once', elapsed_ms: 300, clip }), 300],
    ['a clip without length', recorder({ phase: 'loop_playback', elapsed_ms: 700, clip: aClip({ id: 'x', duration_ms: 0 }) }), 700],
    ['no clip at all', recorder({ phase: 'loop_playback', elapsed_ms: 700, clip: null }), 700],
  ])('%s', (_, snapshot, expected) => {
    expect(position(snapshot)).toBe(expected);
  });
});

describe('statusKey', () => {
  it.each([
    ['recording in Hold & Loop', recorder({ phase: 'recording' }), 'hold_loop', 'releaseHint'],
    ['recording in Continuous', recorder({ phase: 'recording' }), 'continuous', 'finish'],
    ['playing', recorder({ phase: 'loop_playback' }), 'hold_loop', 'playing'],
    ['paused', recorder({ phase: 'playback_once', paused: true }), 'continuous', 'paused'],
    ['idle in Hold & Loop', recorder(), 'hold_loop', 'pressHint'],
    ['idle in Continuous', recorder(), 'continuous', 'record'],
  ] as const)('%s', (_, snapshot, mode, key) => {
    expect(statusKey(snapshot, mode)).toBe(key);
  });
});

describe('playbackDetail', () => {
  it.each([
    ['a loop with passes', recorder({ phase: 'loop_playback', elapsed_ms: 9500, loop_count: 2, clip }), false,
      '<elapsedTotal> 00:09 · <duration> 00:04  · <repeat> 2'],
    ['a first pass', recorder({ phase: 'loop_playback', elapsed_ms: 1500, loop_count: 0, clip }), false,
      '<elapsedTotal> 00:01 · <duration> 00:04'],
    ['a single playback with milliseconds', recorder({ phase: 'playback_once', elapsed_ms: 10, clip }), true,
      '<duration> 00:04.000'],
  ])('%s', (_, snapshot, milliseconds, expected) => {
    expect(playbackDetail(snapshot, t, milliseconds)).toBe(expected);
  });
});

describe('headingText', () => {
  const v = view({ recordings: [takeA, trashed, aTake({ id: 'c', title: '', created_at: 0 })] });

  it.each([
    ['while recording', view({ ...v, snapshot: recorder({ phase: 'recording' }) }), ['a'], '<recording>'],
    ['one take', v, ['a'], 'Greeting'],
    ['two takes', v, ['a', 'c'], '2 <selected>'],
    ['a take in the Trash', v, ['b'], '<newRecording>'],
    ['nothing selected', v, [], '<newRecording>'],
  ])('%s', (_, current, selected, expected) => {
    expect(headingText(current, selected, t)).toBe(expected);
  });

  it('names an untitled take by the time it was made', () => {
    expect(headingText(v, ['c'], t)).toBe(new Date(0).toLocaleString('ko'));
  });
});

describe('singleTake', () => {
  const v = view({ recordings: [takeA, trashed] });

  it.each([
    [['a'], takeA],
    [['b'], null],
    [['zz'], null],
    [['a', 'b'], null],
    [[], null],
  ])('%o', (selected, expected) => {
    expect(singleTake(v, selected)).toBe(expected);
  });
});

describe('localDateTime', () => {
  const when = Date.UTC(2024, 2, 5, 14, 7, 9);
  const inLocale = (locale: string) => new Date(when).toLocaleString(locale);

  it.each([
    ['the view\'s language', 'en', inLocale('en')],
    ['Korean while the view names none', '', inLocale('ko')],
    ['Korean for a language no locale knows', 'not a tag', inLocale('ko')],
  ])('%s', (_, language, expected) => {
    expect(localDateTime(when, language)).toBe(expected);
  });

  it('tells Korean and English apart, so the table above means something', () => {
    expect(inLocale('ko')).not.toBe(inLocale('en'));
  });

  it('names an untitled take by its time in Korean while the view names no language', () => {
    expect(takeName(aTake({ id: 'u', title: '', created_at: when }), '')).toBe(inLocale('ko'));
  });
});

describe('preferences', () => {
  it.each([
    [somePreferences(), 'both', true, 'top'],
    [somePreferences({ practice_panel_content: 'memo', show_practice_memo: false, practice_text_dock: 'left' }), 'memo', false, 'left'],
    [somePreferences({ practice_panel_content: 'pitch', practice_text_dock: 'bottom' }), 'pitch', true, 'bottom'],
    [somePreferences({ practice_text_dock: 'middle' }), 'both', true, 'top'],
  ])('%o', (preferences, content, visible, dock) => {
    const v = view({ preferences });
    expect([panelContent(v), panelVisible(v), dockOf(v)]).toEqual([content, visible, dock]);
  });
});

describe('currentMode', () => {
  it.each([
    ['the recorder mode', false, view(), 'hold_loop'],
    ['continuous recorder', false, view({ snapshot: recorder({ mode: 'continuous' }) }), 'continuous'],
    ['the shadowing flag', true, view(), 'reference'],
    ['a shadowing run', false, view({ reference: aReference() }), 'reference'],
  ])('%s', (_, flag, v, expected) => {
    expect(currentMode(flag, v)).toBe(expected);
  });
});

describe('waveformInputs', () => {
  it('shows the live levels while recording', () => {
    const snapshot = recorder({ phase: 'recording', waveform: [0.3], waveform_sequence: 7, waveform_epoch: 2, waveform_sample_ms: 20 });
    expect(waveformInputs(snapshot, takeA)).toEqual({
      bars: [0.3], positionMs: -1, durationMs: 2500, loop: false, sequence: 7, epoch: 2, sampleMs: 20, paused: false, mode: 'recording',
    });
  });

  it('shows the clip while it plays', () => {
    const snapshot = recorder({ phase: 'loop_playback', elapsed_ms: 4500, clip, paused: true, waveform: [9] });
    expect(waveformInputs(snapshot, takeA)).toMatchObject({
      bars: [0.5, 0.6], positionMs: 500, durationMs: 4000, loop: true, paused: true, sampleMs: 50, mode: 'playing',
    });
  });

  it.each([
    ['the chosen take when idle', takeA, [0.1, 0.2], 2500],
    ['nothing without a take', null, [], 0],
  ])('shows %s', (_, take, bars, duration) => {
    expect(waveformInputs(recorder(), take)).toMatchObject({ bars, durationMs: duration, positionMs: -1, mode: 'idle' });
  });
});

describe('pitchSource', () => {
  it.each([
    ['live while recording', recorder({ phase: 'recording', waveform_epoch: 3 }), takeA, { kind: 'live', epoch: 3 }],
    ['live from epoch 0', recorder({ phase: 'recording' }), null, { kind: 'live', epoch: 0 }],
    ['the clip while playing', recorder({ phase: 'playback_once', clip }), takeA, { kind: 'take', id: 'c1' }],
    ['the chosen take', recorder(), takeA, { kind: 'take', id: 'a' }],
    ['empty', recorder(), null, { kind: 'empty' }],
  ])('%s', (_, snapshot, take, expected) => {
    expect(pitchSource(snapshot, take)).toEqual(expected);
  });
});

describe('preset chips', () => {
  it.each([
    [aPreset({ slot: 2, name: 'Morning' }), 'Morning'],
    [aPreset({ slot: 3, name: '' }), 'Preset 3'],
  ])('label of %o', (preset, label) => {
    expect(presetLabel(preset)).toBe(label);
  });

  it.each([
    [2, null, 2],
    [2, 1, 2],
    [2, 2, null],
  ])('slot %i with %o chosen asks for %o', (slot, chosen, expected) => {
    expect(presetRequest(slot, chosen)).toBe(expected);
  });
});

describe('presetsShown', () => {
  const presets = [aPreset({ slot: 1 })];
  const session = aSession({ id: 's1', title: 'Talk' });

  it.each([
    ['presets outside a session', view({ presets }), true],
    ['no presets', view({ presets: [] }), false],
    ['an active session', view({ presets, sessions: [session], active_session: 's1' }), false],
    ['a session that is not active', view({ presets, sessions: [session], active_session: null }), true],
    ['presets switched off', view({ presets, preferences: somePreferences({ show_recording_presets: false }) }), false],
  ])('%s', (_, v, expected) => {
    expect(presetsShown(v)).toBe(expected);
  });
});
