// What the mini page shows for a snapshot: derived state, the controls'
// faces and whether they can be used, and the footer hint.
import { clipDuration, isPlaying, recorderClock, recorderWave } from '../recorder-state';
import type { StudioSnapshot } from '../view-model';

export interface MiniView {
  mode: string;
  phase: string;
  recording: boolean;
  playing: boolean;
  paused: boolean;
  holdMode: boolean;
  /** The clip's length, 0 without a clip. */
  durationMs: number;
  /** The clock's time: the play position while playing, else the elapsed time. */
  clockMs: number;
  ended: boolean;
  shadowing: boolean;
  /** The loop pass shown while playing (1 for the first, also when reported as 0). */
  repeatCount: number;
  showMilliseconds: boolean;
  language: string;
  hasClip: boolean;
}

/** What the page is doing besides the snapshot. */
export interface MiniActivity {
  inShell: boolean;
  holding: boolean;
  inFlight: number;
}

function sessionEnded(snapshot: StudioSnapshot): boolean {
  const active = snapshot.active_session;
  if (active === null) return false;
  return snapshot.sessions.find((entry) => entry.id === active)?.status === 'ended';
}

export function miniView(snapshot: StudioSnapshot): MiniView {
  const live = snapshot.snapshot;
  const phase = live.phase;
  const playing = isPlaying(live);
  return {
    mode: live.mode,
    phase,
    recording: phase === 'recording',
    playing,
    paused: live.paused,
    holdMode: live.mode === 'hold_loop',
    durationMs: clipDuration(live),
    clockMs: recorderClock(live),
    ended: sessionEnded(snapshot),
    shadowing: snapshot.reference !== null,
    repeatCount: live.loop_count || 1,
    showMilliseconds: snapshot.preferences.show_milliseconds,
    language: snapshot.language || 'ko',
    hasClip: live.clip !== null,
  };
}

/** The waveform's inputs for the snapshot: at rest, the clip the recorder holds. */
export function miniWaveInputs(snapshot: StudioSnapshot) {
  const clip = snapshot.snapshot.clip;
  return recorderWave(snapshot.snapshot, { bars: clip?.waveform ?? [], durationMs: clip?.duration_ms ?? 0 });
}

export function modesDisabled(view: MiniView, activity: MiniActivity): boolean {
  return view.recording || activity.inFlight > 0 || view.shadowing;
}

export interface PlayButton {
  icon: 'pause' | 'play';
  labelKey: 'playbackResume' | 'pause' | 'play';
  action: 'resume' | 'pause' | 'replay';
  disabled: boolean;
}

export function playButton(view: MiniView, activity: MiniActivity): PlayButton {
  const disabled = view.recording || activity.inFlight > 0 || (!view.playing && !view.hasClip);
  const icon = view.playing && !view.paused ? 'pause' : 'play';
  if (view.paused) return { icon, labelKey: 'playbackResume', action: 'resume', disabled };
  if (view.playing) return { icon, labelKey: 'pause', action: 'pause', disabled };
  return { icon, labelKey: 'play', action: 'replay', disabled };
}

export interface BigButton {
  /** "finish" ends the take on a click; "record" starts (or holds) one. */
  role: 'finish' | 'record';
  hot: boolean;
  icon: 'stop' | 'mic';
  iconSize: number;
  labelKey: string;
  tooltipKey: string;
  disabled: boolean;
}

export function bigButton(view: MiniView, activity: MiniActivity): BigButton {
  if (view.recording && !activity.holding) {
    return {
      role: 'finish',
      hot: true,
      icon: 'stop',
      iconSize: 24,
      labelKey: 'finish',
      tooltipKey: 'finish',
      disabled: activity.inFlight > 0,
    };
  }
  const labelKey = view.playing ? 'miniRerecord' : 'record';
  const tooltipKey = view.playing ? 'miniRerecord' : view.holdMode ? 'pressHint' : 'record';
  return {
    role: 'record',
    hot: view.recording,
    icon: view.recording ? 'stop' : 'mic',
    iconSize: 25,
    labelKey,
    tooltipKey,
    disabled:
      !activity.inShell || view.ended || view.shadowing || (activity.inFlight > 0 && !activity.holding),
  };
}

export function stopDisabled(view: MiniView, activity: MiniActivity): boolean {
  return !view.playing || activity.inFlight > 0;
}

/** The status text's key beside the clock. */
export function stateKey(view: MiniView): string {
  if (view.recording) return 'recording';
  if (view.playing) return view.paused ? 'paused' : 'playing';
  return 'miniReady';
}

/** The footer's hint when no error is shown. */
export function hintKey(view: MiniView): string {
  if (view.shadowing) return 'miniReferenceBusy';
  if (view.ended) return 'ended';
  if (view.recording) return view.holdMode ? 'releaseHint' : 'finish';
  return 'miniHint';
}

/** Whether a press may start a hold now. */
export function canPress(view: MiniView, activity: MiniActivity): boolean {
  return (
    view.holdMode &&
    !activity.holding &&
    !view.recording &&
    activity.inFlight === 0 &&
    !view.ended &&
    !view.shadowing
  );
}

/** What Space pressed in the window (off buttons and fields) does. */
export function spaceAction(view: MiniView, activity: MiniActivity): 'finish' | 'press' | 'toggle' | undefined {
  if (view.recording) return activity.holding ? undefined : 'finish';
  if (view.holdMode) return canPress(view, activity) ? 'press' : undefined;
  return activity.inFlight > 0 ? undefined : 'toggle';
}
