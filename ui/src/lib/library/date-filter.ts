// The library's date filter: the ranges of its choices, the day texts of the
// custom range and the label of the date button. Days are local calendar days.
import type { Translate } from '$lib/page-operations';
import { shortDay } from './take-text';

export type DateChoice = 'all' | 'today' | '7' | '30' | 'custom';

/** The choices in the order the date popover lists them, with their labels. */
export const DATE_CHOICES: readonly { choice: DateChoice; key: string }[] = [
  { choice: 'all', key: 'allDates' },
  { choice: 'today', key: 'dateToday' },
  { choice: '7', key: 'last7Days' },
  { choice: '30', key: 'last30Days' },
  { choice: 'custom', key: 'customRange' },
];

export const DAY_MS = 86_400_000;

/** The date filter: a choice and, for "custom", its days as year-month-day texts (empty when unset). */
export interface DateFilter {
  readonly choice: DateChoice;
  readonly start: string;
  readonly end: string;
}

export const ALL_DATES: DateFilter = Object.freeze({ choice: 'all', start: '', end: '' });

/** Half-open: from <= created_at < to. */
export interface TimeRange {
  readonly from: number;
  readonly to: number;
}

export function localMidnight(milliseconds: number): number {
  const day = new Date(milliseconds);
  return new Date(day.getFullYear(), day.getMonth(), day.getDate()).getTime();
}

const twoDigits = (value: number) => String(value).padStart(2, '0');

/** The local day of a time as "YYYY-MM-DD", the value of a date input. */
export function dayText(milliseconds: number): string {
  const day = new Date(milliseconds);
  return `${String(day.getFullYear()).padStart(4, '0')}-${twoDigits(day.getMonth() + 1)}-${twoDigits(day.getDate())}`;
}

/** Local midnight of a "YYYY-MM-DD" day, or null when the text is no such day. */
export function parseDay(text: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return null;
  const [year, month, date] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const day = new Date(year, month - 1, date);
  day.setFullYear(year);
  if (day.getMonth() !== month - 1 || day.getDate() !== date) return null;
  return day.getTime();
}

/** The range a date filter keeps, or null when it keeps every take. */
export function dateRange(filter: DateFilter, now: number): TimeRange | null {
  const today = localMidnight(now);
  const lastDays = (days: number) => ({ from: today - (days - 1) * DAY_MS, to: today + DAY_MS });
  switch (filter.choice) {
    case 'today':
      return lastDays(1);
    case '7':
      return lastDays(7);
    case '30':
      return lastDays(30);
    case 'custom': {
      const start = parseDay(filter.start);
      if (start === null) return null;
      const end = parseDay(filter.end) ?? start;
      return { from: Math.min(start, end), to: Math.max(start, end) + DAY_MS };
    }
    default:
      return null;
  }
}

function shortDayOf(text: string, language: string): string {
  const day = parseDay(text);
  return day === null ? text : shortDay(day, language);
}

/** The text of the date button and of the date chip. */
export function dateLabel(filter: DateFilter, t: Translate, language: string): string {
  switch (filter.choice) {
    case 'today':
      return t('dateToday');
    case '7':
      return t('last7Days');
    case '30':
      return t('last30Days');
    case 'custom':
      if (!filter.start) break;
      if (filter.end && filter.end !== filter.start) {
        return `${shortDayOf(filter.start, language)} – ${shortDayOf(filter.end, language)}`;
      }
      return shortDayOf(filter.start, language);
  }
  return t('allDates');
}

/** What the date popover starts with: the filter, the custom start or today, the custom end or the start. */
export function popoverDraft(filter: DateFilter, now: number): DateFilter {
  const start = filter.start || dayText(now);
  return { choice: filter.choice, start, end: filter.end || start };
}

/** Apply waits for a start day when the choice is a custom range. */
export function canApply(draft: DateFilter): boolean {
  return draft.choice !== 'custom' || draft.start !== '';
}

/** What Apply makes of the popover's draft: the choice, and for a custom range its days. */
export function appliedFilter(draft: DateFilter, current: DateFilter): DateFilter {
  if (draft.choice === 'custom') return { choice: 'custom', start: draft.start, end: draft.end };
  return { choice: draft.choice, start: current.start, end: current.end };
}
