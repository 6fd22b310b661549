// The rules of the category manager: usage counts, names that clash, and what a rename sends.
import type { Take } from '$lib/view-model';

/** How many takes outside the Trash carry each category. */
export function usageCounts(recordings: readonly Take[]): ReadonlyMap<string, number> {
  const counts = new Map<string, number>();
  for (const take of recordings) {
    if (take.deleted_at != null || take.category == null) continue;
    counts.set(take.category, (counts.get(take.category) ?? 0) + 1);
  }
  return counts;
}

/** Whether `name` equals, without regard to letter case, a category other than `except`. */
export function clashesWithCategory(names: readonly string[], name: string, except?: string): boolean {
  const wanted = name.toLowerCase();
  return names.some((other) => other !== except && other.toLowerCase() === wanted);
}

export type RenameOutcome = { kind: 'nothing' } | { kind: 'exists' } | { kind: 'send'; newName: string };

/** What committing a rename of `oldName` to `text` does. */
export function renameOutcome(names: readonly string[], oldName: string, text: string, cancelled: boolean): RenameOutcome {
  const newName = text.trim();
  if (cancelled || newName === '' || newName === oldName) return { kind: 'nothing' };
  if (clashesWithCategory(names, newName, oldName)) return { kind: 'exists' };
  return { kind: 'send', newName };
}

export type AddOutcome = { kind: 'nothing' } | { kind: 'exists' } | { kind: 'send'; name: string };

/** What the add form does with the typed name. */
export function addOutcome(names: readonly string[], text: string): AddOutcome {
  const name = text.trim();
  if (name === '') return { kind: 'nothing' };
  if (clashesWithCategory(names, name)) return { kind: 'exists' };
  return { kind: 'send', name };
}

/** The colours a category can take, in the order of the swatches. */
export const SWATCH_COLOURS = ['graphite', 'blue', 'mint', 'violet', 'orange', 'pink'] as const;

/** The swatch of a stored colour name: an unknown one is graphite. */
export function swatchOf(colour: string): string {
  return (SWATCH_COLOURS as readonly string[]).includes(colour) ? colour : 'graphite';
}
