import { describe, expect, it } from 'vitest';
import { aClip, aRecorder, aReference, aSession, aView } from '../testing/views';
import type { Phase, RecordMode, StudioSnapshot } from '../view-model';
import { MessageTable } from '../i18n';
import {
  bigButton,
  canPress,
  hintKey,
  miniView,
  miniWaveInputs,
  modesDisabled,
  playButton,
  spaceAction,
  stateKey,
  stopDisabled,
  type MiniActivity,
} from './mini-view';

interface Scene {
  phase?: string;
  mode?: string;
  paused?: boolean;
  elapsed?: number;
  loopCount?: number;
  clipMs?: number;
  ended?: boolean;
  shadowing?: boolean;
}

// The tables' texts as the view model's names; a misspelt one fails the test.
function one<T extends string>(names: readonly T[], text: string): T {
  const found = names.find((name) => name === text);
  if (found === undefined) throw new Error(`not one of ${names.join(', ')}: ${text}`);
  return found;
}

const phases: readonly Phase[] = ['idle', 'recording', 'loop_playback', 'playback_once'];
const modes: readonly RecordMode[] = ['hold_loop', 'continuous'];

function scene(s: Scene = {}): StudioSnapshot {
  const clip = s.clipMs === undefined ? null : aClip({ id: 'c', duration_ms: s.clipMs, waveform: [0.2, 0.4] });
  return aView({
    sessions: [aSession({ id: 'a', status: s.ended ? 'ended' : 'active' })],
    active_session: 'a',
    reference: s.shadowing ? aReference() : null,
    snapshot: aRecorder({
      phase: one(phases, s.phase ?? 'idle'),
      mode: one(modes, s.mode ?? 'hold_loop'),
      paused: s.paused ?? false,
      elapsed_ms: s.elapsed ?? 0,
      loop_count: s.loopCount ?? 0,
      clip,
      waveform: [0.9],
    }),
  });
}

const idle: MiniActivity = { inShell: true, holding: false, inFlight: 0 };
const busy: MiniActivity = { ...idle, inFlight: 1 };
const holding: MiniActivity = { ...idle, holding: true, inFlight: 1 };

describe('miniView', () => {
  it.each([
    { name: 'loop playback wraps the clock', s: { phase: 'loop_playback', elapsed: 2500, clipMs: 1000 }, clock: 500 },
    { name: 'a single playback stops at the end', s: { phase: 'playback_once', elapsed: 2500, clipMs: 1000 }, clock: 1000 },
    { name: 'recording shows the elapsed time', s: { phase: 'recording', elapsed: 2500, clipMs: 1000 }, clock: 2500 },
    { name: 'playing without a clip shows the elapsed time', s: { phase: 'loop_playback', elapsed: 2500 }, clock: 2500 },
  ])('$name', ({ s, clock }) => {
    expect(miniView(scene(s)).clockMs).toBe(clock);
  });

  it.each([
    { loopCount: 0, shown: 1 },
    { loopCount: 3, shown: 3 },
  ])('shows repeat $shown when the back end reports $loopCount', ({ loopCount, shown }) => {
    expect(miniView(scene({ phase: 'loop_playback', loopCount })).repeatCount).toBe(shown);
  });

  it.each([
    { name: 'an ended active session', snapshot: scene({ ended: true }), ended: true },
    { name: 'an active session', snapshot: scene(), ended: false },
    { name: 'no active session', snapshot: { ...scene({ ended: true }), active_session: null }, ended: false },
  ])('knows $name', ({ snapshot, ended }) => {
    expect(miniView(snapshot).ended).toBe(ended);
  });

  it('reads an empty language as Korean', () => {
    const view = miniView(aView({ language: '' }));
    expect(view.language).toBe('ko');
    expect(view.showMilliseconds).toBe(false);
    expect(view.shadowing).toBe(false);
  });
});

describe('miniWaveInputs', () => {
  it.each([
    { name: 'recording', s: { phase: 'recording', clipMs: 1000 }, bars: [0.9], mode: 'recording', position: -1 },
    { name: 'playing', s: { phase: 'loop_playback', clipMs: 1000, elapsed: 1200 }, bars: [0.2, 0.4], mode: 'playing', position: 200 },
    { name: 'idle with a clip', s: { clipMs: 1000 }, bars: [0.2, 0.4], mode: 'idle', position: -1 },
    { name: 'idle without a clip', s: {}, bars: [], mode: 'idle', position: -1 },
  ])('$name', ({ s, bars, mode, position }) => {
    const snapshot = scene(s);
    const inputs = miniWaveInputs(snapshot);
    expect(inputs).toMatchObject({ bars, mode, positionMs: position, sequence: 0, epoch: 0, sampleMs: 50 });
  });
});

