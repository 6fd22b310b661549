import { describe, expect, it } from 'vitest';
import { isTextEntryOrButton, windowMoveFor } from './keys';

describe('windowMoveFor', () => {
  it.each([
    ['ArrowLeft', 'left'],
    ['ArrowRight', 'right'],
    ['ArrowUp', 'up'],
    ['ArrowDown', 'down'],
    ['Enter', undefined],
    ['toString', undefined],
  ])('%s moves %s', (key, move) => {
    expect(windowMoveFor(key)).toBe(move);
  });
});

describe('isTextEntryOrButton', () => {
  it.each([
    { name: 'no target', target: null, expected: false },
    { name: 'the window', target: {}, expected: false },
    { name: 'an element inside a button', target: { closest: () => ({}) }, expected: true },
    { name: 'an element outside any control', target: { closest: () => null }, expected: false },
  ])('$name', ({ target, expected }) => {
    expect(isTextEntryOrButton(target as EventTarget | null)).toBe(expected);
  });
});
