import { describe, expect, it } from 'vitest';
import { aTake } from '$lib/testing/views';
import type { Take } from '$lib/view-model';
import { ALL_DATES, type DateFilter } from './date-filter';
import {
  NO_CATEGORY,
  NO_FILTER,
  anyFilter,
  baseList,
  filterCount,
  filterTakes,
  knownTags,
  matchingTags,
  searchTexts,
  type LibraryFilter,
} from './library-filter';
import { takeNames } from './take-text';

// The page's clock: 15 May 2024, 14:30 local time.
const now = new Date(2024, 4, 15, 14, 30).getTime();
const at = (month: number, day: number, hour = 12, minute = 0) => new Date(2024, month - 1, day, hour, minute).getTime();

const takes: Take[] = [
  aTake({ id: 'today', title: 'Morning vowels', created_at: at(5, 15, 9), category: 'Speech', tags: ['warmup', 'vowels'] }),
  aTake({ id: 'sixth-day', title: '', created_at: at(5, 9, 0, 0), tags: ['warmup'] }),
  aTake({ id: 'seventh-day', title: 'Reading', created_at: at(5, 8, 23, 59), category: 'Songs', tags: [] }),
  aTake({ id: 'april', title: 'Scales', created_at: at(4, 20), category: 'Songs', tags: null }),
];
const textOf = searchTexts(takeNames('en'));
const ids = (filter: Partial<LibraryFilter>) => filterTakes(takes, { ...NO_FILTER, ...filter }, now, textOf).map((take) => take.id);
const date = (choice: DateFilter['choice'], start = '', end = ''): DateFilter => ({ choice, start, end });

describe('filterTakes', () => {
  it.each<[string, Partial<LibraryFilter>, string[]]>([
    ['no filter keeps all', {}, ['today', 'sixth-day', 'seventh-day', 'april']],
    ['search in the title, any case, trimmed', { search: '  VOWELS ' }, ['today']],
    ['search in the category', { search: 'songs' }, ['seventh-day', 'april']],
    ['search in the tags', { search: 'warm' }, ['today', 'sixth-day']],
    ['search across name and category', { search: 'reading songs' }, ['seventh-day']],
    ['an untitled take by its date text', { search: new Date(at(5, 9, 0, 0)).toLocaleString('en') }, ['sixth-day']],
    ['search of white space only', { search: '   ' }, ['today', 'sixth-day', 'seventh-day', 'april']],
    ['a category', { category: 'Songs' }, ['seventh-day', 'april']],
    ['no category', { category: NO_CATEGORY }, ['sixth-day']],
    ['an unknown category', { category: 'Drills' }, []],
    ['every chosen tag is required', { tags: ['warmup', 'vowels'] }, ['today']],
    ['one tag', { tags: ['warmup'] }, ['today', 'sixth-day']],
    ['today', { date: date('today') }, ['today']],
    ['"7" covers today and the six days before', { date: date('7') }, ['today', 'sixth-day']],
    ['"30"', { date: date('30') }, ['today', 'sixth-day', 'seventh-day', 'april']],
    ['a custom range', { date: date('custom', '2024-04-01', '2024-05-08') }, ['seventh-day', 'april']],
    ['a custom range given backwards', { date: date('custom', '2024-05-08', '2024-04-01') }, ['seventh-day', 'april']],
    ['a custom start only: that day', { date: date('custom', '2024-05-08') }, ['seventh-day']],
    ['all parts together', { search: 'warm', tags: ['warmup'], date: date('today'), category: 'Speech' }, ['today']],
  ])('%s', (_, filter, expected) => {
    expect(ids(filter)).toEqual(expected);
  });

  it('hands back the list itself when nothing filters', () => {
    expect(filterTakes(takes, NO_FILTER, now, textOf)).toBe(takes);
  });

  it('reads the takes\' search text only while searching', () => {
    let read = 0;
    const counting = (take: Take) => {
      read += 1;
      return textOf(take);
    };
    filterTakes(takes, { ...NO_FILTER, tags: ['warmup'], date: date('7') }, now, counting);
    expect(read).toBe(0);
  });
});

describe('the lists around the filter', () => {
  const trashed = aTake({ id: 'gone', deleted_at: 1, tags: ['old', 'warmup'] });
  const all = [takes[0], trashed, takes[1]];

  it.each([
    [false, ['today', 'sixth-day']],
    [true, ['gone']],
  ])('the base list of the Trash view %s', (trash, expected) => {
    expect(baseList(all, trash).map((take) => take.id)).toEqual(expected);
  });

  it('knows the tags of the listed takes in order of first appearance', () => {
    expect(knownTags(baseList(all, false))).toEqual(['warmup', 'vowels']);
    expect(knownTags(takes)).toEqual(['warmup', 'vowels']);
  });

  it.each([
    ['', ['Warmup', 'vowels', 'WARM']],
    [' warm ', ['Warmup', 'WARM']],
    ['xyz', []],
  ])('tags matching "%s"', (search, expected) => {
    expect(matchingTags(['Warmup', 'vowels', 'WARM'], search)).toEqual(expected);
  });

  it.each<[Partial<LibraryFilter>, number, boolean]>([
    [{}, 0, false],
    [{ search: 'a' }, 0, true],
    [{ date: date('7') }, 0, true],
    [{ date: ALL_DATES, category: NO_CATEGORY }, 1, true],
    [{ category: 'Songs', tags: ['a', 'b'] }, 3, true],
  ])('%j counts %i filters, any filter: %s', (filter, count, any) => {
    const whole = { ...NO_FILTER, ...filter };
    expect(filterCount(whole)).toBe(count);
    expect(anyFilter(whole)).toBe(any);
  });
});
