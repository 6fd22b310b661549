// How often the mini page's two polling loops ($lib/polling) ask: the wait
// after one load before the next.

export const OVERVIEW_POLL_MS = 500;

/** How long the live loop waits before its next load. */
export function livePollDelay(phase: string, documentHidden: boolean): number {
  if (documentHidden) return 300;
  const moving = phase === 'recording' || phase === 'loop_playback' || phase === 'playback_once';
  return moving ? 34 : 150;
}
