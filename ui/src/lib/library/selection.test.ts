import { describe, expect, it } from 'vitest';
import { clickSelection, toggled } from './selection';

describe('the selection', () => {
  it.each([
    ['a click selects the take alone', ['a', 'b'], 'c', false, ['c']],
    ['a click on a selected take keeps it alone', ['a', 'b'], 'a', false, ['a']],
    ['Ctrl-click adds', ['a'], 'b', true, ['a', 'b']],
    ['Ctrl-click removes', ['a', 'b'], 'a', true, ['b']],
    ['Ctrl-click on the only one empties it', ['a'], 'a', true, []],
  ])('%s', (_, selected, id, toggle, expected) => {
    expect(clickSelection(selected, id, toggle)).toEqual(expected);
  });

  it('never changes the list it was given', () => {
    const selected = Object.freeze(['a']);
    expect(toggled(selected, 'b')).toEqual(['a', 'b']);
    expect(toggled(selected, 'a')).toEqual([]);
    expect(selected).toEqual(['a']);
  });
});
