import { describe, expect, it } from 'vitest';
import { aTake } from '$lib/testing/views';
import { renameRequest } from './heading-rename';

const recordings = [
  aTake({ id: 'a', title: 'Greeting' }),
  aTake({ id: 'u', title: '' }),
  aTake({ id: 'x', title: 'Old', deleted_at: 1 }),
];
const edit = (takeId: string, text: string, cancelled = false) => ({ takeId, text, cancelled });

describe('renameRequest', () => {
  it.each([
    ['a new title', edit('a', 'Hello'), { take_id: 'a', title: 'Hello' }],
    ['a new title, trimmed', edit('a', '  Hello there \n'), { take_id: 'a', title: 'Hello there' }],
    ['a first title for an untitled take', edit('u', 'Named'), { take_id: 'u', title: 'Named' }],
    ['a take in the Trash, which still exists', edit('x', 'New'), { take_id: 'x', title: 'New' }],
    ['a cancelled edit', edit('a', 'Hello', true), null],
    ['the same title', edit('a', 'Greeting'), null],
    ['the same title with spaces around it', edit('a', ' Greeting  '), null],
    ['an empty text', edit('a', ''), null],
    ['only white space', edit('a', '   '), null],
    ['only white space for an untitled take', edit('u', ' '), null],
    ['a take that is gone', edit('gone', 'Hello'), null],
  ])('%s', (_, current, expected) => {
    expect(renameRequest(current, recordings)).toEqual(expected);
  });
});
