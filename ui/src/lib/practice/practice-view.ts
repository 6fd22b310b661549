// What the practice workspace reads from the studio's view, derived afresh on
// every change of the view.
import type { RecorderSnapshot, StudioSnapshot } from '$lib/commands';
import { formatClock } from '$lib/clock';
import type { Translate } from '$lib/page-operations';

export interface Clip {
  id: string;
  duration_ms?: number;
  waveform?: number[];
}

export interface Take {
  id: string;
  title?: string;
  created_at?: number;
  duration_ms?: number;
  waveform?: number[];
  deleted_at?: number | null;
}

export interface PracticeSession {
  id: string;
  title?: string;
  script?: string;
  goal?: string;
  status?: string;
}

export interface Memo {
  id: string;
  title?: string;
  body?: string;
  revision?: unknown;
}

export interface Preset {
  slot: number;
  name?: string;
}

export type Mode = 'hold_loop' | 'continuous' | 'reference';
export type Dock = 'left' | 'top' | 'right' | 'bottom';
export type PanelContent = 'memo' | 'pitch' | 'both';
export type RecorderMode = 'recording' | 'playing' | 'idle';

export const MODES: readonly Mode[] = ['hold_loop', 'continuous', 'reference'];
export const MODE_LABEL_KEYS: Readonly<Record<Mode, string>> = { hold_loop: 'hold', continuous: 'continuous', reference: 'reference' };

function preferencesOf(v: StudioSnapshot): Record<string, unknown> {
  const preferences = v.preferences;
  return preferences !== null && typeof preferences === 'object' ? (preferences as Record<string, unknown>) : {};
}

export function preference(v: StudioSnapshot, name: string): unknown {
  return preferencesOf(v)[name];
}

export function isRecording(snapshot: RecorderSnapshot): boolean {
  return snapshot.phase === 'recording';
}

export function isPlaying(snapshot: RecorderSnapshot): boolean {
  return snapshot.phase === 'loop_playback' || snapshot.phase === 'playback_once';
}

export function clipOf(snapshot: RecorderSnapshot): Clip | null {
  const clip = snapshot.clip;
  return clip !== null && typeof clip === 'object' ? (clip as Clip) : null;
}

export function hasReferenceRun(v: StudioSnapshot): boolean {
  return v.reference !== null && v.reference !== undefined;
}

/** The one selected take when exactly one id is selected and it is not in the Trash. */
export function singleTake(v: StudioSnapshot, selected: readonly string[]): Take | null {
  if (selected.length !== 1) return null;
  const take = (v.recordings as Take[]).find((entry) => entry.id === selected[0]);
  return take && (take.deleted_at === null || take.deleted_at === undefined) ? take : null;
}

export function activeSession(v: StudioSnapshot): PracticeSession | null {
  return (v.sessions as PracticeSession[]).find((session) => session.id === v.active_session) ?? null;
}

export function selectedMemo(v: StudioSnapshot): Memo | null {
  return (v.memos as Memo[]).find((memo) => memo.id === v.selected_memo) ?? null;
}

export function panelContent(v: StudioSnapshot): PanelContent {
  const content = preference(v, 'practice_panel_content');
  return content === 'memo' || content === 'pitch' ? content : 'both';
}

export function panelVisible(v: StudioSnapshot): boolean {
  return preference(v, 'show_practice_memo') !== false;
}

export function dockOf(v: StudioSnapshot): Dock {
  const dock = preference(v, 'practice_text_dock');
  return dock === 'left' || dock === 'right' || dock === 'bottom' ? dock : 'top';
}

export function currentMode(shadowing: boolean, v: StudioSnapshot): Mode {
  if (shadowing || hasReferenceRun(v)) return 'reference';
  return v.snapshot.mode === 'continuous' ? 'continuous' : 'hold_loop';
}

/** Where the recorder stands: the play position while playing, else the elapsed time. */
export function position(snapshot: RecorderSnapshot): number {
  const duration = clipOf(snapshot)?.duration_ms ?? 0;
  if (!isPlaying(snapshot) || duration <= 0) return snapshot.elapsed_ms;
  if (snapshot.phase === 'loop_playback') return snapshot.elapsed_ms % duration;
  return Math.min(snapshot.elapsed_ms, duration);
}

export function localDateTime(milliseconds: number | undefined, language: string): string {
  if (typeof milliseconds !== 'number') return '';
  try {
    return new Date(milliseconds).toLocaleString(language || undefined);
  } catch {
    return new Date(milliseconds).toLocaleString();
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
  text += `${t('duration')} ${clock(clipOf(snapshot)?.duration_ms ?? 0)}`;
  if (snapshot.loop_count) text += `  · ${t('repeat')} ${snapshot.loop_count}`;
  return text;
}

export function recorderMode(snapshot: RecorderSnapshot): RecorderMode {
  if (isRecording(snapshot)) return 'recording';
  return isPlaying(snapshot) ? 'playing' : 'idle';
}

export interface WaveformInputs {
  bars: number[];
  positionMs: number;
  durationMs: number;
  loop: boolean;
  sequence: number;
  epoch: number;
  sampleMs: number;
  paused: boolean;
  mode: RecorderMode;
}

function numberOr(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

export function waveformInputs(snapshot: RecorderSnapshot, take: Take | null): WaveformInputs {
  const playing = isPlaying(snapshot);
  const clip = clipOf(snapshot);
  let bars: number[];
  if (isRecording(snapshot)) bars = snapshot.waveform;
  else if (playing) bars = clip?.waveform ?? snapshot.waveform;
  else bars = take?.waveform ?? [];
  return {
    bars,
    positionMs: playing ? position(snapshot) : -1,
    durationMs: playing ? (clip?.duration_ms ?? 0) : (take?.duration_ms ?? 0),
    loop: snapshot.phase === 'loop_playback',
    sequence: numberOr(snapshot.waveform_sequence, 0),
    epoch: numberOr(snapshot.waveform_epoch, 0),
    sampleMs: numberOr(snapshot.waveform_sample_ms, 50),
    paused: snapshot.paused === true,
    mode: recorderMode(snapshot),
  };
}

export type PitchSource = { kind: 'live'; epoch: number } | { kind: 'take'; id: string } | { kind: 'empty' };

/** What the voice pitch chart follows: the live input, the clip playing, or the chosen take. */
export function pitchSource(snapshot: RecorderSnapshot, take: Take | null): PitchSource {
  if (isRecording(snapshot)) return { kind: 'live', epoch: numberOr(snapshot.waveform_epoch, 0) };
  const clip = clipOf(snapshot);
  if (isPlaying(snapshot) && clip) return { kind: 'take', id: clip.id };
  return take ? { kind: 'take', id: take.id } : { kind: 'empty' };
}

export function presetLabel(preset: Preset): string {
  return preset.name ? preset.name : `Preset ${preset.slot}`;
}

/** The slot a chip asks for: its own, or none when it is already the chosen one. */
export function presetRequest(slot: number, selectedPreset: unknown): number | null {
  return selectedPreset === slot ? null : slot;
}

/** The preset chips show outside sessions, when the preference allows and presets exist. */
export function presetsShown(v: StudioSnapshot): boolean {
  const presets = v.presets;
  return (
    activeSession(v) === null &&
    preference(v, 'show_recording_presets') !== false &&
    Array.isArray(presets) &&
    presets.length > 0
  );
}
