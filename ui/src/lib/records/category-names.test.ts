import { describe, expect, it } from 'vitest';
import { aTake } from '$lib/testing/views';
import { addOutcome, renameOutcome, swatchOf, usageCounts } from './category-names';

const names = ['Work', 'Vowels', 'Songs'];

describe('usage counts', () => {
  it('counts takes outside the Trash only', () => {
    const counts = usageCounts([
      aTake({ id: 'a', category: 'Work' }),
      aTake({ id: 'b', category: 'Work' }),
      aTake({ id: 'c', category: 'Work', deleted_at: 1 }),
      aTake({ id: 'd', category: 'Songs', deleted_at: 1 }),
      aTake({ id: 'e', category: null }),
    ]);
    expect(counts.get('Work')).toBe(2);
    expect(counts.get('Songs') ?? 0).toBe(0);
    expect(counts.get('Vowels') ?? 0).toBe(0);
  });
});

describe('renaming', () => {
  it.each<[string, string, boolean, ReturnType<typeof renameOutcome>]>([
    ['the same name', 'Work', false, { kind: 'nothing' }],
    ['the same name with blanks', '  Work ', false, { kind: 'nothing' }],
    ['an empty name', '   ', false, { kind: 'nothing' }],
    ['cancelled with Escape', 'Office', true, { kind: 'nothing' }],
    ['another category in other letters', 'vOWELS', false, { kind: 'exists' }],
    ['its own name in other letters', 'WORK', false, { kind: 'send', newName: 'WORK' }],
    ['a new name, trimmed', ' Office ', false, { kind: 'send', newName: 'Office' }],
  ])('%s', (_, text, cancelled, outcome) => {
    expect(renameOutcome(names, 'Work', text, cancelled)).toEqual(outcome);
  });
});

describe('adding', () => {
  it.each<[string, ReturnType<typeof addOutcome>]>([
    ['', { kind: 'nothing' }],
    ['  ', { kind: 'nothing' }],
    ['songs', { kind: 'exists' }],
    [' Breathing ', { kind: 'send', name: 'Breathing' }],
  ])('%j', (text, outcome) => {
    expect(addOutcome(names, text)).toEqual(outcome);
  });
});

describe('swatches', () => {
  it.each([
    ['mint', 'mint'],
    ['graphite', 'graphite'],
    ['teal', 'graphite'],
    ['', 'graphite'],
  ])('%j shows as %s', (colour, swatch) => {
    expect(swatchOf(colour)).toBe(swatch);
  });
});
