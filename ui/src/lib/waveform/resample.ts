// Any list of loudness levels as a fixed number of bars.

/** How many bars every waveform shows. */
export const BAR_COUNT = 96;

/** A level limited to 0..1; anything that is not a finite number counts as 0. */
export function clampLevel(value: number | null): number {
  if (value === null || !Number.isFinite(value)) return 0;
  return Math.min(1, Math.max(0, value));
}

function stretched(values: readonly (number | null)[], count: number): number[] {
  const last = values.length - 1;
  return Array.from({ length: count }, (_, i) => {
    const position = count > 1 ? (i * last) / (count - 1) : 0;
    const low = Math.floor(position);
    const from = clampLevel(values[low]);
    const to = clampLevel(values[Math.min(low + 1, last)]);
    return clampLevel(from + (to - from) * (position - low));
  });
}

function groupMaxima(values: readonly (number | null)[], count: number): number[] {
  const n = values.length;
  return Array.from({ length: count }, (_, i) => {
    const start = Math.floor((i * n) / count);
    const end = Math.max(start + 1, Math.floor(((i + 1) * n) / count));
    let peak = 0;
    for (let k = start; k < end; k++) peak = Math.max(peak, clampLevel(values[k]));
    return peak;
  });
}

/**
 * Exactly `count` bars: a shorter list is stretched by linear interpolation,
 * a longer one keeps the loudest value of each group.
 */
export function resampleBars(values: readonly (number | null)[], count = BAR_COUNT): number[] {
  if (values.length === 0) return new Array<number>(count).fill(0);
  return values.length < count ? stretched(values, count) : groupMaxima(values, count);
}
