// The snapshot-sequence rule: a reply never puts an older recorder state on
// screen than the newest one accepted, whichever reply arrives last. Each
// merge keeps the parts of the shown snapshot that did not change
// (view-sharing.ts), so a reply that changes nothing but the sequence leaves
// the very same snapshot; `seen` is the highest sequence accepted so far.
import type { LiveSnapshotReply, RecorderSnapshot, StudioSnapshot } from '../commands';
import { keepUnchanged, sameRecorderState, type MemberRules } from '../view-sharing';

/** The recorder state's sequence number; a missing one counts as 0. */
export function snapshotSequence(recorder: RecorderSnapshot | null | undefined): number {
  const sequence = recorder?.snapshot_sequence;
  return typeof sequence === 'number' && Number.isFinite(sequence) ? sequence : 0;
}

/** The snapshot to show and the highest sequence accepted after a reply. */
export interface MergedSnapshot {
  shown: StudioSnapshot;
  seen: number;
}

const rules: MemberRules = { snapshot: sameRecorderState };

/**
 * A whole snapshot reply (of "overview" or a record action) over the shown
 * one: everything is taken, except a recorder state older than `seen`.
 */
export function mergeStudioSnapshot(
  shown: StudioSnapshot,
  reply: StudioSnapshot,
  seen = snapshotSequence(shown.snapshot),
): MergedSnapshot {
  const sequence = snapshotSequence(reply.snapshot);
  if (sequence < seen) return { shown: keepUnchanged(shown, { ...reply, snapshot: shown.snapshot }, rules), seen };
  return { shown: keepUnchanged(shown, reply, rules), seen: sequence };
}

/** A live reply over the shown snapshot: its recorder state and reference, unless older than `seen`. */
export function mergeLiveSnapshot(
  shown: StudioSnapshot,
  live: LiveSnapshotReply,
  seen = snapshotSequence(shown.snapshot),
): MergedSnapshot {
  const sequence = snapshotSequence(live.snapshot);
  if (sequence < seen) return { shown, seen };
  return { shown: keepUnchanged(shown, { ...shown, snapshot: live.snapshot, reference: live.reference }, rules), seen: sequence };
}
