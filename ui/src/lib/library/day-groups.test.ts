import { describe, expect, it } from 'vitest';
import { aTake } from '$lib/testing/views';
import { dayStarts } from './day-groups';

const at = (day: number, hour: number, minute = 0, second = 0) => new Date(2024, 4, day, hour, minute, second).getTime();

describe('dayStarts', () => {
  it.each([
    ['an empty list', [], []],
    ['one take', [at(15, 9)], ['0']],
    ['takes of one day', [at(15, 23, 59), at(15, 0, 0), at(15, 12)], ['0']],
    ['across local midnight', [at(16, 0, 0, 1), at(15, 23, 59, 59), at(15, 0, 0)], ['0', '1']],
    ['a day between', [at(17, 8), at(15, 8), at(15, 7)], ['0', '1']],
    ['a day met again later starts again', [at(15, 9), at(14, 9), at(15, 8)], ['0', '1', '2']],
  ])('%s', (_, times, expected) => {
    const takes = times.map((created_at, index) => aTake({ id: String(index), created_at }));
    expect([...dayStarts(takes)]).toEqual(expected);
  });
});
