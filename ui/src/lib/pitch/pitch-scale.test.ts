import { describe, expect, it } from 'vitest';
import type { PitchPoint } from './pitch-data';
import { hertzOf, noteName, noteOf, noteRange } from './pitch-scale';

describe('note scale', () => {
  it.each([
    [440, 69, 'A4'],
    [220, 57, 'A3'],
    [261.6256, 60, 'C4'],
    [60, 34.51, 'B1'],
    [800, 79.35, 'G5'],
  ])('%f Hz is note %f, %s', (hertz, note, name) => {
    expect(noteOf(hertz)).toBeCloseTo(note, 2);
    expect(noteName(noteOf(hertz))).toBe(name);
    expect(hertzOf(noteOf(hertz))).toBeCloseTo(hertz, 6);
  });

  it.each([
    [60, 'C4'],
    [61, 'C♯4'],
    [59, 'B3'],
    [69.49, 'A4'],
    [69.5, 'A♯4'],
    [0, 'C-1'],
    [-1, 'B-2'],
  ])('note %f is named by its nearest whole note: %s', (note, name) => {
    expect(noteName(note)).toBe(name);
  });
});

const voiced = (...hertz: (number | null)[]): PitchPoint[] => hertz.map((each, index) => ({ seconds: index * 0.1, hertz: each }));

describe('noteRange', () => {
  it.each([
    ['no point', [], { lo: 48, hi: 60, lower: 45, upper: 63 }],
    ['only unvoiced points', voiced(null, null), { lo: 48, hi: 60, lower: 45, upper: 63 }],
    ['one note: an octave around it', voiced(440), { lo: 69, hi: 69, lower: 63, upper: 75 }],
    ['a fifth: still at least an octave', voiced(220, 329.63), { lo: 57, hi: 64, lower: 54, upper: 69 }],
    ['a wide range: two notes of room on each side, out to thirds', voiced(110, null, 800), { lo: 45, hi: 79.35, lower: 42, upper: 84 }],
  ])('%s', (_, points, expected) => {
    const range = noteRange(points);
    expect(range.lo).toBeCloseTo(expected.lo, 2);
    expect(range.hi).toBeCloseTo(expected.hi, 2);
    expect([range.lower, range.upper]).toEqual([expected.lower, expected.upper]);
  });
});
