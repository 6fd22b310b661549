import { beforeAll, describe, expect, it } from 'vitest';
import { aTake } from '$lib/testing/views';
import { activityTotals, countingTakes, minutesText, shortWeekday, weekChart } from './activity';

// Local days are Berlin's: summer time ended at 03:00 on 25 October 2026, so
// that Sunday is 25 hours long.
beforeAll(() => {
  process.env.TZ = 'Europe/Berlin';
});

const berlin = (text: string) => new Date(`${text}+01:00`).getTime();
const berlinSummer = (text: string) => new Date(`${text}+02:00`).getTime();
const MINUTE = 60_000;

describe('takes that count', () => {
  it('leaves out the Trash and imported takes', () => {
    const takes = countingTakes([
      aTake({ id: 'kept', duration_ms: 90_000 }),
      aTake({ id: 'trashed', deleted_at: 5 }),
      aTake({ id: 'imported', imported: true }),
    ]);
    expect(takes.map((take) => take.id)).toEqual(['kept']);
  });
});

describe('totals', () => {
  it('adds durations and counts distinct local days', () => {
    const takes = [
      aTake({ id: 'a', duration_ms: 90_000, created_at: berlinSummer('2026-10-24T23:30:00') }),
      // 23:30 UTC on the 24th is already the 25th in Berlin.
      aTake({ id: 'b', duration_ms: 30_000, created_at: Date.UTC(2026, 9, 24, 23, 30) }),
      aTake({ id: 'c', duration_ms: 6_000, created_at: berlin('2026-10-25T22:00:00') }),
    ];
    expect(activityTotals(takes)).toEqual({ durationMs: 126_000, takes: 3, days: 2 });
    expect(minutesText(126_000)).toBe('2.1');
    expect(activityTotals([])).toEqual({ durationMs: 0, takes: 0, days: 0 });
  });

  it('counts a take of unknown date on no day, and one of unknown length with no time', () => {
    const takes = [
      aTake({ id: 'a', duration_ms: 90_000, created_at: null }),
      aTake({ id: 'b', duration_ms: null, created_at: berlin('2026-10-25T22:00:00') }),
    ];
    expect(activityTotals(takes)).toEqual({ durationMs: 90_000, takes: 2, days: 1 });
  });
});

describe('the week by local day', () => {
  const now = berlin('2026-10-27T09:00:00');

  it('starts each of the seven days at local midnight across the change of time', () => {
    const starts = weekChart([], now, 5).map((bar) => new Date(bar.start));
    expect(starts.map((day) => day.getDate())).toEqual([21, 22, 23, 24, 25, 26, 27]);
    expect(starts.every((day) => day.getHours() === 0 && day.getMinutes() === 0)).toBe(true);
    expect(starts[5].getTime() - starts[4].getTime()).toBe(25 * 60 * MINUTE);
  });

  it.each<[string, number, [string, number][], number[]]>([
    ['a week without takes: the minimum', 5, [], [2, 2, 2, 2, 2, 2, 2]],
    [
      'scaled to the goal',
      10,
      [
        ['2026-10-25T00:30:00+02:00', 5 * MINUTE],
        ['2026-10-25T23:30:00+01:00', 5 * MINUTE],
        ['2026-10-27T08:00:00+01:00', 1 * MINUTE],
        ['2026-10-20T12:00:00+02:00', 9 * MINUTE],
      ],
      [2, 2, 2, 2, 100, 2, 10],
    ],
    [
      'scaled to the largest day over the goal',
      5,
      [
        ['2026-10-21T00:00:00+02:00', 20 * MINUTE],
        ['2026-10-26T00:30:00+01:00', 10 * MINUTE],
        ['2026-10-26T23:59:00+01:00', 0.1 * MINUTE],
      ],
      [100, 2, 2, 2, 2, 50.5, 2],
    ],
  ])('%s', (_, goal, entries, percents) => {
    const takes = entries.map(([when, duration], index) =>
      aTake({ id: String(index), created_at: new Date(when).getTime(), duration_ms: duration }),
    );
    expect(weekChart(takes, now, goal).map((bar) => bar.percent)).toEqual(percents);
  });

  it('names the days in the language', () => {
    const sunday = berlin('2026-10-25T12:00:00');
    expect(shortWeekday(sunday, 'en')).toBe('Sun');
    expect(shortWeekday(sunday, 'ko')).toBe('일');
  });
});
