// What the practice workspace reads from the studio's view, derived afresh on
// every change of the view.
import { formatClock } from '$lib/clock';
import { isDate } from '$lib/date-text';
import { defaultLanguage } from '$lib/i18n';
import type { Translate } from '$lib/page-operations';
import { clipDuration, isPlaying, isRecording, recorderClock, recorderWave } from '$lib/recorder-state';
import type {
  Dock,
  Memo,
  Mode,
  PanelContent,
  PracticeSession,
  Preset,
  RecorderSnapshot,
  StudioSnapshot,
  Take,
} from '$lib/view-model';
import type { WaveformMode } from '$lib/waveform/waveform-inputs';

export type { Dock, Memo, Mode, PanelContent, PracticeSession, Preset, Take } from '$lib/view-model';
export type RecorderMode = WaveformMode;

export const MODES: readonly Mode[] = ['hold_loop', 'continuous', 'reference'];
export const MODE_LABEL_KEYS: Readonly<Record<Mode, string>> = { hold_loop: 'hold', continuous: 'continuous', reference: 'reference' };

export { isPlaying, isRecording };

export function hasReferenceRun(v: StudioSnapshot): boolean {
  return v.reference !== null && v.reference !== undefined;
}

/** The one selected take when exactly one id is selected and it is not in the Trash. */
export function singleTake(v: StudioSnapshot, selected: readonly string[]): Take | null {
  if (selected.length !== 1) return null;
  const take = v.recordings.find((entry) => entry.id === selected[0]);
  return take && take.deleted_at === null ? take : null;
}

export function activeSession(v: StudioSnapshot): PracticeSession | null {
  return v.sessions.find((session) => session.id === v.active_session) ?? null;
}

export function selectedMemo(v: StudioSnapshot): Memo | null {
  return v.memos.find((memo) => memo.id === v.selected_memo) ?? null;
}

export function panelContent(v: StudioSnapshot): PanelContent {
  const content = v.preferences.practice_panel_content;
  return content === 'memo' || content === 'pitch' ? content : 'both';
}

export function panelVisible(v: StudioSnapshot): boolean {
  return v.preferences.show_practice_memo !== false;
}

export function dockOf(v: StudioSnapshot): Dock {
  const dock = v.preferences.practice_text_dock;
  return dock === 'left' || dock === 'right' || dock === 'bottom' ? dock : 'top';
}

export function currentMode(shadowing: boolean, v: StudioSnapshot): Mode {
  if (shadowing || hasReferenceRun(v)) return 'reference';
  return v.snapshot.mode === 'continuous' ? 'continuous' : 'hold_loop';
}

/** Where the recorder stands: the play position while playing, else the elapsed time. */
export const position = recorderClock;

/**
 * A date and time in the view's language; Korean while the view names none,
 * or one no locale knows. Empty for an unknown time and one no Date holds.
 */
export function localDateTime(milliseconds: number | null | undefined, language: string): string {
  if (!isDate(milliseconds)) return '';
  try {
    return new Date(milliseconds).toLocaleString(language || defaultLanguage);
  } catch {
    return new Date(milliseconds).toLocaleString(defaultLanguage);
  }
}

/** A take's title, or when it has none the time it was made. */
export function takeName(take: Take, language: string): string {
  return take.title ? take.title : localDateTime(take.created_at, language);
}

/** The text of the heading's title button. */
export function headingText(v: StudioSnapshot, selected: readonly string[], t: Translate): string {
  if (isRecording(v.snapshot)) return t('recording');
  const take = singleTake(v, selected);
  if (take) return takeName(take, v.language);
  if (selected.length > 1) return `${selected.length} ${t('selected')}`;
  return t('newRecording');
}

/** The message key of the recorder's status line. */
export function statusKey(snapshot: RecorderSnapshot, mode: Mode): string {
  if (isRecording(snapshot)) return mode === 'hold_loop' ? 'releaseHint' : 'finish';
  if (isPlaying(snapshot)) return snapshot.paused === true ? 'paused' : 'playing';
  return mode === 'hold_loop' ? 'pressHint' : 'record';
}

/** The small line under the status while playing: elapsed (in a loop), duration and passes. */
export function playbackDetail(snapshot: RecorderSnapshot, t: Translate, showMilliseconds: boolean): string {
  const clock = (milliseconds: number) => formatClock(milliseconds, showMilliseconds);
  let text = '';
  if (snapshot.phase === 'loop_playback') text += `${t('elapsedTotal')} ${clock(snapshot.elapsed_ms)} · `;
  text += `${t('duration')} ${clock(clipDuration(snapshot))}`;
  if (snapshot.loop_count) text += `  · ${t('repeat')} ${snapshot.loop_count}`;
  return text;
}

export function waveformInputs(snapshot: RecorderSnapshot, take: Take | null) {
  return recorderWave(snapshot, { bars: take?.waveform ?? [], durationMs: take?.duration_ms ?? 0 });
}

export type PitchSource =
  | { kind: 'live'; epoch: number }
  | { kind: 'take'; id: string; revision: string }
  | { kind: 'empty' };

/** What the voice pitch chart follows: the live input, the clip playing, or the chosen take. */
export function pitchSource(snapshot: RecorderSnapshot, take: Take | null): PitchSource {
  if (isRecording(snapshot)) return { kind: 'live', epoch: snapshot.waveform_epoch };
  const clip = snapshot.clip;
  if (isPlaying(snapshot) && clip) return { kind: 'take', id: clip.id, revision: '' };
  return take ? { kind: 'take', id: take.id, revision: '' } : { kind: 'empty' };
}

export function presetLabel(preset: Preset): string {
  return preset.name ? preset.name : `Preset ${preset.slot}`;
}

/** The slot a chip asks for: its own, or none when it is already the chosen one. */
export function presetRequest(slot: number, selectedPreset: number | null): number | null {
  return selectedPreset === slot ? null : slot;
}

/** The preset chips show outside sessions, when the preference allows and presets exist. */
export function presetsShown(v: StudioSnapshot): boolean {
  return activeSession(v) === null && v.preferences.show_recording_presets !== false && v.presets.length > 0;
}
