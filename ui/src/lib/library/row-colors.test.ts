import { describe, expect, it } from 'vitest';
import { categoryColor, tagColor } from './row-colors';

const categories = { Speech: 'blue', Songs: 'plaid' };
const tagColors = { warmup: 'mint', odd: 'plaid' };

describe('row colours', () => {
  it.each([
    ['Speech', '#007aff'],
    ['Songs', '#8a8a8a'],
    ['Removed', '#8a8a8a'],
    [null, '#8a8a8a'],
    ['toString', '#8a8a8a'],
  ])('the category %s', (category, colour) => {
    expect(categoryColor(category, categories)).toBe(colour);
  });

  it.each([
    ['warmup', '#00a68b'],
    ['odd', null],
    ['plain', null],
    ['constructor', null],
  ])('the tag %s', (tag, colour) => {
    expect(tagColor(tag, tagColors)).toBe(colour);
  });
});
