// What the shadowing panel derives from the studio's view: the takes that
// may serve as the reference, the run's stage and clock, and what the main
// button and Space do in each stage.
import { classifyKeyTarget } from '$lib/practice/record-keys';
import type { ReferenceResult, StudioSnapshot, Take } from '$lib/view-model';
import type { IconName } from '$lib/icons';

export type Stage = 'idle' | 'reference' | 'ready' | 'recording' | 'playback';

/** The run's settings when the panel starts one: rounds until the user leaves, no gap, no repeat. */
export const START_SETTINGS = { rounds: 999, gap_seconds: 0, repeat_playback: false } as const;

/** Takes that may be the reference: not in the Trash and of a known length that is not empty, in library order. */
export function candidates(v: StudioSnapshot): Take[] {
  return v.recordings.filter((take) => take.deleted_at === null && (take.duration_ms ?? 0) > 0);
}

function candidate(list: readonly Take[], id: string | undefined): Take | null {
  return id ? (list.find((take) => take.id === id) ?? null) : null;
}

/** The run's reference while a run names one, else the chosen take. */
export function sourceTake(v: StudioSnapshot, chosenId: string, list: readonly Take[]): Take | null {
  const runTake = v.reference?.take_id;
  return runTake ? candidate(list, runTake) : candidate(list, chosenId);
}

export function stageOf(v: StudioSnapshot): Stage {
  const stage = v.reference?.stage;
  return stage === 'reference' || stage === 'ready' || stage === 'recording' || stage === 'playback' ? stage : 'idle';
}

export function hasRun(v: StudioSnapshot): boolean {
  return v.reference !== null && v.reference !== undefined;
}

export function ownPlayback(v: StudioSnapshot): boolean {
  return stageOf(v) === 'playback' && v.reference?.voice === 'own';
}

/** The last run's outcome, shown only for the reference chosen now. */
export function resultFor(v: StudioSnapshot, chosenId: string): ReferenceResult | null {
  const result = v.reference_result;
  return result && chosenId !== '' && result.take_id === chosenId ? result : null;
}

/** The newest take of the result that can still be played. */
export function lastResultTake(result: ReferenceResult | null, list: readonly Take[]): Take | null {
  if (!result) return null;
  for (let index = result.takes.length - 1; index >= 0; index -= 1) {
    const take = candidate(list, result.takes[index]);
    if (take) return take;
  }
  return null;
}

/** The take recorded last in this run, when it can be played. */
export function lastRunTake(v: StudioSnapshot, list: readonly Take[]): Take | null {
  return candidate(list, v.reference?.takes.at(-1));
}

/** The length the clock counts against: the reference's while recording, else the clip's or the source's. */
export function durationOf(v: StudioSnapshot, source: Take | null): number {
  if (stageOf(v) === 'recording') return v.reference?.duration_ms ?? 0;
  return v.snapshot.clip?.duration_ms ?? source?.duration_ms ?? 0;
}

export function positionOf(v: StudioSnapshot, duration: number): number {
  const { phase, elapsed_ms } = v.snapshot;
  return phase === 'loop_playback' ? elapsed_ms % Math.max(1, duration) : Math.min(elapsed_ms, duration);
}

/** Rounds finished: the current one counts once its take plays back. */
export function roundsDone(v: StudioSnapshot): number {
  const run = v.reference;
  if (!run) return 0;
  return Math.max(0, stageOf(v) === 'playback' ? run.round : run.round - 1);
}

/** The message key of the stage line. */
export function stageLabelKey(v: StudioSnapshot): string {
  if (!hasRun(v)) return 'refReadyHint';
  const stage = stageOf(v);
  if (ownPlayback(v)) return 'refPlayback';
  if (stage === 'ready') return 'refReady';
  if (stage === 'recording') return 'refRecord';
  return 'refListen';
}

export function stageIcon(v: StudioSnapshot): IconName {
  if (stageOf(v) === 'recording') return 'mic';
  return ownPlayback(v) ? 'wave' : 'headphones';
}

export type MainRequest =
  | { kind: 'start' }
  | { kind: 'control'; action: 'finish' | 'ready' | 'pause' };

/** What the main button (and Space) asks for in the current stage. */
export function mainRequest(v: StudioSnapshot): MainRequest {
  const stage = stageOf(v);
  if (stage === 'idle') return { kind: 'start' };
  if (stage === 'recording') return { kind: 'control', action: 'finish' };
  if (stage === 'ready') return { kind: 'control', action: 'ready' };
  return { kind: 'control', action: 'pause' };
}

/** The main button's icon and label key. */
export function mainButtonLook(v: StudioSnapshot): { icon: IconName; labelKey: string } {
  const stage = stageOf(v);
  if (stage === 'recording') return { icon: 'check', labelKey: 'finish' };
  if (stage === 'ready') return { icon: 'mic', labelKey: 'refSpeakNow' };
  if (stage === 'idle') return { icon: 'play', labelKey: 'refStart' };
  return v.snapshot.paused ? { icon: 'play', labelKey: 'playbackResume' } : { icon: 'pause', labelKey: 'pause' };
}

export function resultTitleKey(result: ReferenceResult): string {
  if (result.status === 'completed') return 'refCompleted';
  return result.status === 'interrupted' ? 'refInterrupted' : 'refStopped';
}

/**
 * The chosen reference after the view or the library selection changed: the
 * selected take when nothing is chosen, and nothing once the chosen take can
 * no longer be a reference (kept while a run exists).
 */
export function followChoice(chosenId: string, selected: Take | null, list: readonly Take[], running: boolean): string {
  let chosen = chosenId;
  if (chosen === '' && selected && candidate(list, selected.id)) chosen = selected.id;
  if (!running && chosen !== '' && !candidate(list, chosen)) chosen = '';
  return chosen;
}

/** The imported take of an import's reply: the newest take that was not a candidate before. */
export function importedTakeId(before: ReadonlySet<string>, recordings: readonly Take[] | undefined): string | null {
  return recordings?.find((take) => !before.has(take.id))?.id ?? null;
}

/** The picker's list: the candidates whose title holds the search text, ignoring case. */
export function pickerList(list: readonly Take[], search: string): Take[] {
  const wanted = search.toLowerCase();
  return list.filter((take) => take.title.toLowerCase().includes(wanted));
}

/** Space anywhere in the window drives the run, but not on a control, in a field or in a dialog. */
export function isShadowingSpace(key: string, repeat: boolean, target: unknown, busy: boolean, pickerOpen: boolean): boolean {
  if (key !== ' ' || repeat || busy || pickerOpen) return false;
  const aimed = classifyKeyTarget(target);
  return aimed.kind === 'other' && !aimed.inDialog;
}
