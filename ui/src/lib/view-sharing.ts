// Views are immutable and shared: a new view keeps every part of the old one
// that did not change, so that the page redraws only what changed. The page
// bridge already hands out the same objects for the parts of a reply that did
// not change; these rules keep that sharing across the page's own merges of
// replies of different commands into one view.

/** Equality of JSON values by content; shared parts are equal at once. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a)) {
    return Array.isArray(b) && a.length === b.length && a.every((element, i) => sameValue(element, b[i]));
  }
  if (Array.isArray(b)) return false;
  const aMembers = Object.keys(a);
  if (aMembers.length !== Object.keys(b).length) return false;
  return aMembers.every(
    (name) => Object.hasOwn(b, name) && sameValue((a as Record<string, unknown>)[name], (b as Record<string, unknown>)[name]),
  );
}

/**
 * Equality of two recorder states apart from their "snapshot_sequence": every
 * reply carries a higher sequence, so only the rest tells whether the
 * recorder's state changed.
 */
export function sameRecorderState(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  const { snapshot_sequence: _a, ...restOfA } = a as Record<string, unknown>;
  const { snapshot_sequence: _b, ...restOfB } = b as Record<string, unknown>;
  return sameValue(restOfA, restOfB);
}

/** How each member of a view is compared: by content, except as `rules` say. */
export type MemberRules = Readonly<Record<string, (a: unknown, b: unknown) => boolean>>;

/**
 * `next`, with every member that equals the one `previous` has taken from
 * `previous`; `previous` itself when they have the same members and all are
 * equal. A new view is frozen.
 */
export function keepUnchanged<T extends object>(previous: T, next: T, rules: MemberRules = {}): T {
  if (previous === next) return previous;
  const before = previous as Record<string, unknown>;
  const after = next as Record<string, unknown>;
  const names = Object.keys(after);
  let changed = names.length !== Object.keys(before).length;
  const merged: Record<string, unknown> = {};
  for (const name of names) {
    const same = rules[name] ?? sameValue;
    if (Object.hasOwn(before, name) && same(before[name], after[name])) {
      merged[name] = before[name];
    } else {
      merged[name] = after[name];
      changed = true;
    }
  }
  return changed ? (Object.freeze(merged) as T) : previous;
}

/** Freezes the value and everything in it, so that a change fails loudly. */
export function deepFreeze<T>(value: T): T {
  if (typeof value !== 'object' || value === null || Object.isFrozen(value)) return value;
  Object.freeze(value);
  for (const member of Array.isArray(value) ? value : Object.values(value)) deepFreeze(member);
  return value;
}
