import { describe, expect, it } from 'vitest';
import { sameWaveformInputs, type WaveformInputs } from './waveform-inputs';

const base: WaveformInputs = {
  bars: [0.1, 0.5, 0.2],
  mode: 'idle',
  sequence: 4,
  epoch: 1,
  sampleMs: 50,
  paused: false,
  theme: 'light',
  positionMs: -1,
  durationMs: 1200,
  loop: false,
};

describe('sameWaveformInputs', () => {
  it.each([
    ['a copy with equal bars', {}, true],
    ['new bars of equal values', { bars: [0.1, 0.5, 0.2] }, true],
    ['one bar changed', { bars: [0.1, 0.5, 0.3] }, false],
    ['one bar more', { bars: [0.1, 0.5, 0.2, 0] }, false],
    ['another mode', { mode: 'playing' }, false],
    ['a newer sequence', { sequence: 5 }, false],
    ['a new epoch', { epoch: 2 }, false],
    ['a moved position', { positionMs: 0 }, false],
    ['paused', { paused: true }, false],
    ['another theme', { theme: 'dark' }, false],
    ['another duration', { durationMs: 1300 }, false],
    ['looping', { loop: true }, false],
    ['another sample period', { sampleMs: 40 }, false],
  ] as const)('%s', (_name, change, same) => {
    expect(sameWaveformInputs(base, { ...base, bars: [...base.bars], ...change } as WaveformInputs)).toBe(same);
  });
});
