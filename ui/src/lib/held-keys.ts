// Which key presses are a held key's auto-repeat, as this page saw the keys.
//
// The web engine marks a key press as repeated when, as far as it knows, the
// key has not been let go since its last press. A key let go while another
// window had the focus never reached the engine as released, so its next press
// here comes marked as a repeat although the user pressed it anew. A press
// therefore counts as an auto-repeat only when the engine marks it so and this
// page saw that key go down, and neither come up nor the window lose the focus
// since.
import { getContext, onDestroy, setContext } from 'svelte';

/** The part of a key event the tracking reads (so that tables need no DOM). */
export interface KeyStroke {
  readonly code: string;
  readonly key: string;
  readonly repeat: boolean;
}

// Keys by their place on the keyboard; events made without one (by a script) by their value.
const keyName = (stroke: KeyStroke) => stroke.code || stroke.key;

export class HeldKeys {
  #down = new Set<string>();
  #autoRepeats = new WeakSet<KeyStroke>();

  /** A key press reached the page; noted before any of the page's own handlers asks about it. */
  pressed(stroke: KeyStroke): void {
    const name = keyName(stroke);
    if (stroke.repeat && this.#down.has(name)) this.#autoRepeats.add(stroke);
    this.#down.add(name);
  }

  released(stroke: KeyStroke): void {
    this.#down.delete(keyName(stroke));
  }

  /** The window lost the focus: whatever is let go from now on, this page never hears of it. */
  focusLost(): void {
    this.#down.clear();
  }

  /** Whether the press is the auto-repeat of a key this page saw go down and still holds. */
  isAutoRepeat(stroke: KeyStroke): boolean {
    return this.#autoRepeats.has(stroke);
  }
}

const CONTEXT_KEY = Symbol('held keys');

/**
 * Tracks the keys of `window` for the component being set up and the
 * components inside it (heldKeys()), until it is destroyed. Call it first thing
 * in the page's setup: its listeners must come before any other of the window's
 * capturing key listeners, which may stop a key from going further.
 */
export function trackHeldKeys(window: Window): HeldKeys {
  const keys = new HeldKeys();
  const onKeydown = (event: KeyboardEvent) => keys.pressed(event);
  const onKeyup = (event: KeyboardEvent) => keys.released(event);
  // Focus events of the page's elements do not bubble: at the window, this is the window's own.
  const onBlur = () => keys.focusLost();
  window.addEventListener('keydown', onKeydown, true);
  window.addEventListener('keyup', onKeyup, true);
  window.addEventListener('blur', onBlur);
  onDestroy(() => {
    window.removeEventListener('keydown', onKeydown, true);
    window.removeEventListener('keyup', onKeyup, true);
    window.removeEventListener('blur', onBlur);
  });
  setContext(CONTEXT_KEY, keys);
  return keys;
}

/** The keys that the page around the component being set up tracks (trackHeldKeys). */
export function heldKeys(): HeldKeys {
  const keys = getContext<HeldKeys | undefined>(CONTEXT_KEY);
  if (!keys) throw new Error('heldKeys() needs a page that tracks its keys (trackHeldKeys)');
  return keys;
}
