// The activity dialog's figures: the takes that count, their totals and the week by local day.
import type { Take } from '$lib/view-model';

const MINUTE_MS = 60_000;
const MIN_BAR_PERCENT = 2;

/** Takes outside the Trash that were recorded here (imported ones do not count). */
export function countingTakes(recordings: readonly Take[]): Take[] {
  return recordings.filter((take) => take.deleted_at == null && !take.imported);
}

function localDayKey(milliseconds: number): string {
  const date = new Date(milliseconds);
  return `${date.getFullYear()}-${date.getMonth()}-${date.getDate()}`;
}

export function minutesText(milliseconds: number): string {
  return (milliseconds / MINUTE_MS).toFixed(1);
}

export interface ActivityTotals {
  durationMs: number;
  takes: number;
  days: number;
}

/** The sum of the durations that are known. */
function knownDuration(takes: readonly Take[]): number {
  return takes.reduce((sum, take) => sum + (take.duration_ms ?? 0), 0);
}

/** The takes' totals; a take of unknown date counts on no day, one of unknown duration adds no time. */
export function activityTotals(takes: readonly Take[]): ActivityTotals {
  const days = takes.flatMap((take) => (take.created_at === null ? [] : [localDayKey(take.created_at)]));
  return { durationMs: knownDuration(takes), takes: takes.length, days: new Set(days).size };
}

export interface DayBar {
  /** Local midnight that starts the day. */
  start: number;
  durationMs: number;
  /** Height of the fill in percent, at least 2. */
  percent: number;
}

/** The seven local days ending with the one holding `now`, oldest first. */
export function weekChart(takes: readonly Take[], now: number, dailyGoalMinutes: number): DayBar[] {
  const today = new Date(now);
  const bounds = Array.from({ length: 8 }, (_, index) =>
    new Date(today.getFullYear(), today.getMonth(), today.getDate() - 6 + index).getTime(),
  );
  const totals = bounds.slice(0, 7).map((start, index) =>
    knownDuration(takes.filter(({ created_at }) => created_at !== null && created_at >= start && created_at < bounds[index + 1])),
  );
  const scale = Math.max(dailyGoalMinutes * MINUTE_MS, ...totals);
  return totals.map((durationMs, index) => ({
    start: bounds[index],
    durationMs,
    percent: Math.max(MIN_BAR_PERCENT, scale > 0 ? (durationMs / scale) * 100 : 0),
  }));
}

export function shortWeekday(milliseconds: number, language: string): string {
  return new Intl.DateTimeFormat(language, { weekday: 'short' }).format(new Date(milliseconds));
}
