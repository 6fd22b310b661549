import { describe, expect, it } from 'vitest';
import {
  DAY_MS,
  appliedFilter,
  canApply,
  dateLabel,
  dateRange,
  dayText,
  parseDay,
  popoverDraft,
  type DateChoice,
  type DateFilter,
} from './date-filter';

// The page's clock: 15 May 2024, 14:30 local time.
const now = new Date(2024, 4, 15, 14, 30).getTime();
const midnight = (month: number, day: number) => new Date(2024, month - 1, day).getTime();
const filter = (choice: DateChoice, start = '', end = ''): DateFilter => ({ choice, start, end });

describe('dateRange', () => {
  it.each([
    ['all', filter('all'), null],
    ['today', filter('today'), { from: midnight(5, 15), to: midnight(5, 15) + DAY_MS }],
    ['"7": today and the six days before', filter('7'), { from: midnight(5, 9), to: midnight(5, 15) + DAY_MS }],
    ['"30": today and the 29 days before', filter('30'), { from: midnight(5, 15) - 29 * DAY_MS, to: midnight(5, 15) + DAY_MS }],
    ['custom without a start', filter('custom', '', '2024-05-10'), null],
    ['custom with a start only: that one day', filter('custom', '2024-05-02'), { from: midnight(5, 2), to: midnight(5, 2) + DAY_MS }],
    ['custom range', filter('custom', '2024-04-28', '2024-05-03'), { from: midnight(4, 28), to: midnight(5, 3) + DAY_MS }],
    ['custom range ending before its start is swapped', filter('custom', '2024-05-03', '2024-04-28'), { from: midnight(4, 28), to: midnight(5, 3) + DAY_MS }],
    ['custom with a start that is no day', filter('custom', '2024-02-30'), null],
  ])('%s', (_, given, expected) => {
    expect(dateRange(given, now)).toEqual(expected);
  });
});

describe('day texts', () => {
  it.each([
    [new Date(2024, 0, 5, 23, 59).getTime(), '2024-01-05'],
    [new Date(2024, 11, 31, 0, 0).getTime(), '2024-12-31'],
    [new Date(987, 6, 8).setFullYear(987), '0987-07-08'],
  ])('dayText(%s) is %s and reads back as its midnight', (time, text) => {
    expect(dayText(time)).toBe(text);
    const day = new Date(time);
    expect(parseDay(text)).toBe(new Date(day.getFullYear(), day.getMonth(), day.getDate()).setFullYear(day.getFullYear()));
  });

  it.each(['', '2024-5-01', '2024-13-01', '2024-02-30', '24-05-01', '2024-05-01T00:00'])('"%s" is no day', (text) => {
    expect(parseDay(text)).toBeNull();
  });
});

describe('dateLabel', () => {
  const t = (key: string) => `<${key}>`;
  it.each([
    [filter('all'), '<allDates>'],
    [filter('today'), '<dateToday>'],
    [filter('7'), '<last7Days>'],
    [filter('30'), '<last30Days>'],
    [filter('custom'), '<allDates>'],
    [filter('custom', '2024-05-02'), 'May 2'],
    [filter('custom', '2024-05-02', '2024-05-02'), 'May 2'],
    [filter('custom', '2024-05-02', '2024-06-11'), 'May 2 – Jun 11'],
  ])('%j', (given, label) => {
    expect(dateLabel(given, t, 'en')).toBe(label);
  });

  it('uses the page language', () => {
    expect(dateLabel(filter('custom', '2024-05-02'), t, 'ko')).toBe('5월 2일');
  });
});

describe('the date popover', () => {
  it.each([
    ['starts at today without custom days', filter('7'), filter('7', '2024-05-15', '2024-05-15')],
    ['takes the custom days', filter('custom', '2024-05-01', '2024-05-04'), filter('custom', '2024-05-01', '2024-05-04')],
    ['ends at the start without an end', filter('custom', '2024-05-01'), filter('custom', '2024-05-01', '2024-05-01')],
  ])('%s', (_, current, draft) => {
    expect(popoverDraft(current, now)).toEqual(draft);
  });

  it.each([
    [filter('custom', '', '2024-05-01'), false],
    [filter('custom', '2024-05-01'), true],
    [filter('today'), true],
    [filter('all'), true],
  ])('Apply for %j: %s', (draft, enabled) => {
    expect(canApply(draft)).toBe(enabled);
  });

  it.each([
    ['a custom range brings its days', filter('custom', '2024-05-01', '2024-05-04'), filter('today'), filter('custom', '2024-05-01', '2024-05-04')],
    ['another choice keeps the custom days', filter('7', '2024-05-15', '2024-05-15'), filter('custom', '2024-05-01'), filter('7', '2024-05-01')],
  ])('Apply: %s', (_, draft, current, applied) => {
    expect(appliedFilter(draft, current)).toEqual(applied);
  });
});
