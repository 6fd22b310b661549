// A row's tag input: which tags a typed text adds, and what its keys do.

/** A take holds at most this many tags. */
export const MAX_TAGS = 12;

/** Tags are typed apart with an ASCII, a fullwidth or an ideographic comma. */
const SEPARATORS = /[,，、]/;

/** The tags of a typed text: each piece trimmed, one leading "#" dropped, empty pieces and repeats left out. */
export function parseTags(text: string): string[] {
  const tags = text
    .split(SEPARATORS)
    .map((piece) => piece.trim())
    .map((piece) => (piece.startsWith('#') ? piece.slice(1) : piece))
    .filter((tag) => tag !== '');
  return [...new Set(tags)];
}

export type TagAddition = { kind: 'nothing' } | { kind: 'tooMany' } | { kind: 'add'; tags: string[] };

/** What adding `text` to a take with `existing` tags asks for: nothing, too many tags, or the new tags. */
export function tagAddition(existing: readonly string[], text: string): TagAddition {
  const tags = parseTags(text).filter((tag) => !existing.includes(tag));
  if (tags.length === 0) return { kind: 'nothing' };
  if (existing.length + tags.length > MAX_TAGS) return { kind: 'tooMany' };
  return { kind: 'add', tags };
}

/**
 * What a key in the tag input does:
 * "add" the typed text; "arm" the take's last tag; "remove" the armed tag;
 * "disarm"; "leave" the input, its text discarded; or nothing of its own.
 */
export type TagKeyEffect = 'add' | 'arm' | 'remove' | 'disarm' | 'leave' | 'none';

export interface TagKeyState {
  /** The input's text. */
  readonly text: string;
  /** The take's tags. */
  readonly tags: readonly string[];
  /** The take's armed tag, or null. */
  readonly armed: string | null;
}

export interface TagKeyOutcome {
  readonly effect: TagKeyEffect;
  /** The key's own action (typing, deleting) does not happen. */
  readonly preventDefault: boolean;
}

const pass = (effect: TagKeyEffect): TagKeyOutcome => ({ effect, preventDefault: false });
const take = (effect: TagKeyEffect): TagKeyOutcome => ({ effect, preventDefault: true });

/** How a key came: `composing` while an input method composes text, `repeat` when it is a held key's auto-repeat. */
export interface TagKeyPress {
  readonly key: string;
  readonly composing: boolean;
  readonly repeat: boolean;
}

/**
 * Keys pressed while an input method composes text belong to the composition.
 * Arming and removing a tag take a press each: a held Backspace that has
 * emptied the input goes on without touching the tags.
 */
export function tagKeyOutcome({ key, composing, repeat }: TagKeyPress, state: TagKeyState): TagKeyOutcome {
  if (composing) return pass('none');
  if (key === 'Enter' || key === ',') return take('add');
  if (key === 'Backspace' && state.text === '' && state.tags.length > 0) {
    if (repeat) return take('none');
    return take(state.armed !== null && state.armed === state.tags[state.tags.length - 1] ? 'remove' : 'arm');
  }
  if (key === 'Escape') return pass(state.armed !== null ? 'disarm' : 'leave');
  if (key === 'Delete' || [...key].length === 1) return pass(state.armed !== null ? 'disarm' : 'none');
  return pass('none');
}
