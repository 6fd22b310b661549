import { describe, expect, it } from 'vitest';
import { itemOffsets, visibleRange } from './list-window';

describe('itemOffsets', () => {
  it('sums the heights', () => {
    expect([...itemOffsets(4, (index) => [10, 20, 0, 5][index])]).toEqual([0, 10, 30, 30, 35]);
    expect([...itemOffsets(0, () => 1)]).toEqual([0]);
  });
});

describe('visibleRange', () => {
  // Ten rows of 100 px.
  const offsets = itemOffsets(10, () => 100);
  it.each([
    ['the top', 0, 250, 0, { start: 0, end: 3 }],
    ['a row cut at the top is drawn', 150, 200, 0, { start: 1, end: 4 }],
    ['a row that starts at the bottom edge is not', 100, 200, 0, { start: 1, end: 3 }],
    ['with overscan', 500, 200, 150, { start: 3, end: 9 }],
    ['the end', 900, 400, 0, { start: 9, end: 10 }],
    ['past the end', 2000, 400, 0, { start: 10, end: 10 }],
    ['a viewport not measured yet', 0, 0, 0, { start: 0, end: 0 }],
    ['overscan above the top', 0, 100, 300, { start: 0, end: 4 }],
  ])('%s', (_, scrollTop, viewport, overscan, expected) => {
    expect(visibleRange(offsets, scrollTop, viewport, overscan)).toEqual(expected);
  });

  it('handles rows of different heights', () => {
    const mixed = itemOffsets(5, (index) => [30, 200, 30, 30, 200][index]);
    expect(visibleRange(mixed, 220, 60, 0)).toEqual({ start: 1, end: 4 });
  });

  it('draws nothing of an empty list', () => {
    expect(visibleRange(itemOffsets(0, () => 1), 0, 500, 100)).toEqual({ start: 0, end: 0 });
  });
});
