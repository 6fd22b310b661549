// How often the main page asks for the recorder's live state.
import type { StudioSnapshot } from '$lib/commands';

export const HIDDEN_PERIOD_MS = 250;
export const ACTIVE_PERIOD_MS = 1000 / 30;
export const QUIET_PERIOD_MS = 100;
/** The pause between the end of one full refresh and the next. */
export const OVERVIEW_PAUSE_MS = 500;

/** Recording, playing unpaused or running a shadowing reference. */
export function isViewActive(view: StudioSnapshot): boolean {
  if (view.reference != null) return true;
  const { phase, paused } = view.snapshot ?? {};
  if (phase === 'recording') return true;
  return (phase === 'loop_playback' || phase === 'playback_once') && paused !== true;
}

export function livePeriod(view: StudioSnapshot, documentHidden: boolean): number {
  if (documentHidden) return HIDDEN_PERIOD_MS;
  return isViewActive(view) ? ACTIVE_PERIOD_MS : QUIET_PERIOD_MS;
}

/** The wait before the next call: the period minus what the last call took. */
export function delayAfterCall(periodMs: number, callTookMs: number): number {
  return Math.max(0, periodMs - callTookMs);
}
