// What both pages read from the recorder's live state: its phase, where the
// clock stands and what the waveform canvas draws.
import type { ClipSummary, RecorderSnapshot } from './view-model';
import type { WaveformInputs, WaveformMode } from './waveform/waveform-inputs';

export function isRecording(snapshot: RecorderSnapshot): boolean {
  return snapshot.phase === 'recording';
}

export function isPlaying(snapshot: RecorderSnapshot): boolean {
  return snapshot.phase === 'loop_playback' || snapshot.phase === 'playback_once';
}

export function recorderMode(snapshot: RecorderSnapshot): WaveformMode {
  if (isRecording(snapshot)) return 'recording';
  return isPlaying(snapshot) ? 'playing' : 'idle';
}

/** The clip's length, 0 without a clip. */
export function clipDuration(snapshot: RecorderSnapshot): number {
  return snapshot.clip?.duration_ms ?? 0;
}

/** Where the clock stands: the play position while playing (within the loop's pass), else the elapsed time. */
export function recorderClock(snapshot: RecorderSnapshot): number {
  const duration = clipDuration(snapshot);
  if (!isPlaying(snapshot) || duration <= 0) return snapshot.elapsed_ms;
  if (snapshot.phase === 'loop_playback') return snapshot.elapsed_ms % duration;
  return Math.min(snapshot.elapsed_ms, duration);
}

/** What the canvas shows while the recorder neither records nor plays. */
export interface RestingWave {
  readonly bars: ClipSummary['waveform'];
  readonly durationMs: number;
}

/** The canvas's inputs apart from the theme: the live strip, the clip playing, or `resting`. */
export function recorderWave(snapshot: RecorderSnapshot, resting: RestingWave): Omit<WaveformInputs, 'theme'> {
  const playing = isPlaying(snapshot);
  let bars = resting.bars;
  if (isRecording(snapshot)) bars = snapshot.waveform;
  else if (playing) bars = snapshot.clip?.waveform ?? snapshot.waveform;
  return {
    bars,
    mode: recorderMode(snapshot),
    sequence: snapshot.waveform_sequence,
    epoch: snapshot.waveform_epoch,
    sampleMs: snapshot.waveform_sample_ms,
    paused: snapshot.paused,
    positionMs: playing ? recorderClock(snapshot) : -1,
    durationMs: playing ? clipDuration(snapshot) : resting.durationMs,
    loop: snapshot.phase === 'loop_playback',
  };
}
