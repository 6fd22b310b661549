// What a library row asks of its panel. The panel hands every row the same
// object, so that a row's inputs change only when its own take or state does.
import type { Take } from '$lib/view-model';
import type { Box, Point } from './placement';

/** Where a row's menu opens: at the pointer, or beside the row's "more" button. */
export type MenuAnchor = { pointer: Point } | { button: Box };

export interface RowHandlers {
  /** A click on the name: the take alone, or toggled with Ctrl or Cmd. */
  select(id: string, toggle: boolean): void;
  /** The selection gutter's checkbox. */
  toggle(id: string): void;
  startRename(id: string): void;
  commitRename(id: string, text: string): void;
  cancelRename(): void;
  /** The category chip; a second press on the same chip closes the popover. */
  openCategory(id: string, chip: Box): void;
  /** `toggle`: the "more" button's click, which closes the take's open menu instead. */
  openMenu(id: string, anchor: MenuAnchor, toggle: boolean): void;
  play(id: string): void;
  reflect(id: string): void;
  /** The text typed into a take's tag input, kept while its row is not drawn. */
  tagText(id: string): string;
  setTagText(id: string, text: string): void;
  addTags(take: Take, text: string): void;
  removeTag(take: Take, tag: string): void;
  restore(id: string): void;
}
