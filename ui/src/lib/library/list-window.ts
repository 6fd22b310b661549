// The library renders only the rows near its viewport: each row's top comes
// from the heights measured so far (an estimate for rows never shown), and the
// rows whose boxes meet the viewport, widened by an overscan, are drawn.

/** offsets[i] is the top of item i; offsets[count] is the whole height. */
export function itemOffsets(count: number, heightOf: (index: number) => number): Float64Array {
  const offsets = new Float64Array(count + 1);
  for (let index = 0; index < count; index += 1) offsets[index + 1] = offsets[index] + heightOf(index);
  return offsets;
}

/** The first index from `from` on whose offset passes `test` (which, once true, stays true); offsets.length if none. */
function firstIndex(offsets: Float64Array, from: number, test: (offset: number) => boolean): number {
  let low = from;
  let high = offsets.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (test(offsets[middle])) high = middle;
    else low = middle + 1;
  }
  return low;
}

export interface ItemRange {
  /** The first item drawn. */
  readonly start: number;
  /** One past the last item drawn. */
  readonly end: number;
}

/** The items whose boxes meet [scrollTop - overscan, scrollTop + viewport + overscan). */
export function visibleRange(offsets: Float64Array, scrollTop: number, viewport: number, overscan: number): ItemRange {
  const count = offsets.length - 1;
  const top = scrollTop - overscan;
  const bottom = scrollTop + viewport + overscan;
  const start = Math.max(0, firstIndex(offsets, 1, (offset) => offset > top) - 1);
  const end = Math.min(count, Math.max(start, firstIndex(offsets, start, (offset) => offset >= bottom)));
  return { start, end };
}
