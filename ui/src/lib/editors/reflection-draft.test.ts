import { describe, expect, it } from 'vitest';
import { aTake } from '$lib/testing/views';
import { canSave, changedElsewhere, isSaveShortcut, loadedDraft } from './reflection-draft';

const take = aTake({ id: 't', reflection: 'steady', reflection_revision: 'r1' });

describe('the inspector draft', () => {
  it('loads the reflection as the text and the base', () => {
    expect(loadedDraft(take)).toEqual({ text: 'steady', base: 'steady', revision: 'r1' });
  });

  it.each<[string, string, boolean, boolean]>([
    ['unchanged', 'steady', false, false],
    ['edited', 'steady, then rushed', false, true],
    ['edited while a save is in flight', 'steady, then rushed', true, false],
    ['edited back to the loaded text', 'steady', false, false],
  ])('Save when %s', (_, text, saving, enabled) => {
    expect(canSave({ ...loadedDraft(take), text }, saving)).toBe(enabled);
  });

  it.each<[string, string, boolean]>([
    ['the same revision', 'r1', false],
    ['a revision saved elsewhere', 'r2', true],
  ])('conflict with %s', (_, revision, changed) => {
    expect(changedElsewhere({ ...take, reflection_revision: revision }, loadedDraft(take))).toBe(changed);
  });
});

describe('isSaveShortcut', () => {
  it.each([
    ['Enter', true, false, true],
    ['Enter', false, true, true],
    ['Enter', false, false, false],
    ['s', true, false, false],
  ])('%s with Ctrl %s, Cmd %s', (key, ctrlKey, metaKey, shortcut) => {
    expect(isSaveShortcut({ key, ctrlKey, metaKey })).toBe(shortcut);
  });
});
