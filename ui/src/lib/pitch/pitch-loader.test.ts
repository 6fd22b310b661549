import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandScript } from '$lib/testing/command-script';
import type { ShownPitch } from './pitch-chart';
import { PitchLoader, roundDelay } from './pitch-loader';

describe('roundDelay', () => {
  it.each([
    ['live', null, false, 100],
    ['take', null, false, 2000],
    ['live', 'pitch_busy', false, 200],
    ['take', 'pitch_changed', false, 200],
    ['take', 'pitch_unavailable', false, 2000],
    ['take', 'pitch_busy: more', false, 2000],
    ['live', null, true, 1000],
    ['take', 'pitch_busy', true, 1000],
    ['take', null, true, 2000],
  ] as const)('%s after %s (hidden: %s): %d ms', (kind, failure, hidden, delay) => {
    expect(roundDelay(kind, failure, hidden)).toBe(delay);
  });
});

const frame = (epoch: number, sequence: number) => ({ epoch, sequence, active: true, current_hertz: 200, points: [] });
const contour = (takeId: string) => ({ take_id: takeId, duration: 1, points: [{ seconds: 0, hertz: 200 }] });

describe('PitchLoader', () => {
  let script: CommandScript;
  let shown: ShownPitch[];
  let hidden: boolean;
  let loader: PitchLoader;

  beforeEach(() => {
    vi.useFakeTimers();
    script = new CommandScript();
    shown = [];
    hidden = false;
    loader = new PitchLoader({ invoke: script.invoke, show: (state) => shown.push(state), hidden: () => hidden });
  });
  afterEach(() => {
    loader.stop();
    vi.useRealTimers();
  });

  const kinds = () => shown.map((state) => state.kind);
  const settle = () => vi.advanceTimersByTimeAsync(0);

  it('shows nothing and asks nothing for an empty source', () => {
    loader.load({ kind: 'empty' });
    expect(kinds()).toEqual(['empty']);
    expect(script.calls).toHaveLength(0);
  });

  it('asks for the live frame every 100 ms after the last reply and passes over older frames', async () => {
    loader.load({ kind: 'live', epoch: 2 });
    expect(script.sent()).toEqual([['voice_pitch_live', undefined]]);
    script.answer('voice_pitch_live', frame(2, 5));
    await vi.advanceTimersByTimeAsync(99);
    expect(script.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    script.answer('voice_pitch_live', frame(2, 4));
    await vi.advanceTimersByTimeAsync(100);
    script.answer('voice_pitch_live', frame(3, 0));
    await settle();
    expect(shown).toEqual([{ kind: 'loading' }, { kind: 'live', frame: frame(2, 5) }, { kind: 'live', frame: frame(3, 0) }]);
  });

  it('asks for a take every 2 s; a busy analysis is asked again after 200 ms without an error', async () => {
    loader.load({ kind: 'take', id: 't1', revision: '' });
    expect(script.sent()).toEqual([['analyze_voice_pitch', { takeId: 't1' }]]);
    script.fail('analyze_voice_pitch', 'pitch_busy');
    await vi.advanceTimersByTimeAsync(200);
    script.answer('analyze_voice_pitch', contour('t1'));
    await vi.advanceTimersByTimeAsync(1999);
    expect(script.calls).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(script.calls).toHaveLength(3);
    expect(kinds()).toEqual(['loading', 'take']);
  });

  it.each([
    ['a failure of the program', (s: CommandScript) => s.fail('analyze_voice_pitch', 'pitch_unavailable')],
    ['a contour of another take', (s: CommandScript) => s.answer('analyze_voice_pitch', contour('t2'))],
    ['a take that cannot be analysed (duration 0)', (s: CommandScript) => s.answer('analyze_voice_pitch', { take_id: 't1', duration: 0, points: [] })],
  ])('shows an error after %s and goes on at the normal interval', async (_, reply) => {
    loader.load({ kind: 'take', id: 't1', revision: '' });
    reply(script);
    await settle();
    expect(kinds()).toEqual(['loading', 'error']);
    await vi.advanceTimersByTimeAsync(2000);
    expect(script.calls).toHaveLength(2);
  });

  it('drops the reply for a source it no longer follows', async () => {
    loader.load({ kind: 'take', id: 't1', revision: '' });
    loader.load({ kind: 'take', id: 't2', revision: '' });
    script.answer('analyze_voice_pitch', contour('t1'));
    script.answer('analyze_voice_pitch', contour('t2'));
    await settle();
    expect(shown).toEqual([{ kind: 'loading' }, { kind: 'loading' }, { kind: 'take', contour: contour('t2') }]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(script.sent().slice(2)).toEqual([['analyze_voice_pitch', { takeId: 't2' }]]);
  });

  it('asks nothing more once stopped, even when a reply was under way', async () => {
    loader.load({ kind: 'live', epoch: 0 });
    loader.stop();
    script.answer('voice_pitch_live', frame(0, 0));
    await vi.advanceTimersByTimeAsync(5000);
    expect(script.calls).toHaveLength(1);
    expect(kinds()).toEqual(['loading']);
  });

  it('asks at most once a second while the page is hidden', async () => {
    hidden = true;
    loader.load({ kind: 'live', epoch: 0 });
    script.answer('voice_pitch_live', frame(0, 0));
    await vi.advanceTimersByTimeAsync(999);
    expect(script.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(script.calls).toHaveLength(2);
  });
});
