import { describe, expect, it } from 'vitest';
import { aClip, aRecorder } from '$lib/testing/views';
import type { Phase } from '$lib/view-model';
import { playStep, playsUnpaused } from './play-take';

const recorder = (phase: Phase, paused: boolean, clip = 'a') => aRecorder({ phase, paused, clip: aClip({ id: clip }) });
const loop = (id: string) => ({ kind: 'run', name: 'local_play', args: { take_id: id, loop: true } });

describe('playStep', () => {
  it.each([
    ['an idle recorder plays the take looped', aRecorder({ phase: 'idle' }), loop('a'), false],
    ['another clip looping: this take plays', recorder('loop_playback', false, 'b'), loop('a'), false],
    ['this take looping: stop', recorder('loop_playback', false), { kind: 'stop' }, true],
    ['this take playing once: stop', recorder('playback_once', false), { kind: 'stop' }, true],
    ['this take paused in a loop: resume', recorder('loop_playback', true), { kind: 'run', name: 'local_resume', args: {} }, false],
    ['this take paused in a single pass: play it looped', recorder('playback_once', true), loop('a'), false],
    ['this take recorded, the recorder idle: play', recorder('idle', false), loop('a'), false],
    ['while recording another clip is the last', recorder('recording', false), loop('a'), false],
  ])('%s', (_, snapshot, step, stopIcon) => {
    expect(playStep(snapshot, 'a')).toEqual(step);
    expect(playsUnpaused(snapshot, 'a')).toBe(stopIcon);
  });
});
