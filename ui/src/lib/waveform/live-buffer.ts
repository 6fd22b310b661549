// The levels of a take being recorded, numbered as the recorder numbers them,
// and the scrolling position of the live strip's right edge.
import { BAR_COUNT, clampLevel } from './resample';

/** Levels kept behind the newest one; older ones are forgotten. */
export const KEPT_LEVELS = 288;
/** The longest frame step the strip advances by, so a stalled frame never makes it jump. */
export const MAX_FRAME_STEP_MS = 50;
const FASTEST_CATCH_UP = 1.3;
const DEFAULT_SAMPLE_MS = 50;

function frameStep(from: number | undefined, to: number): number {
  if (from === undefined) return 0;
  return Math.min(MAX_FRAME_STEP_MS, Math.max(0, to - from));
}

export class LiveWaveformBuffer {
  private levels = new Map<number, number>();
  private epoch = -1;
  private lastFrame: number | undefined;
  latest = 0;
  cursor = 0;
  sampleMs = DEFAULT_SAMPLE_MS;
  primed = false;

  /** Forgets everything, as before the first capture. */
  reset(): void {
    this.levels.clear();
    this.epoch = -1;
    this.latest = 0;
    this.cursor = 0;
    this.sampleMs = DEFAULT_SAMPLE_MS;
    this.primed = false;
    this.lastFrame = undefined;
  }

  /** Takes the newest levels, oldest first, the last of them numbered `sequence`. */
  accept(values: readonly (number | null)[], sequence: number, epoch: number, sampleMs: number, now: number): void {
    const newest = Number.isFinite(sequence) ? Math.max(0, Math.floor(sequence)) : 0;
    if (epoch !== this.epoch || newest < this.latest) {
      this.restart(newest, epoch, now);
    } else if (newest <= this.latest) {
      return;
    }
    this.sampleMs = Number.isFinite(sampleMs) ? Math.max(1, sampleMs) : DEFAULT_SAMPLE_MS;
    this.store(values, newest);
    this.latest = newest;
    if (!this.primed && newest >= 2) this.prime(newest, now);
    if (newest - this.cursor > BAR_COUNT) this.cursor = Math.max(0, newest - 2);
    this.forgetBefore(newest - KEPT_LEVELS);
  }

  /** Moves the right edge on by the time since the last frame; answers the new position. */
  advance(frameTime: number): number {
    const dt = frameStep(this.lastFrame, frameTime);
    this.lastFrame = frameTime;
    if (!this.primed) return this.cursor;
    const lag = this.latest - this.cursor;
    const speed = lag <= 3 ? 1 : Math.min(FASTEST_CATCH_UP, 1 + (lag - 3) * 0.05);
    this.cursor = Math.min(this.latest, this.cursor + (dt / this.sampleMs) * speed);
    return this.cursor;
  }

  /** The level numbered `n`; 0 for one not held. */
  level(n: number): number {
    return this.levels.get(n) ?? 0;
  }

  /** Forgets the last frame time, so the next frame advances from scratch. */
  forgetFrameTime(): void {
    this.lastFrame = undefined;
  }

  /** How many levels are held (bounded by KEPT_LEVELS + 1). */
  get size(): number {
    return this.levels.size;
  }

  private restart(newest: number, epoch: number, now: number): void {
    this.levels.clear();
    this.epoch = epoch;
    this.latest = newest;
    this.cursor = Math.max(0, newest - 2);
    this.lastFrame = now;
    this.primed = newest >= 2;
  }

  private prime(newest: number, now: number): void {
    this.primed = true;
    this.cursor = Math.max(0, newest - 2);
    this.lastFrame = now;
  }

  private store(values: readonly (number | null)[], newest: number): void {
    const first = newest - values.length + 1;
    values.forEach((value, k) => {
      const n = first + k;
      if (n > 0) this.levels.set(n, clampLevel(value));
    });
  }

  private forgetBefore(oldest: number): void {
    for (const n of this.levels.keys()) if (n < oldest) this.levels.delete(n);
  }
}
