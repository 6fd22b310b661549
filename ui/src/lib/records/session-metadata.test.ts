import { describe, expect, it } from 'vitest';
import { aPreset, aSession } from '$lib/testing/views';
import type { Preset } from '$lib/view-model';
import { metadataSummary, presetMatches, shownPresetSlot } from './session-metadata';

const t = (key: string) => `<${key}>`;
const session = aSession({ id: 's', recording_category: 'Work', recording_tags: ['a', 'b'] });
const work = aPreset({ slot: 1, category: 'Work', tags: ['a', 'b'] });
const twin = aPreset({ slot: 2, category: 'Work', tags: ['a', 'b'] });
const other = aPreset({ slot: 3, category: null, tags: [] });

describe('preset matching', () => {
  it.each<[string, Preset, boolean]>([
    ['same category and tags', work, true],
    ['tags in another order', aPreset({ slot: 1, category: 'Work', tags: ['b', 'a'] }), false],
    ['fewer tags', aPreset({ slot: 1, category: 'Work', tags: ['a'] }), false],
    ['another category', aPreset({ slot: 1, category: 'Songs', tags: ['a', 'b'] }), false],
    ['no category', other, false],
  ])('%s', (_, preset, matches) => {
    expect(presetMatches(preset, session)).toBe(matches);
  });

  it.each<[string, Preset[], string, string]>([
    ['the one match, none chosen', [work, other], '', '1'],
    ['two identical presets, none chosen: the placeholder', [work, twin, other], '', ''],
    ['two identical presets, one chosen', [work, twin, other], '2', '2'],
    ['the chosen one no longer matches: the one that does', [work, other], '3', '1'],
    ['no match', [other], '3', ''],
  ])('%s', (_, presets, chosen, shown) => {
    expect(shownPresetSlot(presets, session, chosen)).toBe(shown);
  });

  it('matches an uncategorized session without tags', () => {
    expect(shownPresetSlot([work, other], aSession({ id: 'x' }), '')).toBe('3');
  });
});

describe('compact summary', () => {
  it.each<[string, string | null, string[], string, string]>([
    ['category and tags', 'Work', ['a', 'b'], 'Work · #a · #b', 'Work · #a · #b'],
    ['no category, no tags', null, [], '<uncategorized>', '<uncategorized>'],
    ['tags only', null, ['x'], '<uncategorized> · #x', '<uncategorized> · #x'],
  ])('%s', (_, category, tags, text, tooltip) => {
    expect(metadataSummary({ recording_category: category, recording_tags: tags }, t)).toEqual({ text, tooltip });
  });
});
