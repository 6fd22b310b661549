import { describe, expect, it } from 'vitest';
import { categoryPopoverHeight, placeCategoryPopover, placeRowMenu, type Box } from './placement';

const viewport = { width: 1280, height: 900 };
const box = (left: number, top: number, width = 100, height = 26): Box => ({ left, top, right: left + width, bottom: top + height });

describe('the category popover', () => {
  it.each([
    [0, 112],
    [2, 192],
    [6, 352],
    [7, 360],
    [30, 360],
  ])('with %i categories is %i high', (count, height) => {
    expect(categoryPopoverHeight(count)).toBe(height);
  });

  // Its height is the most it may take: 360, or the room down to 8 above the window's bottom.
  it.each([
    ['to the right of the chip', box(40, 200), 2, { left: 148, top: 194, height: 360 }],
    ['to the right, exactly fitting', box(932, 200), 2, { left: 1040, top: 194, height: 360 }],
    ['below when one pixel short on the right', box(933, 200), 2, { left: 933, top: 232, height: 360 }],
    ['to the right, lifted off the bottom', box(40, 850), 2, { left: 148, top: 900 - 192 - 8, height: 192 }],
    ['below, lifted off the bottom', box(1200, 850, 60), 2, { left: 1200, top: 900 - 192 - 8, height: 192 }],
    ['to the right, kept off the top', box(40, 4), 2, { left: 148, top: 8, height: 360 }],
    ['below, at least 8 from the left', box(4, 100, 1200), 0, { left: 8, top: 132, height: 360 }],
  ])('%s', (_, chip, count, expected) => {
    expect(placeCategoryPopover(chip, viewport, count)).toEqual({ ...expected, width: 240 });
  });

  it('keeps its top at 8 in a window lower than the popover, and its bottom 8 inside', () => {
    expect(placeCategoryPopover(box(40, 50), { width: 1280, height: 200 }, 6)).toMatchObject({ top: 8, height: 184 });
  });
});

describe('the row menu', () => {
  const button = (left: number, top: number) => box(left, top, 32, 32);
  it.each([
    ['beside the button', { button: button(300, 100) }, false, { left: 340, top: 94 }],
    ['beside the button, exactly fitting', { button: button(1012, 100) }, false, { left: 1052, top: 94 }],
    ['under the button near the right edge', { button: button(1013, 100) }, false, { left: 825, top: 138 }],
    ['at the pointer', { pointer: { x: 500, y: 300 } }, false, { left: 500, top: 300 }],
    ['at the pointer, pulled in from the right', { pointer: { x: 1200, y: 300 } }, false, { left: 1052, top: 300 }],
    ['at the pointer, lifted off the bottom', { pointer: { x: 500, y: 800 } }, false, { left: 500, top: 662 }],
    ['the Trash menu at the bottom is lower', { pointer: { x: 500, y: 880 } }, true, { left: 500, top: 832 }],
    ['beside the button, kept off the top', { button: button(300, 2) }, false, { left: 340, top: 8 }],
    ['under a button that reaches the right edge', { button: box(10, 100, 1260, 32) }, false, { left: 1050, top: 138 }],
    ['at the pointer, kept off the left', { pointer: { x: 2, y: 2 } }, true, { left: 8, top: 8 }],
  ])('%s', (_, anchor, trash, expected) => {
    expect(placeRowMenu(anchor, viewport, trash)).toEqual({ ...expected, width: 220, height: trash ? 60 : 230 });
  });

  it('stays at 8 from the left in a window narrower than the menu', () => {
    expect(placeRowMenu({ pointer: { x: 100, y: 10 } }, { width: 200, height: 900 }, false).left).toBe(8);
  });
});
