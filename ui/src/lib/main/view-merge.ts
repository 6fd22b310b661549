// How replies of the program become the main page's view: the full refresh
// ("overview"), a recorder action's reply and the live patch, with the
// sequence rule of sequence-merge.ts and what a reply does to the selection
// and the dialog. Pure functions: the page applies what they answer.
import { mergeWhole, sequenceOf, type GuardedView } from '$lib/sequence-merge';
import type { StudioSnapshot, Take } from '$lib/view-model';

export { patchLive, sequenceOf, type GuardedView } from '$lib/sequence-merge';

function clipIdOf(view: StudioSnapshot): string {
  return view.snapshot.clip?.id ?? '';
}

function holdsTake(view: StudioSnapshot, id: string): boolean {
  return view.recordings.some((entry) => entry.id === id);
}

function newestTakeId(view: StudioSnapshot): string | undefined {
  return view.recordings.find((entry) => entry.deleted_at === null)?.id;
}

/** The take ids of the library that are not in the Trash, newest first. */
export function liveTakeIds(recordings: readonly Take[]): string[] {
  return recordings.filter((entry) => entry.deleted_at === null).map((entry) => entry.id);
}

/** The reflection inspector of `takeId` closes once its take is gone from the library or in the Trash. */
export function inspectorCloses(takeId: string, recordings: readonly Take[]): boolean {
  return takeId !== '' && !liveTakeIds(recordings).includes(takeId);
}

/**
 * A new clip selects itself, unless the recorder still records it or a
 * comparison has the playback; whichever reply shows it first (a refresh, a
 * recorder action's reply or a live reply) selects it.
 */
export function clipSelection(view: StudioSnapshot, reply: StudioSnapshot): string[] | undefined {
  const clipId = clipIdOf(reply);
  if (clipId === '' || clipId === clipIdOf(view)) return undefined;
  if (reply.snapshot.phase === 'recording') return undefined;
  if (reply.comparison_state.active_id !== null) return undefined;
  return [clipId];
}

/** A take the view did not know yet (the newest one) selects itself. */
function newestTakeSelection(view: StudioSnapshot, reply: StudioSnapshot): string[] | undefined {
  if (reply.recordings === view.recordings) return undefined;
  const newest = newestTakeId(reply);
  if (newest === undefined || holdsTake(view, newest)) return undefined;
  return [newest];
}

export interface RefreshOutcome extends GuardedView {
  /** The new library selection, when the reply changes it. */
  selected?: string[];
  /** A new session started: any modal dialog closes. */
  closeDialog: boolean;
}

/** What a reply of "overview" does to the view (the refresh). */
export function mergeRefresh(view: StudioSnapshot, reply: StudioSnapshot, seen = sequenceOf(view)): RefreshOutcome {
  const session = reply.active_session ?? '';
  const closeDialog = session !== '' && session !== (view.active_session ?? '');
  const selected = newestTakeSelection(view, reply) ?? clipSelection(view, reply);
  return { ...mergeWhole(view, reply, seen), selected, closeDialog };
}

/** What a reply of "record_action" does to the view. */
export function mergeRecordReply(
  view: StudioSnapshot,
  reply: StudioSnapshot,
  seen = sequenceOf(view),
): GuardedView & { selected?: string[] } {
  return { ...mergeWhole(view, reply, seen), selected: clipSelection(view, reply) };
}
