import { describe, expect, it } from 'vitest';
import { aTake, aView } from '$lib/testing/views';
import { batchUpdates, revisionsOf, type BatchChoice } from './batch-edit';

const v = aView({
  recordings: [aTake({ id: 'a', metadata_revision: 'ma' }), aTake({ id: 'b', metadata_revision: 'mb' }), aTake({ id: 'c' })],
});

describe('revisionsOf', () => {
  it('maps each selected take of the view to its metadata revision', () => {
    expect([...revisionsOf(v, ['b', 'gone', 'a'])]).toEqual([
      ['a', 'ma'],
      ['b', 'mb'],
    ]);
  });
});

describe('batchUpdates', () => {
  const revisions = revisionsOf(v, ['b', 'a', 'gone']);

  it.each<[string, BatchChoice, object]>([
    ['a category', { kind: 'category', category: 'Speech' }, { category: 'Speech' }],
    ['no category clears it', { kind: 'category', category: '' }, { category: null }],
    ['tags added, repeats kept', { kind: 'tags', tags: ' x, y ,x,, ' }, { tags: ['x', 'y', 'x'], tags_mode: 'add' }],
    ['empty tags', { kind: 'tags', tags: '' }, { tags: [], tags_mode: 'add' }],
  ])('%s, for every selected take in selection order', (_, choice, changed) => {
    expect(batchUpdates(['b', 'a', 'gone'], revisions, choice)).toEqual([
      { take_id: 'b', expected_revision: 'mb', ...changed },
      { take_id: 'a', expected_revision: 'ma', ...changed },
      { take_id: 'gone', ...changed },
    ]);
  });

  it('leaves out the revision of a take the view did not hold', () => {
    const [update] = batchUpdates(['gone'], revisions, { kind: 'category', category: '' });
    expect(Object.hasOwn(update, 'expected_revision')).toBe(false);
  });
});
