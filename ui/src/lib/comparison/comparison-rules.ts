// What the comparison dialog derives from the studio's view: its rows, what
// plays, which takes a sequence includes, and where a dragged row lands.
import { dateText } from '$lib/date-text';
import { classifyKeyTarget } from '$lib/practice/record-keys';
import type { ComparisonState, StudioSnapshot, Take } from '$lib/view-model';

export const DRAG_THRESHOLD_PX = 5;
export const EDGE_ZONE_PX = 36;
export const SCROLL_STEP_PX = 10;
export const MOVE_MS = 160;

const NO_STATE: ComparisonState = { active_id: null, queue: [], queue_index: 0, sequence: false };

/** The comparison's playback state; an absent member counts as nothing playing. */
export function comparisonState(v: StudioSnapshot): ComparisonState {
  return v.comparison_state ?? NO_STATE;
}

export function comparisonKey(ids: readonly string[]): string {
  return ids.join('|');
}

/**
 * The takes checked for sequence playback after the comparison changed from
 * `previous` to `current`: those still compared that were checked before, and
 * every take that is new to the comparison.
 */
export function followIncluded(
  previous: readonly string[],
  included: ReadonlySet<string>,
  current: readonly string[],
): Set<string> {
  return new Set(current.filter((id) => included.has(id) || !previous.includes(id)));
}

/** The checked takes in comparison order. */
export function includedInOrder(comparison: readonly string[], included: ReadonlySet<string>): string[] {
  return comparison.filter((id) => included.has(id));
}

/** The takes of `order` that exist and are not in the Trash, in that order. */
export function comparisonRows(order: readonly string[], recordings: readonly Take[]): Take[] {
  const rows: Take[] = [];
  for (const id of order) {
    const take = recordings.find((entry) => entry.id === id);
    if (take && take.deleted_at === null) rows.push(take);
  }
  return rows;
}

/** Takes that may join the comparison: not in the Trash and not compared yet. */
export function addableTakes(v: StudioSnapshot): Take[] {
  return v.recordings.filter((take) => take.deleted_at === null && !v.comparison.includes(take.id));
}

/** A take of the comparison plays (paused or not). */
export function comparisonPlaying(v: StudioSnapshot): boolean {
  const active = comparisonState(v).active_id;
  const { phase, clip } = v.snapshot;
  return !!active && clip?.id === active && (phase === 'playback_once' || phase === 'loop_playback');
}

/** What previous and next step through: the queue of a sequence, else the whole comparison. */
export function playList(v: StudioSnapshot): readonly string[] {
  const state = comparisonState(v);
  return state.sequence ? (state.queue ?? []) : v.comparison;
}

export function playIndex(v: StudioSnapshot): number {
  const active = comparisonState(v).active_id;
  return active ? playList(v).indexOf(active) : -1;
}

/** Controls wait while the dialog is busy, a row is dragged, a shadowing run exists or the recorder records. */
export function comparisonLocked(v: StudioSnapshot, busy: boolean, dragging: boolean): boolean {
  return busy || dragging || (v.reference !== null && v.reference !== undefined) || v.snapshot.phase === 'recording';
}

/** `order` with `id` swapped with its neighbour above (-1) or below (+1); null at either end. */
export function movedOrder(order: readonly string[], id: string, step: -1 | 1): string[] | null {
  const index = order.indexOf(id);
  const target = index + step;
  if (index < 0 || target < 0 || target >= order.length) return null;
  const next = [...order];
  [next[index], next[target]] = [next[target], next[index]];
  return next;
}

export function sameOrder(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((id, index) => id === b[index]);
}

/** A shown row's vertical extent on the screen. */
export interface RowBox {
  id: string;
  top: number;
  bottom: number;
}

/**
 * The drag order once the pointer is at `pointerY`: the dragged take goes
 * before the other row whose centre is nearest to the pointer (the earlier
 * one on a tie), or after it when the pointer is below that centre.
 */
export function dragOrder(order: readonly string[], dragged: string, rows: readonly RowBox[], pointerY: number): string[] {
  let nearest: RowBox | null = null;
  let nearestDistance = Infinity;
  for (const row of rows) {
    if (row.id === dragged) continue;
    const distance = Math.abs((row.top + row.bottom) / 2 - pointerY);
    if (distance < nearestDistance) {
      nearest = row;
      nearestDistance = distance;
    }
  }
  if (!nearest || !order.includes(dragged)) return [...order];
  const rest = order.filter((id) => id !== dragged);
  const at = rest.indexOf(nearest.id);
  if (at < 0) return [...order];
  const below = pointerY > (nearest.top + nearest.bottom) / 2;
  rest.splice(below ? at + 1 : at, 0, dragged);
  return rest;
}

/** The press has moved far enough from its start to be a drag. */
export function pastThreshold(startX: number, startY: number, x: number, y: number): boolean {
  return Math.hypot(x - startX, y - startY) > DRAG_THRESHOLD_PX;
}

/** How far the list scrolls on one frame of a drag with the pointer at `pointerY`. */
export function edgeScroll(pointerY: number, listTop: number, listBottom: number): number {
  if (pointerY < listTop + EDGE_ZONE_PX) return -SCROLL_STEP_PX;
  if (pointerY > listBottom - EDGE_ZONE_PX) return SCROLL_STEP_PX;
  return 0;
}

/** Space plays or pauses from anywhere in the dialog except a field or another button; never a repeat. */
export function isComparisonSpace(key: string, repeat: boolean, target: unknown): boolean {
  if (key !== ' ' || repeat) return false;
  const kind = classifyKeyTarget(target).kind;
  return kind !== 'field' && kind !== 'button' && kind !== 'pad';
}

/** The percentage of the row's waveform that the playhead has crossed. */
export function playheadPercent(positionMs: number, durationMs: number): number {
  return Math.min(100, (positionMs / Math.max(1, durationMs)) * 100);
}

/** The transport's status: what plays and where in the play list, else how many rows are checked. */
export function transportStatus(
  v: StudioSnapshot,
  includedCount: number,
  rowCount: number,
  t: (key: string) => string,
): string {
  if (!comparisonPlaying(v)) return `${includedCount} / ${rowCount} ${t('selected')}`;
  const key = v.snapshot.paused ? 'paused' : comparisonState(v).sequence ? 'compareSequenceStatus' : 'playing';
  return `${t(key)} ${playIndex(v) + 1} / ${playList(v).length}`;
}

/** A row's date: numeric year with two-digit month, day, hour and minute. */
export function compareDate(milliseconds: number | null, language: string): string {
  return dateText(milliseconds, language, { year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit' });
}
