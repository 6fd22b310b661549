// The batch dialog's request: one update per selected take, each carrying the
// metadata revision the take had when the dialog opened.
import type { BatchKind } from '$lib/main/dialog-frames';
import type { ClassifyUpdate, StudioSnapshot } from '$lib/view-model';
import { splitTags } from './tag-text';

export type { BatchKind } from '$lib/main/dialog-frames';

/** Take id to "metadata_revision", for the selected takes that the view holds. */
export type RevisionMap = ReadonlyMap<string, string>;

export function revisionsOf(v: StudioSnapshot, selected: readonly string[]): RevisionMap {
  const chosen = new Set(selected);
  return new Map(v.recordings.filter((take) => chosen.has(take.id)).map((take) => [take.id, take.metadata_revision]));
}

/** What the dialog sets: a category (empty clears it) or tags to add (a comma-separated text). */
export type BatchChoice = { kind: 'category'; category: string } | { kind: 'tags'; tags: string };

function change(choice: BatchChoice): Omit<ClassifyUpdate, 'take_id'> {
  if (choice.kind === 'category') return { category: choice.category === '' ? null : choice.category };
  return { tags: splitTags(choice.tags), tags_mode: 'add' };
}

/** One update per selected id, in selection order; an id the view did not hold goes without a revision. */
export function batchUpdates(selected: readonly string[], revisions: RevisionMap, choice: BatchChoice): ClassifyUpdate[] {
  const changed = change(choice);
  return selected.map((takeId) => {
    const revision = revisions.get(takeId);
    return revision === undefined ? { take_id: takeId, ...changed } : { take_id: takeId, expected_revision: revision, ...changed };
  });
}
