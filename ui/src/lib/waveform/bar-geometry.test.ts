import { describe, expect, it } from 'vitest';
import { barShape, easedToward, writeBarRect } from './bar-geometry';

describe('writeBarRect', () => {
  it.each([
    { name: 'half the pitch wide, centred', canvasWidth: 480, slot: 0, value: 0.5, rect: [1.25, 10, 2.5, 20], radius: 1 },
    { name: 'at most 3 px wide, at least 2 px high', canvasWidth: 960, slot: 2, value: 0, rect: [23.5, 19, 3, 2], radius: 1 },
    { name: 'at least 1.5 px wide, in a fractional slot', canvasWidth: 96, slot: 1.5, value: 1, rect: [1.25, 0, 1.5, 40], radius: 0.75 },
  ])('$name', ({ canvasWidth, slot, value, rect, radius }) => {
    const shape = barShape(canvasWidth);
    const rects = new Float64Array(8);
    writeBarRect(shape, slot, value, 40, rects, 4);
    expect([...rects.subarray(4)]).toEqual(rect);
    expect(shape.radius).toBe(radius);
  });
});

describe('easedToward', () => {
  it.each([
    { dt: 0, expected: 0 },
    { dt: 35, expected: 1 - Math.exp(-1) },
    { dt: 1000, expected: 1 - Math.exp(-1000 / 35) },
  ])('covers 1 - exp(-dt/35) of the way after $dt ms', ({ dt, expected }) => {
    expect(easedToward(0, 1, dt)).toBeCloseTo(expected, 12);
  });
});
