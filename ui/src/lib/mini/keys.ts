// Keys of the mini page that are not the record keys.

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

/** Space on these keeps its own meaning (pressing the button, typing). */
export function isTextEntryOrButton(target: EventTarget | null): boolean {
  const element = target as ElementLike | null;
  if (typeof element?.closest !== 'function') return false;
  return element.closest('button, input, textarea, select, [contenteditable=""], [contenteditable="true"]') !== null;
}
