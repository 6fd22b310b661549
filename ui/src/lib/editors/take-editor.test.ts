import { describe, expect, it } from 'vitest';
import { aTake } from '$lib/testing/views';
import { editorFields, metadataUpdate, reflectionArguments, revisionAfterMetadata } from './take-editor';

const take = aTake({
  id: 't',
  title: 'Intro',
  category: 'Speech',
  tags: ['vowels', 'slow'],
  reflection: 'too fast',
  metadata_revision: 'm1',
  reflection_revision: 'r1',
});

describe('editorFields', () => {
  it('copies the editable values with the tags as one text', () => {
    expect(editorFields(take)).toEqual({
      title: 'Intro',
      category: 'Speech',
      tags: 'vowels, slow',
      reflection: 'too fast',
      metadataRevision: 'm1',
      reflectionRevision: 'r1',
    });
  });

  it.each([
    ['no category', { category: null }, { category: '' }],
    ['no tags', { tags: [] }, { tags: '' }],
    ['tags missing', { tags: null }, { tags: '' }],
  ])('%s', (_, changes, expected) => {
    expect(editorFields({ ...take, ...changes })).toMatchObject(expected);
  });
});

describe('metadataUpdate', () => {
  it.each<[string, string, string, string | null, string[]]>([
    ['tags replace the take\'s, each once', 'Speech', 'a, a, b', 'Speech', ['a', 'b']],
    ['an emptied tags field removes every tag', 'Speech', '  ', 'Speech', []],
    ['Uncategorized clears the category', '', 'x', null, ['x']],
  ])('%s', (_, category, tags, sentCategory, sentTags) => {
    expect(metadataUpdate('t', { ...editorFields(take), category, tags })).toEqual({
      take_id: 't',
      expected_revision: 'm1',
      category: sentCategory,
      tags: sentTags,
      tags_mode: 'replace',
    });
  });
});

describe('the second step', () => {
  it('carries the metadata revision answered by the first step', () => {
    const fields = editorFields(take);
    fields.metadataRevision = revisionAfterMetadata({ recordings: [{ metadata_revision: 'm2' }] }, fields);
    fields.title = 'Intro, again';
    expect(reflectionArguments('t', fields)).toEqual({
      take_id: 't',
      expected_revision: 'r1',
      expected_metadata_revision: 'm2',
      text: 'too fast',
      title: 'Intro, again',
    });
  });

  it('keeps the copied revision when the reply names no take', () => {
    expect(revisionAfterMetadata({ recordings: [] }, editorFields(take))).toBe('m1');
  });
});
