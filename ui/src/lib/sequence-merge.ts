// The snapshot-sequence rule of both pages: a reply never puts an older
// recorder state on screen than the newest one accepted, whichever reply
// arrives last. Each merge keeps the parts of the view that did not change
// (view-sharing.ts), so a reply that changes nothing but the recorder's
// sequence leaves the very same view.
//
// `seen` is the highest "snapshot_sequence" the page accepted. The view's own
// may be lower: a recorder state equal to the shown one apart from its
// sequence does not replace it.
import type { LiveSnapshotReply, RecorderSnapshot, StudioSnapshot } from './view-model';
import { keepUnchanged, sameRecorderState, type MemberRules } from './view-sharing';

/** The members that only the newest recorder state may replace. */
const recorderMembers = ['snapshot', 'reference', 'reference_result', 'comparison_state'] as const;

type RecorderMembers = Pick<StudioSnapshot, (typeof recorderMembers)[number]>;

const viewRules: MemberRules = { snapshot: sameRecorderState };

export function sequenceOf(reply: { readonly snapshot: RecorderSnapshot }): number {
  return reply.snapshot.snapshot_sequence;
}

/** The view and the highest sequence accepted after a reply. */
export interface GuardedView {
  view: StudioSnapshot;
  seen: number;
}

function recorderPart(from: RecorderMembers): RecorderMembers {
  const { snapshot, reference, reference_result, comparison_state } = from;
  return { snapshot, reference, reference_result, comparison_state };
}

/** A whole reply ("overview", a record action), with the view's recorder members when the reply's are older than `seen`. */
export function mergeWhole(view: StudioSnapshot, reply: StudioSnapshot, seen = sequenceOf(view)): GuardedView {
  const sequence = sequenceOf(reply);
  if (sequence >= seen) return { view: keepUnchanged(view, reply, viewRules), seen: sequence };
  return { view: keepUnchanged(view, { ...reply, ...recorderPart(view) }, viewRules), seen };
}

/**
 * A reply of "live_snapshot" replaces only the recorder members, and only
 * when it is not older than `seen`; undefined when it is dropped.
 */
export function patchLive(view: StudioSnapshot, reply: LiveSnapshotReply, seen = sequenceOf(view)): GuardedView | undefined {
  const sequence = sequenceOf(reply);
  if (sequence < seen) return undefined;
  return { view: keepUnchanged(view, { ...view, ...recorderPart(reply) }, viewRules), seen: sequence };
}
