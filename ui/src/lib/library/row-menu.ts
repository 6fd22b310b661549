// The items of a take's menu and how the arrow keys move through them.
import type { Take } from '$lib/view-model';

export type RowCommand = 'restore' | 'play' | 'reflection' | 'rename' | 'edit' | 'download' | 'openFolder' | 'delete';

export interface MenuItem {
  readonly command: RowCommand;
  readonly icon: string;
  /** The message key of its text. */
  readonly label: string;
  readonly danger?: boolean;
}

/** Items in groups; the menu draws a separator between two groups. */
export type MenuGroups = readonly (readonly MenuItem[])[];

const item = (command: RowCommand, icon: string, label: string = command): MenuItem => ({ command, icon, label });

/** Where the menu is open: the Trash view; the assistant's access on; the library locked by a recording or a shadowing run. */
export interface MenuContext {
  readonly trash: boolean;
  readonly assistantEnabled: boolean;
  readonly locked: boolean;
}

/**
 * The Trash view offers Restore only. Edit (the session take editor) is
 * offered for takes of a session while the assistant's access is on. While
 * the library is locked it changes nothing: a menu that was open when the
 * lock came offers the reflection alone (the row's own reflection button
 * stays enabled too), and nothing in the Trash view.
 */
export function menuGroups(take: Take, { trash, assistantEnabled, locked }: MenuContext): MenuGroups {
  if (trash) return locked ? [] : [[item('restore', 'retry')]];
  if (locked) return [[item('reflection', 'bubble')]];
  const first = [item('play', 'play'), item('reflection', 'bubble'), item('rename', 'edit')];
  if (take.session_id && assistantEnabled) first.push(item('edit', 'sliders'));
  return [
    first,
    [item('download', 'upload'), item('openFolder', 'folder')],
    [{ ...item('delete', 'trash'), danger: true }],
  ];
}

/** Where ArrowDown and ArrowUp move the focus among `count` items, wrapping; null for other keys. */
export function menuFocusAfterKey(count: number, current: number, key: string): number | null {
  if (count === 0) return null;
  if (key === 'ArrowDown') return current < 0 ? 0 : (current + 1) % count;
  if (key === 'ArrowUp') return current < 0 ? count - 1 : (current - 1 + count) % count;
  return null;
}
