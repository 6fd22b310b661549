// The library list is grouped by local calendar day: a heading goes before the
// first take of each day.
import type { Take } from '$lib/view-model';
import { localMidnight } from './date-filter';

/** The ids of the takes that start a day: the first, and each whose local day differs from the one before. */
export function dayStarts(takes: readonly Take[]): ReadonlySet<string> {
  const starts = new Set<string>();
  let previousDay: number | null | undefined;
  for (const take of takes) {
    const day = take.created_at === null ? null : localMidnight(take.created_at);
    if (day !== previousDay) starts.add(take.id);
    previousDay = day;
  }
  return starts;
}
