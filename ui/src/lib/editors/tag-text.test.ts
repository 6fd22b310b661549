import { describe, expect, it } from 'vitest';
import { distinctTags, splitTags } from './tag-text';

describe('tags fields', () => {
  it.each<[string, string, string[], string[]]>([
    ['empty', '', [], []],
    ['blanks and commas only', ' , ,, ', [], []],
    ['one tag, trimmed', '  warm up  ', ['warm up'], ['warm up']],
    ['a repeat', 'a, a, b', ['a', 'a', 'b'], ['a', 'b']],
    ['the first occurrence keeps its place', 'b,a,b', ['b', 'a', 'b'], ['b', 'a']],
    ['only commas separate', 'a; b c,d', ['a; b c', 'd'], ['a; b c', 'd']],
    ['a trailing comma', 'vowels,', ['vowels'], ['vowels']],
    ['letter case counts', 'Tone, tone', ['Tone', 'tone'], ['Tone', 'tone']],
  ])('%s', (_, text, split, distinct) => {
    expect(splitTags(text)).toEqual(split);
    expect(distinctTags(text)).toEqual(distinct);
  });
});
