import { describe, expect, it } from 'vitest';
import { aMemo } from '$lib/testing/views';
import type { Memo } from '$lib/view-model';
import { memoToLoad } from './memo-choice';

const first = aMemo({ id: 'first' });
const second = aMemo({ id: 'second' });

describe('the memo the editor loads', () => {
  it.each<[string, Memo[], string | null, string, Memo | 'empty' | null]>([
    ['no memos', [], null, '', 'empty'],
    ['the edited memo was deleted, none left', [], null, 'gone', 'empty'],
    ['nothing edited: the selected memo', [first, second], 'second', '', second],
    ['nothing edited, none selected: the first', [first, second], null, '', first],
    ['the selected memo is gone: the first', [first, second], 'gone', '', first],
    ['the edited memo exists: kept', [first, second], 'first', 'second', null],
    ['the edited memo was deleted: the selected one', [first, second], 'second', 'gone', second],
  ])('%s', (_, memos, selected, editing, loaded) => {
    expect(memoToLoad(memos, selected, editing)).toBe(loaded);
  });
});
