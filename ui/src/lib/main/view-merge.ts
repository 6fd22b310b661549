// How replies of the program become the main page's view: the full refresh
// ("overview"), a recorder action's reply and the live patch. Pure functions:
// the page applies what they answer.
import type { LiveSnapshotReply, StudioSnapshot } from '$lib/commands';

/** The members that only the newest recorder state may replace. */
const recorderMembers = ['snapshot', 'reference', 'reference_result', 'comparison_state'] as const;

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

function idsOf(view: StudioSnapshot): Set<string> {
  return new Set((view.recordings ?? []).map((entry) => textOrEmpty(objectOrEmpty(entry).id)));
}

/** The take ids of the library that are not in the Trash, newest first. */
export function liveTakeIds(view: StudioSnapshot): string[] {
  return (view.recordings ?? [])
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
  const [newest] = liveTakeIds(reply);
  if (newest === undefined || idsOf(view).has(newest)) return undefined;
  return [newest];
}

/** The reply, with the view's recorder members when the reply's are older. */
function guardSequence(view: StudioSnapshot, reply: StudioSnapshot): StudioSnapshot {
  if (sequenceOf(reply) >= sequenceOf(view)) return reply;
  const kept = Object.fromEntries(recorderMembers.map((member) => [member, view[member]]));
  return { ...reply, ...kept } as StudioSnapshot;
}

export interface RefreshOutcome {
  view: StudioSnapshot;
  /** The new library selection, when the reply changes it. */
  selected?: string[];
  /** A new session started: any modal dialog closes. */
  closeDialog: boolean;
  /** A background error not reported yet. */
  backgroundError?: string;
}

/** What a reply of "overview" does to the view (the refresh). */
export function mergeRefresh(view: StudioSnapshot, reply: StudioSnapshot): RefreshOutcome {
  const session = textOrEmpty(reply.active_session);
  const closeDialog = session !== '' && session !== textOrEmpty(view.active_session);
  const error = textOrEmpty(reply.background_error);
  const backgroundError = error !== '' && error !== textOrEmpty(view.background_error) ? error : undefined;
  const selected = newestTakeSelection(view, reply) ?? clipSelection(view, reply);
  return { view: guardSequence(view, reply), selected, closeDialog, backgroundError };
}

/** What a reply of "record_action" does to the view. */
export function mergeRecordReply(
  view: StudioSnapshot,
  reply: StudioSnapshot,
): { view: StudioSnapshot; selected?: string[] } {
  return { view: guardSequence(view, reply), selected: clipSelection(view, reply) };
}

/**
 * A reply of "live_snapshot" replaces only the recorder members, and only
 * when it is not older than the view; undefined when it is dropped.
 */
export function patchLive(view: StudioSnapshot, reply: LiveSnapshotReply): StudioSnapshot | undefined {
  if (sequenceOf(reply) < sequenceOf(view)) return undefined;
  const patch = Object.fromEntries(recorderMembers.map((member) => [member, reply[member]]));
  return { ...view, ...patch } as StudioSnapshot;
}
