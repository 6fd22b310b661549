// Which memo the memo dialog's editor holds.
import type { Memo } from '$lib/view-model';

/**
 * The memo to load into the editor, or null to keep what it holds: while the
 * edited memo exists nothing changes; otherwise the selected memo, else the
 * first one, else none ('empty').
 */
export function memoToLoad(memos: readonly Memo[], selectedMemo: string | null, editingId: string): Memo | 'empty' | null {
  if (editingId !== '' && memos.some((memo) => memo.id === editingId)) return null;
  return memos.find((memo) => memo.id === selectedMemo) ?? memos[0] ?? 'empty';
}
