import { describe, expect, it } from 'vitest';
import { compareDate } from '$lib/comparison/comparison-rules';
import { LATEST_DATE_MS } from '$lib/date-text';
import { localDateTime, takeName } from '$lib/practice/practice-view';
import { aTake } from '$lib/testing/views';
import { knownParts, longDate, shortDay, takeNames, timeOfDay } from './take-text';

const time = new Date(2024, 4, 9, 7, 5).getTime();

describe('texts of a take', () => {
  it.each([
    ['en', 'May 9, 2024', 'May 9'],
    ['ko', '2024년 5월 9일', '5월 9일'],
    ['ja', '2024年5月9日', '5月9日'],
  ])('dates in "%s"', (language, long, short) => {
    expect(longDate(time, language)).toBe(long);
    expect(shortDay(time, language)).toBe(short);
  });

  it.each([
    ['en', '07:05 AM'],
    ['ja', '07:05'],
    ['es', '07:05'],
  ])('the time of day in "%s" has two-digit hours and minutes', (language, clock) => {
    expect(timeOfDay(time, language)).toBe(clock);
  });

  it.each([
    ['the long date', longDate],
    ['the time of day', timeOfDay],
    ['the comparison\'s date', compareDate],
    ['the date and time', localDateTime],
  ])('shows %s of an unknown time, and of one no Date holds, as no text', (_, text) => {
    for (const unknown of [null, 1e300, 2 ** 63, LATEST_DATE_MS + 1, -LATEST_DATE_MS - 1]) {
      expect(text(unknown, 'en'), String(unknown)).toBe('');
    }
    for (const edge of [LATEST_DATE_MS, -LATEST_DATE_MS]) expect(text(edge, 'en'), String(edge)).not.toBe('');
  });

  it.each([
    [['May 9, 2024', '01:23'], 'May 9, 2024 · 01:23'],
    [['', '01:23'], '01:23'],
    [['May 9, 2024', ''], 'May 9, 2024'],
    [['', ''], ''],
  ])('joins the known parts of %j', (parts, line) => {
    expect(knownParts(...parts)).toBe(line);
  });

  it('falls back to the default language for a code it cannot read', () => {
    expect(longDate(time, 'not a language!')).toBe(new Intl.DateTimeFormat(undefined, { year: 'numeric', month: 'long', day: 'numeric' }).format(time));
  });
});

describe('takeNames', () => {
  it.each([
    [aTake({ id: 'a', title: 'Warm-up' }), 'Warm-up'],
    [aTake({ id: 'b', title: '', created_at: time }), takeName(aTake({ id: 'b', title: '', created_at: time }), 'en')],
  ])('names %j as the row shows it', (take, name) => {
    expect(takeNames('en')(take)).toBe(name);
  });

  it('names a changed take, a new object, by its new title', () => {
    const names = takeNames('en');
    const take = aTake({ id: 'a', title: 'Old' });
    expect(names(take)).toBe('Old');
    expect(names({ ...take, title: 'New' })).toBe('New');
  });
});
