// The snapshot-sequence rule: a reply never puts an older recorder state on
// screen than the one shown, whichever reply arrives last.
import type { LiveSnapshotReply, RecorderSnapshot, StudioSnapshot } from '../commands';

/** The recorder state's sequence number; a missing one counts as 0. */
export function snapshotSequence(recorder: RecorderSnapshot | null | undefined): number {
  const sequence = recorder?.snapshot_sequence;
  return typeof sequence === 'number' && Number.isFinite(sequence) ? sequence : 0;
}

/**
 * A whole snapshot reply (of "overview" or a record action) over the shown
 * one: everything is taken, except a recorder state older than the shown one.
 */
export function mergeStudioSnapshot(shown: StudioSnapshot, reply: StudioSnapshot): StudioSnapshot {
  if (snapshotSequence(reply.snapshot) < snapshotSequence(shown.snapshot)) {
    return { ...reply, snapshot: shown.snapshot };
  }
  return reply;
}

/** A live reply over the shown snapshot: its recorder state and reference, unless older. */
export function mergeLiveSnapshot(shown: StudioSnapshot, live: LiveSnapshotReply): StudioSnapshot {
  if (snapshotSequence(live.snapshot) < snapshotSequence(shown.snapshot)) return shown;
  return { ...shown, snapshot: live.snapshot, reference: live.reference };
}
