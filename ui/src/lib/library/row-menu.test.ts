import { describe, expect, it } from 'vitest';
import { aTake } from '$lib/testing/views';
import { menuFocusAfterKey, menuGroups } from './row-menu';

const commands = (groups: ReturnType<typeof menuGroups>) => groups.map((group) => group.map((item) => item.command));

describe('menuGroups', () => {
  const plain = aTake({ id: 'a' });
  const ofSession = aTake({ id: 'b', session_id: 'session' });
  const open = { trash: false, assistantEnabled: true, locked: false };
  it.each([
    ['the Trash view: Restore only', plain, { ...open, trash: true }, [['restore']]],
    ['a take of a session in the Trash', ofSession, { ...open, trash: true }, [['restore']]],
    ['a take outside sessions', plain, open, [['play', 'reflection', 'rename'], ['download', 'openFolder'], ['delete']]],
    ['a session take while the assistant is on', ofSession, open, [['play', 'reflection', 'rename', 'edit'], ['download', 'openFolder'], ['delete']]],
    ['a session take while the assistant is off', ofSession, { ...open, assistantEnabled: false }, [['play', 'reflection', 'rename'], ['download', 'openFolder'], ['delete']]],
    ['locked: the reflection alone', ofSession, { ...open, locked: true }, [['reflection']]],
    ['locked in the Trash: nothing', plain, { ...open, trash: true, locked: true }, []],
  ])('%s', (_, take, context, expected) => {
    expect(commands(menuGroups(take, context))).toEqual(expected);
  });

  it('gives each item its icon and text; Move to trash is the danger', () => {
    const items = menuGroups(aTake({ id: 'b', session_id: 's' }), open).flat();
    expect(items.map(({ icon, label, danger }) => [icon, label, danger === true])).toEqual([
      ['play', 'play', false],
      ['bubble', 'reflection', false],
      ['edit', 'rename', false],
      ['sliders', 'edit', false],
      ['upload', 'download', false],
      ['folder', 'openFolder', false],
      ['trash', 'delete', true],
    ]);
    expect(menuGroups(aTake({ id: 'a' }), { ...open, trash: true }).flat()).toEqual([{ command: 'restore', icon: 'retry', label: 'restore' }]);
  });
});

describe('menuFocusAfterKey', () => {
  it.each([
    ['ArrowDown', 0, 1],
    ['ArrowDown', 6, 0],
    ['ArrowUp', 0, 6],
    ['ArrowUp', 3, 2],
    ['ArrowDown', -1, 0],
    ['ArrowUp', -1, 6],
    ['Home', 3, null],
    ['Enter', 3, null],
  ])('%s from %i', (key, current, expected) => {
    expect(menuFocusAfterKey(7, current, key)).toBe(expected);
  });

  it('wraps in a one-item menu and does nothing in an empty one', () => {
    expect(menuFocusAfterKey(1, 0, 'ArrowDown')).toBe(0);
    expect(menuFocusAfterKey(0, -1, 'ArrowDown')).toBeNull();
  });
});
