// Where the library's floating parts open: the category popover beside its
// chip and the row menu beside its button or at the pointer, always inside
// the window.

export interface Box {
  readonly left: number;
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
}

export interface Viewport {
  readonly width: number;
  readonly height: number;
}

export interface Placement {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly height: number;
}

const MARGIN = 8;

export const CATEGORY_POPOVER_WIDTH = 240;

const CATEGORY_POPOVER_MAX_HEIGHT = 360;

/** The height that placing the popover reckons with: the title, "uncategorized", each category and the manager link; at most 360. */
export function categoryPopoverHeight(categoryCount: number): number {
  return Math.min(CATEGORY_POPOVER_MAX_HEIGHT, 64 + categoryCount * 40 + 48);
}

/**
 * To the right of the chip when the window has room for it, else below the chip.
 * Its height is the most it may take from its top (360, or less in a low window):
 * its options set how tall it is, since the reckoned height runs a few pixels
 * short of them with no category or one, and a box held to that would scroll.
 */
export function placeCategoryPopover(chip: Box, viewport: Viewport, categoryCount: number): Placement {
  const width = CATEGORY_POPOVER_WIDTH;
  const lowest = viewport.height - categoryPopoverHeight(categoryCount) - MARGIN;
  const beside = chip.right + MARGIN + width <= viewport.width;
  const left = beside ? chip.right + MARGIN : Math.max(MARGIN, chip.left);
  const top = Math.max(MARGIN, beside ? Math.min(chip.top - 6, lowest) : Math.min(chip.bottom + 6, lowest));
  const height = Math.min(CATEGORY_POPOVER_MAX_HEIGHT, viewport.height - top - MARGIN);
  return { left, top, width, height };
}

export const ROW_MENU_WIDTH = 220;

/** The Trash view's menu holds Restore only. */
export function rowMenuHeight(trash: boolean): number {
  return trash ? 60 : 230;
}

export interface Point {
  readonly x: number;
  readonly y: number;
}

/** At the pointer when a pointer opened it, else beside the "more" button (or under it near the right edge). */
export function placeRowMenu(anchor: { pointer: Point } | { button: Box }, viewport: Viewport, trash: boolean): Placement {
  const width = ROW_MENU_WIDTH;
  const height = rowMenuHeight(trash);
  let left: number;
  let top: number;
  if ('pointer' in anchor) {
    ({ x: left, y: top } = anchor.pointer);
  } else if (anchor.button.right + MARGIN + width <= viewport.width - MARGIN) {
    left = anchor.button.right + MARGIN;
    top = anchor.button.top - 6;
  } else {
    left = anchor.button.right - width;
    top = anchor.button.bottom + 6;
  }
  return {
    left: Math.max(MARGIN, Math.min(left, viewport.width - width - MARGIN)),
    top: Math.max(MARGIN, Math.min(top, viewport.height - height - MARGIN)),
    width,
    height,
  };
}
