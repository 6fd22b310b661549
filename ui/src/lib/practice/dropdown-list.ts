// The arithmetic of the drop-down list: where it opens and how focus moves in it.

export interface DropdownOption {
  value: string;
  label: string;
  color?: string;
  disabled?: boolean;
}

export interface ButtonBox {
  left: number;
  top: number;
  bottom: number;
  width: number;
}

export interface Viewport {
  width: number;
  height: number;
}

export interface ListPlacement {
  left: number;
  top: number;
  width: number;
  height: number;
}

const MIN_WIDTH = 180;
const MAX_HEIGHT = 320;
const OPTION_HEIGHT = 36;
const LIST_PADDING = 12;
const GAP = 6;
const MARGIN = 8;

/** Below the button when it fits above the window's bottom margin, else above it; never past the sides. */
export function placeList(button: ButtonBox, viewport: Viewport, optionCount: number): ListPlacement {
  const width = Math.max(button.width, MIN_WIDTH);
  const height = Math.min(MAX_HEIGHT, optionCount * OPTION_HEIGHT + LIST_PADDING);
  const below = button.bottom + GAP + height <= viewport.height - MARGIN;
  const top = below ? button.bottom + GAP : Math.max(MARGIN, button.top - GAP - height);
  const left = Math.max(MARGIN, Math.min(button.left, viewport.width - width - MARGIN));
  return { left, top, width, height };
}

export function isOpenKey(key: string): boolean {
  return key === 'ArrowDown' || key === 'ArrowUp' || key === 'Enter' || key === ' ';
}

/**
 * Whether a held Enter or Space is to be ignored: its first press opens the
 * list or chooses the option, its auto-repeats neither open the list again nor
 * choose the option under them (Enter clicks a button at each repeat). Held
 * arrows go on moving through the list.
 */
export function isHeldChoiceKey(key: string, autoRepeat: boolean): boolean {
  return autoRepeat && (key === 'Enter' || key === ' ');
}

function enabledIndexes(options: readonly DropdownOption[]): number[] {
  return options.flatMap((option, index) => (option.disabled ? [] : [index]));
}

/** The option that takes focus when the list opens: the chosen one, else the first enabled one. */
export function initialFocusIndex(options: readonly DropdownOption[], value: string): number {
  const chosen = options.findIndex((option) => option.value === value);
  if (chosen >= 0) return chosen;
  return enabledIndexes(options)[0] ?? -1;
}

/** Where a key moves the focus among the enabled options (wrapping), or null when the key does not move it. */
export function focusIndexAfterKey(options: readonly DropdownOption[], current: number, key: string): number | null {
  const enabled = enabledIndexes(options);
  if (enabled.length === 0) return null;
  if (key === 'Home') return enabled[0];
  if (key === 'End') return enabled[enabled.length - 1];
  if (key === 'ArrowDown') return enabled.find((index) => index > current) ?? enabled[0];
  if (key === 'ArrowUp') return [...enabled].reverse().find((index) => index < current) ?? enabled[enabled.length - 1];
  return null;
}

export function chosenOption(options: readonly DropdownOption[], value: string): DropdownOption | undefined {
  return options.find((option) => option.value === value);
}
