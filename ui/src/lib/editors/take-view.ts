// What the editors read of one take from the studio's view.
import { formatClock } from '$lib/clock';
import { knownParts } from '$lib/library/take-text';
import { localDateTime } from '$lib/practice/practice-view';
import type { SessionNote, StudioSnapshot, Take } from '$lib/view-model';

export { takeName } from '$lib/practice/practice-view';

export function findTake(v: StudioSnapshot, takeId: string): Take | undefined {
  return v.recordings.find((take) => take.id === takeId);
}

/** When the take was made and how long it is: "<local date and time> · mm:ss", without what is unknown. */
export function takeHeaderLine(take: Take, language: string): string {
  return knownParts(localDateTime(take.created_at, language), formatClock(take.duration_ms));
}

/** An assistant's suggestion on a take, with the session that holds it. */
export interface TakeSuggestion {
  readonly sessionId: string;
  readonly note: SessionNote;
}

/** The suggestions on the take, from every session, in session and note order. */
export function takeSuggestions(v: StudioSnapshot, takeId: string): TakeSuggestion[] {
  return v.sessions.flatMap((session) =>
    session.notes
      .filter((note) => note.kind === 'suggestion' && note.take_id === takeId)
      .map((note) => ({ sessionId: session.id, note })),
  );
}

/** The arguments that remove a suggestion. */
export function suggestionRemoval({ sessionId, note }: TakeSuggestion): { session_id: string; note_id: string } {
  return { session_id: sessionId, note_id: note.id };
}

/** The assistant may be let to hear a take only while it is on and the take's session is shared with it. */
export function audioGrantOffered(v: StudioSnapshot, take: Take): boolean {
  if (!take.session_id || v.permissions.enabled !== true) return false;
  return v.sessions.some((session) => session.id === take.session_id && session.shared === true);
}

export function audioGranted(v: StudioSnapshot, take: Take): boolean {
  return take.session_id !== null && v.audio_grants.includes(`${take.session_id}:${take.id}`);
}
