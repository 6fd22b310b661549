import { describe, expect, it } from 'vitest';
import { focusIndexAfterKey, initialFocusIndex, isHeldChoiceKey, isOpenKey, placeList, type DropdownOption } from './dropdown-list';

const viewport = { width: 1280, height: 900 };

describe('placeList', () => {
  it.each([
    ['below a button with room', { left: 100, top: 100, bottom: 138, width: 240 }, 3, { left: 100, top: 144, width: 240, height: 120 }],
    ['at least 180 wide', { left: 100, top: 100, bottom: 128, width: 90 }, 1, { left: 100, top: 134, width: 180, height: 48 }],
    ['at most 320 high', { left: 100, top: 100, bottom: 138, width: 240 }, 20, { left: 100, top: 144, width: 240, height: 320 }],
    ['exactly fitting below', { left: 100, top: 800, bottom: 838, width: 200 }, 1, { left: 100, top: 844, width: 200, height: 48 }],
    ['above when one pixel short', { left: 100, top: 800, bottom: 839, width: 200 }, 1, { left: 100, top: 746, width: 200, height: 48 }],
    ['above but not past the top margin', { left: 100, top: 200, bottom: 800, width: 200 }, 20, { left: 100, top: 8, width: 200, height: 320 }],
    ['pulled in from the right edge', { left: 1200, top: 100, bottom: 138, width: 60 }, 2, { left: 1092, top: 144, width: 180, height: 84 }],
    ['kept off the left edge', { left: 2, top: 100, bottom: 138, width: 100 }, 2, { left: 8, top: 144, width: 180, height: 84 }],
  ])('%s', (_, button, count, expected) => {
    expect(placeList(button, viewport, count)).toEqual(expected);
  });
});

const options: DropdownOption[] = [
  { value: 'a', label: 'A', disabled: true },
  { value: 'b', label: 'B' },
  { value: 'c', label: 'C', disabled: true },
  { value: 'd', label: 'D' },
  { value: 'e', label: 'E' },
];

describe('focusIndexAfterKey', () => {
  it.each([
    ['ArrowDown', 1, 3],
    ['ArrowDown', 3, 4],
    ['ArrowDown', 4, 1],
    ['ArrowUp', 3, 1],
    ['ArrowUp', 1, 4],
    ['ArrowUp', 0, 4],
    ['Home', 4, 1],
    ['End', 1, 4],
    ['Enter', 1, null],
  ])('%s from %i', (key, current, expected) => {
    expect(focusIndexAfterKey(options, current, key)).toBe(expected);
  });

  it('moves nowhere when every option is disabled', () => {
    expect(focusIndexAfterKey([{ value: 'x', label: 'X', disabled: true }], 0, 'ArrowDown')).toBeNull();
  });
});

describe('initialFocusIndex', () => {
  it.each([
    ['the chosen option', 'd', 3],
    ['the first enabled option without a choice', 'zz', 1],
  ])('%s', (_, value, expected) => {
    expect(initialFocusIndex(options, value)).toBe(expected);
  });

  it('finds nothing in an empty list', () => {
    expect(initialFocusIndex([], '')).toBe(-1);
  });
});

describe('isOpenKey', () => {
  it.each([
    ['ArrowDown', true],
    ['ArrowUp', true],
    ['Enter', true],
    [' ', true],
    ['Escape', false],
    ['Tab', false],
  ])('%s', (key, expected) => {
    expect(isOpenKey(key)).toBe(expected);
  });
});

describe('isHeldChoiceKey', () => {
  it.each([
    ['Enter', false, false],
    ['Enter', true, true],
    [' ', true, true],
    [' ', false, false],
    ['ArrowDown', true, false],
    ['ArrowUp', true, false],
  ])('%j, auto-repeated: %s', (key, autoRepeat, ignored) => {
    expect(isHeldChoiceKey(key, autoRepeat)).toBe(ignored);
  });
});
