import { describe, expect, it } from 'vitest';
import { isTextEntryOrButton, recordButtonKey, windowMoveFor } from './keys';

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

describe('recordButtonKey', () => {
  it.each([
    { name: 'Enter in Hold & Loop holds a take', key: 'Enter', repeat: false, role: 'record', hold: true, expected: 'press' },
    { name: 'Space in Hold & Loop holds a take', key: ' ', repeat: false, role: 'record', hold: true, expected: 'press' },
    { name: "Enter's auto-repeat in Hold & Loop", key: 'Enter', repeat: true, role: 'record', hold: true, expected: 'swallow' },
    { name: 'Enter in Continuous: the click toggles', key: 'Enter', repeat: false, role: 'record', hold: false, expected: 'pass' },
    { name: "Enter's auto-repeat in Continuous would toggle again", key: 'Enter', repeat: true, role: 'record', hold: false, expected: 'swallow' },
    { name: "Space's auto-repeat in Continuous", key: ' ', repeat: true, role: 'record', hold: false, expected: 'swallow' },
    { name: 'Enter on Finish: the click finishes', key: 'Enter', repeat: false, role: 'finish', hold: true, expected: 'pass' },
    { name: "Enter's auto-repeat on Finish would start a take", key: 'Enter', repeat: true, role: 'finish', hold: false, expected: 'swallow' },
    { name: 'another key', key: 'a', repeat: true, role: 'record', hold: true, expected: 'pass' },
  ] as const)('$name', ({ key, repeat, role, hold, expected }) => {
    expect(recordButtonKey(key, repeat, role, hold)).toBe(expected);
  });
});