describe('controls', () => {
  it.each([
    { name: 'idle', s: {}, a: idle, modes: false, play: true, record: false, stop: true },
    { name: 'idle with a clip', s: { clipMs: 900 }, a: idle, modes: false, play: false, record: false, stop: true },
    { name: 'recording', s: { phase: 'recording' }, a: idle, modes: true, play: true, record: false, stop: true },
    { name: 'playing', s: { phase: 'loop_playback', clipMs: 900 }, a: idle, modes: false, play: false, record: false, stop: false },
    { name: 'an action in flight', s: { phase: 'loop_playback', clipMs: 900 }, a: busy, modes: true, play: true, record: true, stop: true },
    { name: 'holding with the press in flight', s: {}, a: holding, modes: true, play: true, record: false, stop: true },
    { name: 'shadowing', s: { shadowing: true }, a: idle, modes: true, play: true, record: true, stop: true },
    { name: 'an ended session', s: { ended: true }, a: idle, modes: false, play: true, record: true, stop: true },
    { name: 'the preview', s: {}, a: { ...idle, inShell: false }, modes: false, play: true, record: true, stop: true },
  ])('disabled when $name', ({ s, a, modes, play, record, stop }) => {
    const view = miniView(scene(s));
    expect({
      modes: modesDisabled(view, a),
      play: playButton(view, a).disabled,
      record: bigButton(view, a).disabled,
      stop: stopDisabled(view, a),
    }).toEqual({ modes, play, record, stop });
  });

  it.each([
    { name: 'idle', s: {}, action: 'replay', icon: 'play', label: 'play' },
    { name: 'playing', s: { phase: 'loop_playback' }, action: 'pause', icon: 'pause', label: 'pause' },
    { name: 'paused', s: { phase: 'loop_playback', paused: true }, action: 'resume', icon: 'play', label: 'playbackResume' },
  ])('play button while $name', ({ s, action, icon, label }) => {
    expect(playButton(miniView(scene(s)), idle)).toMatchObject({ action, icon, labelKey: label });
  });

  it.each([
    { name: 'recording, not held', s: { phase: 'recording' }, a: idle, role: 'finish', icon: 'stop', label: 'finish', tip: 'finish', hot: true },
    { name: 'recording, held', s: { phase: 'recording' }, a: holding, role: 'record', icon: 'stop', label: 'record', tip: 'pressHint', hot: true },
    { name: 'idle in hold mode', s: {}, a: idle, role: 'record', icon: 'mic', label: 'record', tip: 'pressHint', hot: false },
    { name: 'idle in continuous mode', s: { mode: 'continuous' }, a: idle, role: 'record', icon: 'mic', label: 'record', tip: 'record', hot: false },
    { name: 'playing', s: { phase: 'playback_once' }, a: idle, role: 'record', icon: 'mic', label: 'miniRerecord', tip: 'miniRerecord', hot: false },
  ])('big button while $name', ({ s, a, role, icon, label, tip, hot }) => {
    expect(bigButton(miniView(scene(s)), a)).toMatchObject({ role, icon, labelKey: label, tooltipKey: tip, hot });
  });

  it.each([
    { name: 'recording', s: { phase: 'recording' }, state: 'recording', hint: 'releaseHint' },
    { name: 'recording continuously', s: { phase: 'recording', mode: 'continuous' }, state: 'recording', hint: 'finish' },
    { name: 'playing', s: { phase: 'loop_playback' }, state: 'playing', hint: 'miniHint' },
    { name: 'paused', s: { phase: 'loop_playback', paused: true }, state: 'paused', hint: 'miniHint' },
    { name: 'ended', s: { ended: true }, state: 'miniReady', hint: 'ended' },
    { name: 'shadowing in an ended session', s: { shadowing: true, ended: true }, state: 'miniReady', hint: 'miniReferenceBusy' },
  ])('status and hint while $name', ({ s, state, hint }) => {
    const view = miniView(scene(s));
    expect([stateKey(view), hintKey(view)]).toEqual([state, hint]);
  });

  it('uses only message keys that exist', () => {
    const keys = new Set<string>();
    for (const s of [{}, { phase: 'recording' }, { phase: 'loop_playback', paused: true }, { ended: true }, { shadowing: true }, { mode: 'continuous', phase: 'playback_once' }]) {
      const view = miniView(scene(s));
      for (const a of [idle, holding]) {
        keys.add(playButton(view, a).labelKey);
        keys.add(bigButton(view, a).labelKey);
        keys.add(bigButton(view, a).tooltipKey);
      }
      keys.add(stateKey(view));
      keys.add(hintKey(view));
    }
    expect([...keys].filter((key) => !Object.hasOwn(MessageTable, key))).toEqual([]);
  });
});

describe('press and Space', () => {
  it.each([
    { name: 'idle in hold mode', s: {}, a: idle, press: true, space: 'press' },
    { name: 'idle in continuous mode', s: { mode: 'continuous' }, a: idle, press: false, space: 'toggle' },
    { name: 'continuous with an action in flight', s: { mode: 'continuous' }, a: busy, press: false, space: undefined },
    { name: 'hold mode with an action in flight', s: {}, a: busy, press: false, space: undefined },
    { name: 'recording (from the main window)', s: { phase: 'recording' }, a: idle, press: false, space: 'finish' },
    { name: 'recording while held', s: { phase: 'recording' }, a: holding, press: false, space: undefined },
    { name: 'an ended session', s: { ended: true }, a: idle, press: false, space: undefined },
    { name: 'shadowing', s: { shadowing: true }, a: idle, press: false, space: undefined },
  ])('$name', ({ s, a, press, space }) => {
    const view = miniView(scene(s));
    expect([canPress(view, a), spaceAction(view, a)]).toEqual([press, space]);
  });
});
