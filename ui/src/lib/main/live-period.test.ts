import { describe, expect, it } from 'vitest';
import { aRecorder, aReference, aView } from '$lib/testing/views';
import type { Phase, StudioSnapshot } from '$lib/view-model';
import { ACTIVE_PERIOD_MS, HIDDEN_PERIOD_MS, QUIET_PERIOD_MS, delayAfterCall, livePeriod } from './live-period';

function view(phase: Phase, paused = false, shadowing = false): StudioSnapshot {
  return aView({ reference: shadowing ? aReference() : null, snapshot: aRecorder({ phase, paused }) });
}

describe('livePeriod', () => {
  it.each<[string, StudioSnapshot, boolean, number]>([
    ['idle', view('idle'), false, QUIET_PERIOD_MS],
    ['recording', view('recording'), false, ACTIVE_PERIOD_MS],
    ['looping', view('loop_playback', false), false, ACTIVE_PERIOD_MS],
    ['playing once', view('playback_once'), false, ACTIVE_PERIOD_MS],
    ['paused loop', view('loop_playback', true), false, QUIET_PERIOD_MS],
    ['paused single playback', view('playback_once', true), false, QUIET_PERIOD_MS],
    ['a shadowing reference while idle', view('idle', false, true), false, ACTIVE_PERIOD_MS],
    ['hidden while recording', view('recording'), true, HIDDEN_PERIOD_MS],
    ['hidden while idle', view('idle'), true, HIDDEN_PERIOD_MS],
  ])('%s', (_, snapshot, hidden, period) => expect(livePeriod(snapshot, hidden)).toBe(period));

  it('polls about 30 times a second while active', () => {
    expect(ACTIVE_PERIOD_MS).toBeCloseTo(33.33, 2);
  });
});

describe('delayAfterCall', () => {
  it.each([
    [100, 0, 100],
    [100, 30, 70],
    [100, 100, 0],
    [33.3, 50, 0],
  ])('period %d after a call of %d ms waits %d ms', (period, took, delay) => {
    expect(delayAfterCall(period, took)).toBeCloseTo(delay);
  });
});
