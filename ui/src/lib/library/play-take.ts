// What the play button of a take asks the recorder for.
import { isPlaying } from '$lib/recorder-state';
import type { RecorderSnapshot } from '$lib/view-model';

export type PlayStep =
  | { readonly kind: 'run'; readonly name: 'local_play' | 'local_resume'; readonly args: Record<string, unknown> }
  | { readonly kind: 'stop' };

const playLooped = (takeId: string): PlayStep => ({ kind: 'run', name: 'local_play', args: { take_id: takeId, loop: true } });

/**
 * For the clip that plays: resume it when paused (a single pass starts again
 * as a loop), stop it when not. Any other take starts looping.
 */
export function playStep(snapshot: RecorderSnapshot, takeId: string): PlayStep {
  if (snapshot.clip?.id !== takeId || !isPlaying(snapshot)) return playLooped(takeId);
  if (!snapshot.paused) return { kind: 'stop' };
  return snapshot.phase === 'loop_playback' ? { kind: 'run', name: 'local_resume', args: {} } : playLooped(takeId);
}

/** The take plays and is not paused: its play button shows "stop". */
export function playsUnpaused(snapshot: RecorderSnapshot, takeId: string): boolean {
  return snapshot.clip?.id === takeId && isPlaying(snapshot) && !snapshot.paused;
}
