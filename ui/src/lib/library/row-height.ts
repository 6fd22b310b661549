// The height a row takes before it was drawn and measured, from library.css:
// a row of one meta line, plus its day heading and reflection line. Rows
// whose tags wrap are measured once drawn.
import type { Take } from '$lib/view-model';

const ROW = 108;
const COMPACT_ROW = 92;
const DAY_HEADING = 30;
const REFLECTION = 26;

export function estimatedRowHeight(take: Take, startsDay: boolean, compact: boolean): number {
  return (compact ? COMPACT_ROW : ROW) + (startsDay ? DAY_HEADING : 0) + (take.reflection ? REFLECTION : 0);
}
