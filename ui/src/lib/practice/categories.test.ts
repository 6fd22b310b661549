import { describe, expect, it } from 'vitest';
import { PreviewSnapshot } from '$lib/commands';
import { CategoryPalette, categoryOptions, paletteColor } from './categories';

const t = (key: string) => `<${key}>`;

describe('paletteColor', () => {
  it.each([
    ['blue', '#007aff'],
    ['mint', '#00a68b'],
    ['violet', '#af52de'],
    ['orange', '#ff9500'],
    ['pink', '#ff2d55'],
    ['graphite', '#8a8a8a'],
    ['red', '#8a8a8a'],
    ['constructor', '#8a8a8a'],
    [undefined, '#8a8a8a'],
    [null, '#8a8a8a'],
  ])('%s', (name, colour) => {
    expect(paletteColor(name)).toBe(colour);
  });
});

describe('categoryOptions', () => {
  const v = { ...PreviewSnapshot, categories: { Speech: 'blue', Songs: 'unknown', Drills: 'pink' } };

  it('lists "uncategorized" and then the categories in their order', () => {
    expect(categoryOptions(v, t)).toEqual([
      { value: '', label: '<uncategorized>', color: CategoryPalette.graphite },
      { value: 'Speech', label: 'Speech', color: '#007aff' },
      { value: 'Songs', label: 'Songs', color: '#8a8a8a' },
      { value: 'Drills', label: 'Drills', color: '#ff2d55' },
    ]);
  });

  it('starts with "any" when asked and takes the value of "none"', () => {
    const options = categoryOptions(v, t, true, '__none__');
    expect(options.slice(0, 2)).toEqual([
      { value: '', label: '<any>' },
      { value: '__none__', label: '<uncategorized>', color: '#8a8a8a' },
    ]);
    expect(options).toHaveLength(5);
  });
});
