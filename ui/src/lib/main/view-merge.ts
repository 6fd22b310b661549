// How replies of the program become the main page's view: the full refresh
// ("overview"), a recorder action's reply and the live patch. Pure functions:
// the page applies what they answer. Each keeps the parts of the view that did
// not change (view-sharing.ts), so a reply that changes nothing but the
// recorder's sequence leaves the very same view.
//
// `seen` is the highest "snapshot_sequence" the page accepted. The view's own
// may be lower: a recorder state equal to the shown one apart from its
// sequence does not replace it.
import type { LiveSnapshotReply, StudioSnapshot } from '$lib/commands';
import { keepUnchanged, sameRecorderState, type MemberRules } from '$lib/view-sharing';

/** The members that only the newest recorder state may replace. */
const recorderMembers = ['snapshot', 'reference', 'reference_result', 'comparison_state'] as const;

const viewRules: MemberRules = { snapshot: sameRecorderState };

function objectOrEmpty(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
}

function textOrEmpty(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** The snapshot's "snapshot_sequence"; absent (or not a number) counts as 0. */
export function sequenceOf(reply: { snapshot?: unknown }): number {
  const sequence = objectOrEmpty(reply.snapshot).snapshot_sequence;
  return typeof sequence === 'number' ? sequence : 0;
}

function clipIdOf(view: StudioSnapshot): string {
  return textOrEmpty(objectOrEmpty(view.snapshot?.clip).id);
}

function holdsTake(view: StudioSnapshot, id: string): boolean {
  return (view.recordings ?? []).some((entry) => textOrEmpty(objectOrEmpty(entry).id) === id);
}

function newestTakeId(view: StudioSnapshot): string | undefined {
  const newest = (view.recordings ?? []).map(objectOrEmpty).find((entry) => entry.deleted_at == null);
  return newest === undefined ? undefined : textOrEmpty(newest.id);
}

/** The take ids of the library that are not in the Trash, newest first. */
export function liveTakeIds(recordings: StudioSnapshot['recordings']): string[] {
  return (recordings ?? [])
    .map(objectOrEmpty)
    .filter((entry) => entry.deleted_at == null)
    .map((entry) => textOrEmpty(entry.id));
}

/**
 * A new clip selects itself, unless the recorder still records it or a
 * comparison has the playback.
 */
function clipSelection(view: StudioSnapshot, reply: StudioSnapshot): string[] | undefined {
  const clipId = clipIdOf(reply);
  if (clipId === '' || clipId === clipIdOf(view)) return undefined;
  if (reply.snapshot?.phase === 'recording') return undefined;
  if (objectOrEmpty(reply.comparison_state).active_id != null) return undefined;
  return [clipId];
}

/** A take the view did not know yet (the newest one) selects itself. */
function newestTakeSelection(view: StudioSnapshot, reply: StudioSnapshot): string[] | undefined {
  if (reply.recordings === view.recordings) return undefined;
  const newest = newestTakeId(reply);
  if (newest === undefined || holdsTake(view, newest)) return undefined;
  return [newest];
}

/** The view and the highest sequence accepted after a reply. */
export interface GuardedView {
  view: StudioSnapshot;
  seen: number;
}

/** The reply, with the view's recorder members when the reply's are older than `seen`. */
function guardSequence(view: StudioSnapshot, reply: StudioSnapshot, seen: number): GuardedView {
  const sequence = sequenceOf(reply);
  if (sequence >= seen) return { view: keepUnchanged(view, reply, viewRules), seen: sequence };
  const kept = Object.fromEntries(recorderMembers.map((member) => [member, view[member]]));
  return { view: keepUnchanged(view, { ...reply, ...kept } as StudioSnapshot, viewRules), seen };
}

export interface RefreshOutcome extends GuardedView {
  /** The new library selection, when the reply changes it. */
  selected?: string[];
  /** A new session started: any modal dialog closes. */
  closeDialog: boolean;
  /** A background error not reported yet. */
  backgroundError?: string;
}

/** What a reply of "overview" does to the view (the refresh). */
export function mergeRefresh(view: StudioSnapshot, reply: StudioSnapshot, seen = sequenceOf(view)): RefreshOutcome {
  const session = textOrEmpty(reply.active_session);
  const closeDialog = session !== '' && session !== textOrEmpty(view.active_session);
  const error = textOrEmpty(reply.background_error);
  const backgroundError = error !== '' && error !== textOrEmpty(view.background_error) ? error : undefined;
  const selected = newestTakeSelection(view, reply) ?? clipSelection(view, reply);
  return { ...guardSequence(view, reply, seen), selected, closeDialog, backgroundError };
}

/** What a reply of "record_action" does to the view. */
export function mergeRecordReply(
  view: StudioSnapshot,
  reply: StudioSnapshot,
  seen = sequenceOf(view),
): GuardedView & { selected?: string[] } {
  return { ...guardSequence(view, reply, seen), selected: clipSelection(view, reply) };
}

/**
 * A reply of "live_snapshot" replaces only the recorder members, and only
 * when it is not older than `seen`; undefined when it is dropped.
 */
export function patchLive(view: StudioSnapshot, reply: LiveSnapshotReply, seen = sequenceOf(view)): GuardedView | undefined {
  const sequence = sequenceOf(reply);
  if (sequence < seen) return undefined;
  const patch = Object.fromEntries(recorderMembers.map((member) => [member, reply[member]]));
  return { view: keepUnchanged(view, { ...view, ...patch } as StudioSnapshot, viewRules), seen: sequence };
}
