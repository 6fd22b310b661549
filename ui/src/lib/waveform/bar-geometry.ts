// Where each bar sits on the canvas, in CSS pixels.
import { BAR_COUNT } from './resample';

export interface BarShape {
  /** Slot width: the canvas width shared by the bars. */
  pitch: number;
  /** Drawn width of one bar. */
  width: number;
  radius: number;
}

export const MIN_BAR_HEIGHT = 2;

export function barShape(canvasWidth: number): BarShape {
  const pitch = canvasWidth / BAR_COUNT;
  const width = Math.max(1.5, Math.min(3, pitch * 0.5));
  return { pitch, width, radius: Math.min(1, width / 2) };
}

/**
 * Writes x, y, width, height of the bar of `value` in slot `slot` (may be
 * fractional), centred in its slot and vertically, into `rects` at `at`.
 */
export function writeBarRect(
  shape: BarShape,
  slot: number,
  value: number,
  canvasHeight: number,
  rects: Float64Array,
  at: number,
): void {
  const height = Math.max(MIN_BAR_HEIGHT, value * canvasHeight);
  rects[at] = slot * shape.pitch + (shape.pitch - shape.width) / 2;
  rects[at + 1] = (canvasHeight - height) / 2;
  rects[at + 2] = shape.width;
  rects[at + 3] = height;
}

/** Per-frame easing of a displayed value toward its target, 35 ms time constant. */
export function easedToward(displayed: number, target: number, dtMs: number): number {
  return displayed + (target - displayed) * (1 - Math.exp(-dtMs / 35));
}
