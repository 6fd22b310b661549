import { describe, expect, it } from 'vitest';
import { aTake } from '$lib/testing/views';
import { selectionActions } from './selection-actions';

const recordings = [aTake({ id: 'a' }), aTake({ id: 'b' }), aTake({ id: 'gone', deleted_at: 1_700_000_000_000 })];
const none = { export: false, category: false, tags: false, background: false, compare: false };

describe('selectionActions', () => {
  it.each([
    ['nothing selected', [], false, none],
    ['one take', ['a'], false, { ...none, export: true, category: true, tags: true, background: true }],
    ['two takes', ['a', 'b'], false, { ...none, category: true, tags: true, compare: true }],
    ['one take while locked: the export alone', ['a'], true, { ...none, export: true }],
    ['two takes while locked', ['a', 'b'], true, none],
    ['a take in the Trash', ['gone'], false, none],
    ['two takes, one in the Trash', ['a', 'gone'], false, none],
    ['a take the view no longer holds', ['unknown'], false, none],
  ])('%s', (_, selected, locked, expected) => {
    expect(selectionActions(selected, recordings, locked)).toEqual(expected);
  });
});
