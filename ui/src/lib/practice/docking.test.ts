import { describe, expect, it } from 'vitest';
import { dockForKey, dropTargetAt, dropTargetAtFractions, pastDragThreshold } from './docking';

describe('dropTargetAtFractions', () => {
  it.each([
    [0, 0, 'left'],
    [0.29, 0.9, 'left'],
    [0.3, 0.2, 'top'],
    [0.5, 0.49, 'top'],
    [0.5, 0.5, 'bottom'],
    [0.7, 1, 'bottom'],
    [0.71, 0.1, 'right'],
    [1, 1, 'right'],
    [-0.01, 0.5, null],
    [1.01, 0.5, null],
    [0.5, -0.2, null],
    [0.5, 1.2, null],
    [Number.NaN, 0.5, null],
  ])('x %f, y %f', (x, y, expected) => {
    expect(dropTargetAtFractions(x, y)).toBe(expected);
  });
});

describe('dropTargetAt', () => {
  const area = { left: 100, top: 50, width: 1000, height: 400 };

  it('measures the pointer from the docking area', () => {
    expect(dropTargetAt({ x: 120, y: 60 }, area)).toBe('left');
    expect(dropTargetAt({ x: 600, y: 100 }, area)).toBe('top');
    expect(dropTargetAt({ x: 600, y: 400 }, area)).toBe('bottom');
    expect(dropTargetAt({ x: 1050, y: 400 }, area)).toBe('right');
    expect(dropTargetAt({ x: 50, y: 100 }, area)).toBeNull();
  });

  it('finds nothing in an area without size', () => {
    expect(dropTargetAt({ x: 0, y: 0 }, { left: 0, top: 0, width: 0, height: 0 })).toBeNull();
  });
});

describe('pastDragThreshold', () => {
  it.each([
    [{ x: 5, y: 0 }, false],
    [{ x: 6, y: 0 }, true],
    [{ x: 4, y: 4 }, false],
    [{ x: 5, y: 4 }, true],
    [{ x: 0, y: -6 }, true],
  ])('moved to %o', (now, expected) => {
    expect(pastDragThreshold({ x: 0, y: 0 }, now)).toBe(expected);
  });
});

describe('dockForKey', () => {
  it.each([
    ['ArrowLeft', 'left'],
    ['ArrowUp', 'top'],
    ['ArrowRight', 'right'],
    ['ArrowDown', 'bottom'],
    ['Home', 'top'],
    ['End', 'bottom'],
    ['Enter', null],
    ['toString', null],
  ])('%s', (key, expected) => {
    expect(dockForKey(key)).toBe(expected);
  });
});
