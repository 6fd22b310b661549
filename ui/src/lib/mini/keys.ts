// Keys of the mini page: the big record button's, and the others.
import type { BigButton } from './mini-view';

const WINDOW_MOVES: Readonly<Record<string, string>> = {
  ArrowLeft: 'left',
  ArrowRight: 'right',
  ArrowUp: 'up',
  ArrowDown: 'down',
};

/** The "floating_window" action of an arrow key on the brand button, if any. */
export function windowMoveFor(key: string): string | undefined {
  return Object.hasOwn(WINDOW_MOVES, key) ? WINDOW_MOVES[key] : undefined;
}

interface ElementLike {
  closest?(selector: string): unknown;
}

function isInside(target: EventTarget | null, selector: string): boolean {
  const element = target as ElementLike | null;
  if (typeof element?.closest !== 'function') return false;
  return element.closest(selector) !== null;
}

/** Space on these keeps its own meaning (pressing the button, typing). */
export function isTextEntryOrButton(target: EventTarget | null): boolean {
  return isInside(target, 'button, input, textarea, select, [contenteditable=""], [contenteditable="true"]');
}

/**
 * A button of the window pressed with the pointer takes no focus, as a native
 * toolbar's buttons do not, so that Space stays the window's record key after
 * a click; only the keyboard puts the focus on a button here.
 */
export function pointerTakesNoFocus(target: EventTarget | null): boolean {
  return isInside(target, 'button');
}

/**
 * What Space or Enter pressed on the big record button does before the
 * button's own click: in Hold & Loop the record button holds a take while the
 * key is down ("press"); otherwise its click acts. An auto-repeat never acts,
 * and never clicks it ("swallow"): Enter clicks a button on every repeat.
 */
export type RecordButtonKey = 'pass' | 'swallow' | 'press';

export function recordButtonKey(key: string, autoRepeat: boolean, role: BigButton['role'], holdMode: boolean): RecordButtonKey {
  if (key !== ' ' && key !== 'Enter') return 'pass';
  if (autoRepeat) return 'swallow';
  return role === 'record' && holdMode ? 'press' : 'pass';
}
