// Renaming the take in the workspace heading: when an edit sends a rename.
import type { Take } from '$lib/view-model';

/** An edit of the heading: the take noted when it began, the text typed, and whether it was cancelled. */
export interface RenameEdit {
  readonly takeId: string;
  readonly text: string;
  readonly cancelled: boolean;
}

/**
 * The arguments of "local_rename" when the edit ends, or null when nothing is
 * sent: a cancelled edit, a take that is gone, an empty text, or the title unchanged.
 */
export function renameRequest(edit: RenameEdit, recordings: readonly Take[]): { take_id: string; title: string } | null {
  if (edit.cancelled) return null;
  const take = recordings.find((entry) => entry.id === edit.takeId);
  const title = edit.text.trim();
  if (!take || title === '' || title === (take.title ?? '')) return null;
  return { take_id: edit.takeId, title };
}
