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

/**
 * The Trash view offers Restore only. Edit (the session take editor) is
 * offered for takes of a session while the assistant's access is on.
 */
export function menuGroups(take: Take, trash: boolean, assistantEnabled: boolean): MenuGroups {
  if (trash) return [[item('restore', 'retry')]];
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
