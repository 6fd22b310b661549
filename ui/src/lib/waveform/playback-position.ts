// Where the played-part overlay of a playing clip stands at a frame.

/** A reported position this little behind the drawn one is jitter, not a step back. */
export const STEP_BACK_TOLERANCE_MS = 250;

export interface PlaybackClock {
  /** The last position the back end reported, in ms. */
  reportedMs: number;
  /** When that report was taken (same clock as `now`). */
  reportedAt: number;
  /** The position drawn at the previous frame. */
  drawnMs: number;
  now: number;
  durationMs: number;
  loop: boolean;
  paused: boolean;
  reducedMotion: boolean;
}

function wrapped(position: number, durationMs: number): number {
  return ((position % durationMs) + durationMs) % durationMs;
}

/**
 * The position to draw: the report moved on by the time since it came (not
 * while paused or under reduced motion), wrapped in a loop and held at the
 * end otherwise, and never a small step behind what was drawn.
 */
export function playbackPosition(clock: PlaybackClock): number {
  const { reportedMs, reportedAt, drawnMs, now, durationMs, loop } = clock;
  const still = clock.paused || clock.reducedMotion;
  const moved = reportedMs + (still ? 0 : Math.max(0, now - reportedAt));
  const position = loop ? wrapped(moved, durationMs) : Math.min(moved, durationMs);
  const behind = drawnMs - position;
  return behind > 0 && behind < STEP_BACK_TOLERANCE_MS ? drawnMs : position;
}

/** The played share of the clip, 0..1. */
export function playedFraction(positionMs: number, durationMs: number): number {
  if (!(durationMs > 0)) return 0;
  return Math.min(1, Math.max(0, positionMs / durationMs));
}
