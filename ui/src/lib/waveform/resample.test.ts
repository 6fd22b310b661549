import { describe, expect, it } from 'vitest';
import { BAR_COUNT, resampleBars } from './resample';

const ramp = (n: number) => Array.from({ length: n }, (_, i) => i / (n - 1));

describe('resampleBars', () => {
  it('gives 96 zeros for an empty list', () => {
    expect(resampleBars([])).toEqual(new Array(BAR_COUNT).fill(0));
  });

  it.each([
    { name: 'one value', input: [0.5], length: 96 },
    { name: '48 values', input: ramp(48), length: 96 },
    { name: '96 values', input: ramp(96), length: 96 },
    { name: '240 values', input: ramp(240), length: 96 },
    { name: '1000 values', input: ramp(1000), length: 96 },
  ])('always gives 96 bars ($name)', ({ input, length }) => {
    expect(resampleBars(input)).toHaveLength(length);
  });

  it('stretches 48 values to 96 by interpolating between neighbours', () => {
    const input = Array.from({ length: 48 }, (_, i) => (i % 2 === 0 ? 0 : 1));
    const bars = resampleBars(input);
    expect(bars[0]).toBe(0);
    expect(bars[95]).toBe(1);
    // Bar 1 sits at 47/95 of the way from value 0 (0) to value 1 (1).
    expect(bars[1]).toBeCloseTo(47 / 95, 12);
    // A ramp stays a ramp.
    const rampBars = resampleBars(ramp(48));
    rampBars.forEach((value, i) => expect(value).toBeCloseTo(i / 95, 12));
  });

  it('keeps the loudest of each group of 2 or 3 when reducing 240 values', () => {
    const input = new Array(240).fill(0.1);
    input[1] = 0.9; // group 0 is values 0..1
    input[4] = 0.7; // group 1 is values 2..4
    input[239] = 0.8; // last group
    const bars = resampleBars(input);
    expect(bars.slice(0, 3)).toEqual([0.9, 0.7, 0.1]);
    expect(bars[95]).toBe(0.8);
  });

  it('with exactly 96 values makes each bar its clamped value', () => {
    const input = ramp(96);
    input[3] = 2;
    input[4] = -1;
    const bars = resampleBars(input);
    expect(bars[3]).toBe(1);
    expect(bars[4]).toBe(0);
    expect(bars[50]).toBe(input[50]);
  });

  it.each([
    { name: 'above one', value: 3, expected: 1 },
    { name: 'negative', value: -0.5, expected: 0 },
    { name: 'NaN', value: Number.NaN, expected: 0 },
    { name: 'infinite', value: Number.POSITIVE_INFINITY, expected: 0 },
  ])('clamps a value that is $name', ({ value, expected }) => {
    expect(resampleBars([value, value])).toEqual(new Array(96).fill(expected));
    expect(resampleBars(new Array(200).fill(value))).toEqual(new Array(96).fill(expected));
  });
});
